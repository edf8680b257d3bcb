#pragma once
// A texture of a dictionary read from its file and decoded, whatever its
// format, into the RGBA buffer (imaging/unitRgbaImage.h).

#include "containers/unitFile.h"
#include "containers/unitTexFormat.h"
#include "imaging/unitRgbaImage.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct TDictionary;
struct TTextureInfo;

// Decodes `data` (the texture's data region) into `image`, whatever its
// format, reusing the memory `image` already has. DXT2 and DXT4 are shown
// as stored, colour premultiplied by alpha. Returns false, leaving `image`
// empty, for a format without a decoder. Throws TPelmoraError naming
// `fileName` when `data` is shorter than the header's sizes need.
bool DecodeTexture(const TTextureInfo& texture, const std::vector<std::uint8_t>& data,
                   const std::string& fileName, TRgbaImage& image);

// Reads texture `index` of `dict` from its file and decodes it. Returns
// false, reading nothing, for a format outside `formats`. Index -1
// returns true and touches nothing. Throws TPelmoraError on read faults.
bool GetTexture(const TDictionary& dict, int index, TFormatSet formats, TRgbaImage& image);

// What a run of GetTexture calls keeps from one texture to the next: the
// dictionary's file, opened at the first read, and the data buffer.
struct TTextureReads {
    std::optional<TFileReader> File;
    std::vector<std::uint8_t> Data;
};
// As GetTexture, through `reads`.
bool GetTexture(const TDictionary& dict, int index, TFormatSet formats, TRgbaImage& image, TTextureReads& reads);

} // namespace pelmora
