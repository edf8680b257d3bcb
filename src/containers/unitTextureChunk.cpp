/*
 * Builds texture chunks and empty dictionaries as byte vectors in the layout the chunk model
 * reads. TextureIdentityOf keeps an existing texture's name, platform, filter and trailing chunks,
 * and NewTextureIdentity makes them for a new texture after checking its names.
 * AssembleTextureChunk then writes that identity, a format row's header fields and the encoded
 * levels in the order they are stored.
 */
#include "containers/unitTextureChunk.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelmora {
namespace {

// Offsets inside a texture chunk's struct data (TDictModel's layout).
namespace at {
constexpr std::size_t Platform = kChunkStructData;
constexpr std::size_t Filter = kChunkStructData + 4;
// The raster type byte follows the platform, filter, both 32-byte names, raster format, format
// word, width, height, depth and level count: 4 + 4 + 32 + 32 + 4 + 4 + 2 + 2 + 1 + 1 = 86.
constexpr std::size_t RasterType = kChunkStructData + 86;
} // namespace at

// Real files: a filter mode of 2 (linear) without smaller levels, 6
// (linear between linear-filtered levels) with them; wrapped addressing.
constexpr std::uint32_t kFilterPlain = 0x1102;
constexpr std::uint32_t kFilterMipmapped = 0x1106;
// Dictionaries of library version 3.6 and later hold platform-9 textures.
constexpr std::uint32_t kFirstD3D9Version = 0x1803FFFF;

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    std::uint8_t bytes[4];
    StoreU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk's size counts only what follows its own header, and it is cut to 32 bits here.
void AppendChunkHeader(std::vector<std::uint8_t>& out, std::uint32_t type, std::size_t size, std::uint32_t version)
{
    AppendU32(out, type);
    AppendU32(out, std::uint32_t(size));
    AppendU32(out, version);
}

} // namespace

// `chunk` must be a whole texture chunk. The version is its header's third word, and Extension
// takes every byte after the struct, whose end comes from the struct header's size field.
TTextureIdentity TextureIdentityOf(std::span<const std::uint8_t> chunk)
{
    TTextureIdentity identity;
    identity.Version = LoadU32(&chunk[8]);
    identity.Platform = LoadU32(&chunk[at::Platform]);
    identity.Filter = LoadU32(&chunk[at::Filter]);
    std::memcpy(identity.Name, &chunk[kChunkName], 32);
    std::memcpy(identity.AlphaName, &chunk[kChunkAlphaName], 32);
    identity.RasterType = chunk[at::RasterType];
    const std::size_t structEnd = kChunkStructData + LoadU32(&chunk[kChunkHeaderBytes + 4]);
    identity.Extension.assign(chunk.begin() + std::ptrdiff_t(structEnd), chunk.end());
    return identity;
}

void CheckNameText(const std::string& name, const std::string& what)
{
    // Where char is signed, bytes of 0x80 and above are negative and so also fall under 0x20; the
    // cast below recovers their value.
    const auto outside = std::find_if(name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7E; });
    if (outside != name.end()) {
        const auto byte = static_cast<unsigned char>(*outside);
        std::string character;
        // Any byte that reaches the else branch is 0x80 or above.
        if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            character = std::string("a control character, ") + code;
        } else {
            // The whole UTF-8 sequence it begins, its continuation bytes after it.
            const auto end = std::find_if(outside + 1, name.end(), [](char c) { return (c & 0xC0) != 0x80; });
            // For "é" (C3 A9) the scan passes A9, a continuation byte, and stops at the next byte
            // that is not one, so the message shows 'é'.
            character = "'";
            character += ValidUtf8(std::string(outside, end));
            character += "'";
        }
        throw TUserError(what + " '" + ValidUtf8(name) + "' has a character names cannot hold (" + character +
                         "): texture and alpha names are ASCII text (letters, digits, punctuation, spaces)");
    }
    // This runs only once every byte is printable ASCII, so the byte count is also the character
    // count the message gives.
    if (name.size() > std::size_t(kMaxNameBytes))
        throw TUserError(what + " '" + name + "' has " + std::to_string(name.size()) +
                         " characters; names hold at most 31");
}

void SetNameField(std::uint8_t (&field)[32], const std::string& name, const std::string& what)
{
    CheckNameText(name, what);
    // Zeroing first NUL-pads a short name; an empty alpha name stores 32 zeros.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
}

TTextureIdentity NewTextureIdentity(const TDictModel& model, const std::string& name, const std::string& alphaName)
{
    if (name.empty()) throw TUserError("a texture needs a name");
    TTextureIdentity identity;
    identity.Version = model.Version();
    // The new texture takes the first texture's platform, and the version decides only for an
    // empty dictionary. Filter 0 and an empty Extension leave AssembleTextureChunk to choose the
    // filter by level count and to write an empty extension chunk.
    identity.Platform = model.TextureCount() > 0 ? model.TextureHeader(0).Platform()
                        : model.Version() >= kFirstD3D9Version ? kPlatformD3D9
                                                               : kPlatformD3D8;
    SetNameField(identity.Name, name, "the name");
    SetNameField(identity.AlphaName, alphaName, "the alpha name");
    return identity;
}

