#pragma once
// What a texture's data is, read from its header window alone (no pixels).
//
// Two layouts share the window and differ in two fields, told apart by the
// platform id at window offset 36:
//
//   platform 9 (Direct3D 9)       112  4  pixel format: the four letters
//                                         "DXT1".."DXT5" or a Direct3D
//                                         format number (21 A8R8G8B8,
//                                         22 X8R8G8B8, 41 P8, ...)
//                                 123  1  flags: bit 0 alpha, bit 3 compressed
//   every other platform (8)      112  4  has-alpha (1 = yes)
//                                 123  1  compression: 0 none, 1..5 DXT1..DXT5
//
// Uncompressed data of the older layout is told by its depth byte: 8 is
// palettised, 32 is A8R8G8B8; a palette has 32 entries when the raster
// format carries kRasterPal4, 256 otherwise. Reference for the numbers
// and letters: Microsoft's D3DFORMAT enumeration (d3d9types.h), whose
// four-letter formats are MAKEFOURCC values, first letter lowest.

#include <cstdint>
#include <string>

namespace pelmora {

struct TTextureInfo;

constexpr std::uint32_t kPlatformD3D9 = 9;

// How a texture's data is decoded. Raw32 is Direct3D's A8R8G8B8 (bytes B,
// G, R, A); Raw32Opaque is X8R8G8B8, whose fourth byte is unused.
enum class TTexFormat { DXT1, DXT3, Palette8, Palette4, Raw32, Raw32Opaque, Unsupported };

struct TTexFormatInfo {
    TTexFormat Format = TTexFormat::Unsupported;
    // The compression name shown for the texture: "Uncompressed", "DXT1"
    // .. "DXT5" or "Unknown".
    std::string Name;
    // True for the platform-9 layout.
    bool D3D9 = false;
    // The field the format was read from: the platform-9 format field
    // (four letters as a little-endian value, or a Direct3D number), or the
    // older layout's compression byte.
    std::uint32_t Code = 0;

    bool operator==(const TTexFormatInfo&) const = default;
};

// Everything the header says about the texture's pixel format. Formats
// without a decoder (DXT2, DXT4, DXT5, 16-bit and unknown kinds) come back
// as TTexFormat::Unsupported with their name and code.
TTexFormatInfo GetTexFormat(const TTextureInfo& texture);

// GetTexFormat(texture).Format.
TTexFormat TextureFormat(const TTextureInfo& texture);

// GetTexFormat(texture).Name: the list's compression column, the
// information text's "Compression" line and the command line's output.
std::string CompressionName(const TTextureInfo& texture);

} // namespace pelmora
