#pragma once
// Replacing a texture's pixels in place with DXT1/DXT3 blocks compressed
// from a colour bitmap and an optional alpha bitmap.

#include <string>

namespace pelmora {

struct TDictionary;

enum class TReplaceResult {
    Replaced,          // DataSize bytes written at the texture's DataOffset
    NoTextureBitmap,   // texturePath names no file: nothing done
    NoTexture,         // index -1 (no texture): nothing done
};

// Compresses the bitmap(s) into texture `index`'s block format and writes
// them over the first DataSize bytes of its data region, in one checked
// write after everything else has succeeded. Refusals throw TUserError
// with the file left untouched: "Invalid texture dimentions!" for a bitmap
// of the wrong size, a texture whose compression is neither DXT1 nor DXT3,
// or one whose DataSize is smaller than its blocks. Read and write faults
// throw TPelmoraError. `alphaPath` may be empty or name no file: no alpha,
// which DXT3 stores as 0 and DXT1 as opaque (its transparent index is kept
// for alpha bitmaps that ask for it, below 128).
TReplaceResult DoReplaceTex(const TDictionary& dict, int index, const std::string& texturePath,
                            const std::string& alphaPath);

} // namespace pelmora
