#pragma once
// What a texture's data is, read from its header window alone (no pixels),
// and the one table of formats every reader, decoder, export and writer
// consults.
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
#include <span>
#include <string>

namespace pelmora {

struct TTextureInfo;

constexpr std::uint32_t kPlatformD3D8 = 8;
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
// every format with a decoder. Not file data but the caller's choice (the
// window's "All formats" option, pelmora-cli's --spec-formats), handed to
// each command that decodes, exports or replaces a texture.
enum class TFormatSet { Basic, All };

// Raster-format bits shared by both layouts: the kind (0x0F00), the
// palette bits and the bit of textures that store smaller levels.
constexpr std::uint32_t kRasterKindMask = 0x0F00;
constexpr std::uint32_t kRasterPal8 = 0x2000;
// Textures whose palette has 32 entries (128 bytes) instead of 256; their
// index data is still one byte per pixel.
constexpr std::uint32_t kRasterPal4 = 0x4000;
constexpr std::uint32_t kRasterMipmaps = 0x8000;
// Bits of a platform-9 texture's flags byte.
constexpr std::uint8_t kFlagAlpha = 0x01;
constexpr std::uint8_t kFlagCompressed = 0x08;

// A channel of a 16-bit pixel word: `Bits` bits at `Shift` (0 bits: the
// format has no such channel).
struct TChannel16 {
    int Shift = 0, Bits = 0;
};

// One row per format: what it is on disk and how it is named. Which code
// decodes and encodes it is the imaging layer's codec registry
// (imaging/unitCodecs.h); the names the command line takes are its own.
struct TFormatRow {
    TTexFormat Format;
    const char* Label;           // how messages name it: "DXT1", "16-bit 565", ...
    const char* CompressionName; // the info text's "Compression": "DXT1".."DXT5" or "Uncompressed"
    bool Basic;                  // in TFormatSet::Basic
    // Platform 8: the compression byte, the raster kind written (and read
    // for uncompressed data, with the depth), and the raster kind of a
    // texture whose pixels use the format's alpha (DXT1: 0x100, "1555");
    // palettised rows with their palette bit (0x2600, 0x2500).
    std::uint8_t Compression;
    std::uint32_t RasterKind;
    std::uint32_t AlphaRasterKind;
    // The depth byte written: 16 for block formats, as real files have it.
    std::uint8_t Depth;
    // Platform 9: the format field, four letters or a Direct3D number.
    std::uint32_t D3DFormat;
    bool CarriesAlpha;           // may set has-alpha / flags bit 0
    bool Block;                  // 4x4 blocks (flags bit 3 on platform 9)
    int UnitSide;                // pixels per side of a unit: 4 for blocks, 1 otherwise
    int UnitBytes;               // bytes per unit
    int PaletteEntries;          // 256, 32, or 0 without a palette
    TChannel16 Channels[4];      // R, G, B, A of a 16-bit format's words
};

// Every row, in TTexFormat order.
std::span<const TFormatRow> FormatRows();
// The row of `format`, or nullptr for Unsupported.
const TFormatRow* FindFormatRow(TTexFormat format);

// Bytes of stored data a width x height texture of `format` needs for its
// full-size level. Block formats count whole 4x4 blocks only (each side
// rounded down); palettised data is palette + 4-byte size + one index byte
// per pixel; uncompressed data is its bytes per pixel (4, 2 or 1) times
// the pixels. 0 for Unsupported.
std::int64_t TextureDataNeeded(TTexFormat format, int width, int height);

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
