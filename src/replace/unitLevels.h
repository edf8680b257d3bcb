#pragma once
// How replacement stores a picture in a texture's levels: the one place
// that says, per format, how a level is sized, encoded and decoded, and
// which of a texture's levels are rewritten.

#include "containers/unitDictionary.h"
#include "imaging/unitImageProcess.h"

#include <cstdint>
#include <vector>

namespace pelmora {

// One format replacement can write.
struct TLevelCodec {
    TTexFormat Format;
    // Bytes a level of width x height takes when every pixel is stored
    // (block formats: partial blocks rounded up).
    std::int64_t (*LevelBytes)(int width, int height);
    // Writes LevelBytes(image) bytes of `image` to `out`; block formats fill
    // partial blocks by repeating the edge pixels.
    void (*Encode)(const TRgbaImage& image, std::uint8_t* out);
    // Decodes LevelBytes(width, height) bytes at `data` into `image`.
    void (*Decode)(const std::uint8_t* data, int width, int height, TRgbaImage& image);
};

// The codec of `format`, or nullptr when replacement cannot write it.
const TLevelCodec* FindLevelCodec(TTexFormat format);

// Bytes about to be written at a position of the file.
struct TWriteRange {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
};

// A picture encoded into a texture's levels.
struct TEncodedTexture {
    std::vector<TWriteRange> Ranges; // the full-size level's DataSize bytes, then each rebuilt smaller level
    int LevelsRebuilt = 0;           // smaller levels among Ranges
    int LevelsLeft = 0;              // smaller levels kept as stored
};

// Encodes `picture` (the texture's size, RGBA buffer layout) for texture
// `texture` of format `codec`. The full-size level fills the first bytes
// of its DataSize bytes and the rest stay zero: every pixel when DataSize
// has room for partial blocks, else the whole blocks only. With
// `rebuildMips`, every smaller level whose stored size is what its sides
// need (LevelBytes of MipSide) is rebuilt from the picture by repeated
// HalveImage; the others are left and counted. Without it, all smaller
// levels are left. Headers and sizes are never part of the ranges.
TEncodedTexture EncodeTexture(const TLevelCodec& codec, const TTextureInfo& texture, const TRgbaImage& picture,
                              bool rebuildMips);

} // namespace pelmora
