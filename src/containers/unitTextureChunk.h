#pragma once
// Making texture chunks and dictionaries byte by byte: the layout the
// chunk model (unitDictModel.h) reads, with header fields as real files of
// each platform have them. The pixels come encoded from above
// (replace/unitRewrite encodes a picture's levels and hands them here).

#include "containers/unitDictModel.h"
#include "containers/unitTexFormat.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// What a texture is called and how it is filtered: kept from the texture
// it replaces, or chosen for a new one (NewTextureIdentity).
struct TTextureIdentity {
    std::uint32_t Version = 0;     // every chunk's library version
    std::uint32_t Platform = kPlatformD3D8;
    std::uint32_t Filter = 0;      // filter mode and addressing; 0 chooses by the levels
    std::uint8_t Name[32] = {};    // the name fields as stored
    std::uint8_t AlphaName[32] = {};
    std::uint8_t RasterType = 4;
    // The chunks after the texture's struct, verbatim; empty makes an
    // empty extension chunk.
    std::vector<std::uint8_t> Extension;
};

// The identity of the texture chunk `chunk` (TDictModel::TextureChunk).
TTextureIdentity TextureIdentityOf(std::span<const std::uint8_t> chunk);

// A new texture's identity in a dictionary like `model`: its version, and
// the platform of its first texture (of an empty one: 9 from library
// version 3.6 on, else 8). Throws TUserError for a name of more than 31
// bytes, or none.
TTextureIdentity NewTextureIdentity(const TDictModel& model, const std::string& name, const std::string& alphaName);

// Refuses (TUserError naming `what` and the name) a texture or alpha name
// that is not printable ASCII text (0x20 to 0x7E: what real files hold and
// every program shows alike) or is longer than its field holds (31
// characters). `name` is as given, UTF-8 from a user or a file name.
void CheckNameText(const std::string& name, const std::string& what);

// Puts `name` (CheckNameText; empty allowed for the alpha name) into a
// 32-byte name field, NUL-padded.
void SetNameField(std::uint8_t (&field)[32], const std::string& name, const std::string& what);

// Refuses (TUserError naming `what`) an identity of a platform other than
// 8 and 9, the two whose headers Pelmora writes.
void CheckWritablePlatform(const TTextureIdentity& identity, const std::string& what);

// A texture's pixels, encoded: the full-size level first, each smaller one
// after it. A palettised format's full-size level holds its palette and
// the size field after it, as stored; every other level is the bytes that
// follow its size field.
struct TTextureLevels {
    int Width = 0, Height = 0;
    bool Alpha = false;  // stored as having alpha (raster kind and flags)
    std::vector<std::vector<std::uint8_t>> Levels;
};

// The texture chunk holding `texture` in `row`'s format with `identity`'s
// name, filter and extension. Throws TUserError naming `what` for a
// platform CheckWritablePlatform refuses, or a chunk of 2 GiB or more.
std::vector<std::uint8_t> AssembleTextureChunk(const TTextureIdentity& identity, const TFormatRow& row,
                                               const TTextureLevels& texture, const std::string& what);

// A dictionary without textures with `model`'s library version and
// device id.
TDictModel EmptyDictionaryLike(const TDictModel& model);

} // namespace pelmora
