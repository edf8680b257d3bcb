#pragma once
// How replacement stores a picture in a texture's levels: how a level is
// sized, encoded (the format table's encoder) and decoded, and which of a
// texture's levels are rewritten.

#include "containers/unitDictionary.h"
#include "imaging/unitRgbaImage.h"

#include <cstdint>
#include <vector>

namespace pelmora {

// The row of `format` when replacement can write it (it has an encoder),
// else nullptr.
const TFormatRow* FindLevelCodec(TTexFormat format);

// Bytes a smaller level of width x height takes: every pixel stored, the
// sides rounded up to whole units (a 2x2 DXT1 level is one 8-byte block).
std::int64_t SmallerLevelBytes(const TFormatRow& codec, int width, int height);

// A level of width x height decoded from SmallerLevelBytes bytes at `data`.
TRgbaImage DecodeLevel(const TFormatRow& codec, const std::uint8_t* data, int width, int height);

// `level` (any sides) stored in `codec`'s format: SmallerLevelBytes of its
// sides, partial units filled by repeating the edge pixels.
std::vector<std::uint8_t> EncodeLevel(const TFormatRow& codec, const TRgbaImage& level);

// Bytes about to be written at a position of the file.
struct TWriteRange {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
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
// Headers and size fields are never among the ranges.
TEncodedTexture EncodeTexture(const TFormatRow& codec, const TTextureInfo& texture, const TRgbaImage& picture,
                              bool rebuildMips);

} // namespace pelmora