void CheckWritablePlatform(const TTextureIdentity& identity, const std::string& what)
{
    if (identity.Platform != kPlatformD3D8 && identity.Platform != kPlatformD3D9)
        throw TUserError(what + " is of platform " + std::to_string(identity.Platform) +
                         ": Pelmora writes textures of platforms 8 and 9 only");
}

std::vector<std::uint8_t> AssembleTextureChunk(const TTextureIdentity& identity, const TFormatRow& row,
                                               const TTextureLevels& texture, const std::string& what)
{
    CheckWritablePlatform(identity, what);
    const bool d3d9 = identity.Platform == kPlatformD3D9;
    const std::vector<std::vector<std::uint8_t>>& levels = texture.Levels;
    // A palettised full-size level holds its palette and size field already.
    const auto sizeField = [&row](std::size_t level) { return level > 0 || !row.PaletteEntries; };

    std::size_t levelBytes = 0;
    // Example: one 64x64 DXT1 level is 16 x 16 blocks of 8 bytes, 2048 bytes, plus its 4-byte size
    // field, so it adds 2052.
    for (std::size_t i = 0; i < levels.size(); ++i) levelBytes += (sizeField(i) ? 4 : 0) + levels[i].size();
    const std::size_t structSize = kTextureStructHeader + levelBytes;
    const std::size_t extension = identity.Extension.empty() ? kChunkHeaderBytes : identity.Extension.size();
    // The texture chunk's size counts the struct chunk and the extension but not its own header,
    // which is why the reserve below adds one more header.
    const std::size_t chunkSize = kChunkHeaderBytes + structSize + extension;
    // This is checked before anything is reserved or written.
    if (chunkSize >= std::size_t(kMaxFilePosition)) throw TUserError(what + " would take 2 GiB or more");

    const bool alpha = texture.Alpha;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kChunkHeaderBytes + chunkSize);
    AppendChunkHeader(chunk, kChunkTexture, chunkSize, identity.Version);
    AppendChunkHeader(chunk, kChunkStruct, structSize, identity.Version);
    AppendU32(chunk, identity.Platform);
    // A filter of 0 chooses by the levels: 0x1106 for more than one level, 0x1102 for a single
    // one.
    AppendU32(chunk, identity.Filter ? identity.Filter : levels.size() > 1 ? kFilterMipmapped : kFilterPlain);
    chunk.insert(chunk.end(), identity.Name, identity.Name + 32);
    chunk.insert(chunk.end(), identity.AlphaName, identity.AlphaName + 32);
    // With alpha, the row's alpha kind goes here (DXT1: 0x100, not 0x200). The 0x8000 bit is added
    // when smaller levels follow.
    AppendU32(chunk, (alpha ? row.AlphaRasterKind : row.RasterKind) | (levels.size() > 1 ? kRasterMipmaps : 0));
    AppendU32(chunk, d3d9 ? row.D3DFormat : alpha ? 1 : 0);
    std::uint8_t sizes[8];
    StoreU16(sizes, std::uint16_t(texture.Width));
    StoreU16(sizes + 2, std::uint16_t(texture.Height));
    sizes[4] = row.Depth;
    sizes[5] = std::uint8_t(levels.size());
    sizes[6] = identity.RasterType;
    // A platform-9 DXT1 texture with alpha writes 0x01 | 0x08 = 0x09. On platform 8 the same
    // texture writes the row's compression byte, 1.
    sizes[7] = d3d9 ? std::uint8_t((alpha ? kFlagAlpha : 0) | (row.Block ? kFlagCompressed : 0)) : row.Compression;
    chunk.insert(chunk.end(), sizes, sizes + 8);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (sizeField(i)) AppendU32(chunk, std::uint32_t(levels[i].size()));
        chunk.insert(chunk.end(), levels[i].begin(), levels[i].end());
    }
    if (identity.Extension.empty())
        AppendChunkHeader(chunk, kChunkExtension, 0, identity.Version);
    else
        chunk.insert(chunk.end(), identity.Extension.begin(), identity.Extension.end());
    return chunk;
}

TDictModel EmptyDictionaryLike(const TDictModel& model)
{
    std::vector<std::uint8_t> bytes;
    // The size 2 * header + 4 covers the struct chunk's header, its one 4-byte word and the empty
    // extension chunk's header.
    AppendChunkHeader(bytes, kChunkDictionary, 2 * kChunkHeaderBytes + 4, model.Version());
    AppendChunkHeader(bytes, kChunkStruct, 4, model.Version());
    // The device id sits in the word's high 16 bits, and the low 16 bits stay 0.
    AppendU32(bytes, std::uint32_t(model.DeviceId()) << 16);
    AppendChunkHeader(bytes, kChunkExtension, 0, model.Version());
    return TDictModel::Read(std::move(bytes), "");
}

} // namespace pelmora
