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
// Uncompressed data of the older layout is told by its depth byte and the
// kind bits of its raster format (window offset 108, bits 0x0F00): depth 8
// is palettised (a palette of 32 entries when the raster format carries
// kRasterPal4, 256 otherwise) unless the kind is 0x0400, 8-bit luminance
// without a palette; depth 16 is 0x0100 A1R5G5B5, 0x0200 R5G6B5, 0x0300
// A4R4G4B4 or 0x0A00 X1R5G5B5; depth 32 is A8R8G8B8, or X8R8G8B8 for the
// kind 0x0600 ("888"). Reference for the numbers and letters: Microsoft's
// D3DFORMAT enumeration (d3d9types.h), whose four-letter formats are
// MAKEFOURCC values, first letter lowest.

#include <cstdint>
#include <string>

namespace pelmora {

struct TTextureInfo;

constexpr std::uint32_t kPlatformD3D9 = 9;

// How a texture's data is decoded. DXT2 and DXT4 are DXT3 and DXT5 whose
// colour is stored premultiplied by alpha. Raw32 is Direct3D's A8R8G8B8
// (bytes B, G, R, A); Raw32Opaque is X8R8G8B8, whose fourth byte is
// unused. The 16-bit kinds are little-endian words named from the highest
// bit down (X: unused bit); Lum8 is one byte of luminance a pixel.
enum class TTexFormat {
    DXT1, DXT2, DXT3, DXT4, DXT5,
    Palette8, Palette4,
    Raw32, Raw32Opaque,
    Rgb565, Xrgb1555, Argb1555, Argb4444, Lum8,
    Unsupported, // no decoder
};

// Which formats commands decode, export and replace: the four kinds
// Pelmora has always handled (DXT1, DXT3, palettised and 32-bit data), or
// every format with a decoder.
enum class TFormatSet { Basic, All };

// Whether `set` holds `format` (never Unsupported).
bool InFormatSet(TTexFormat format, TFormatSet set);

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
// without a decoder (unknown codes and kinds) come back as
// TTexFormat::Unsupported with their name and code.
TTexFormatInfo GetTexFormat(const TTextureInfo& texture);

// GetTexFormat(texture).Format.
TTexFormat TextureFormat(const TTextureInfo& texture);

// GetTexFormat(texture).Name: the list's compression column, the
// information text's "Compression" line and the command line's output.
std::string CompressionName(const TTextureInfo& texture);

// The format in one word: the compression name, or for uncompressed data
// its depth label ("32bit"), as find results show it.
std::string FormatLabel(const TTextureInfo& texture);

} // namespace pelmora
