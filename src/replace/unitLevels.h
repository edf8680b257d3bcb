#pragma once
// How replacement stores a picture in a texture's levels: how a level is
// sized, encoded (the format table's encoder, or for palettised formats a
// palette chosen for the texture, see unitPaletteLevels) and decoded, and
// which of a texture's levels are rewritten.

#include "containers/unitDictionary.h"
#include "imaging/unitQuantise.h"
#include "containers/unitWritePlan.h"
#include "imaging/unitRgbaImage.h"

#include <cstdint>
#include <vector>

namespace pelmora {

// The row of `format` when replacement can write it (it has an encoder or
// a palette), else nullptr.
const TFormatRow* FindLevelCodec(TTexFormat format);

// Bytes a smaller level of width x height takes: every pixel stored, the
// sides rounded up to whole units (a 2x2 DXT1 level is one 8-byte block);
// palettised levels pad their rows to 4 bytes (PaletteLevelBytes).
std::int64_t SmallerLevelBytes(const TFormatRow& codec, int width, int height);

// A level of width x height decoded from SmallerLevelBytes bytes at `data`
// (not of a palettised format, whose smaller levels need the palette).
TRgbaImage DecodeLevel(const TFormatRow& codec, const std::uint8_t* data, int width, int height);

// `level` (any sides) stored in `codec`'s format (not a palettised one):
// SmallerLevelBytes of its sides, partial units filled by repeating the
// edge pixels.
std::vector<std::uint8_t> EncodeLevel(const TFormatRow& codec, const TRgbaImage& level);

// Stores one picture's levels in `codec`'s format, the full-size level
// first: a palettised format chooses its palette there (dithered with
// `dither`), and every smaller level shares it.
class TLevelWriter {
public:
    TLevelWriter(const TFormatRow& codec, bool dither) : codec_(codec), dither_(dither) {}

    // The full-size level as a data region of `dataSize` bytes (at least
    // TextureDataNeeded of the picture's sides): its whole units, then
    // zeros; palettised, the palette, size field and indices.
    std::vector<std::uint8_t> FullLevel(const TRgbaImage& picture, std::size_t dataSize);
    // A smaller level: SmallerLevelBytes of its sides. After FullLevel.
    std::vector<std::uint8_t> SmallerLevel(const TRgbaImage& level) const;

private:
    const TFormatRow& codec_;
    bool dither_;
    std::vector<TPaletteEntry> palette_;
};

// How many smaller levels a replacement rebuilt and how many it left as
// they were (all of them when not asked to rebuild).
struct TLevelCount {
    int Rebuilt = 0;
    int Left = 0;
};

// A picture encoded into a texture's levels.
struct TEncodedTexture {
    std::vector<TWriteRange> Ranges; // the full-size level's DataSize bytes, then each rebuilt smaller level
    TLevelCount Levels;
};

// Encodes `picture` (the texture's size, RGBA buffer layout) for
// `texture`, whose format is the codec's. The full-size level is its
// DataSize bytes: the whole units first, then zeros. With `rebuildMips`,
// each smaller level whose stored size is SmallerLevelBytes of its sides
// (MipSide of the texture's) is rebuilt from the picture by repeated
// HalveImage, partial units filled by repeating the edge pixels; the
// others are left and counted, as are all of them without `rebuildMips`.
// Headers and size fields are never among the ranges, but a palettised
// full-size level's palette and size field are (its data region). A
// palettised texture's pixels are dithered to its palette with `dither`.
TEncodedTexture EncodeTexture(const TFormatRow& codec, const TTextureInfo& texture, const TRgbaImage& picture,
                              bool rebuildMips, bool dither = false);

} // namespace pelmora
