#include "containers/unitTexFormat.h"

#include "containers/unitDictionary.h"
#include "containers/unitFile.h"

#include <algorithm>
#include <iterator>

namespace pelmora {
namespace {

// Four letters as the format field stores them.
constexpr std::uint32_t FourCC(const char (&letters)[5])
{
    return std::uint32_t(std::uint8_t(letters[0])) | std::uint32_t(std::uint8_t(letters[1])) << 8 |
           std::uint32_t(std::uint8_t(letters[2])) << 16 | std::uint32_t(std::uint8_t(letters[3])) << 24;
}

// Direct3D 9 format numbers.
constexpr std::uint32_t kD3DA8R8G8B8 = 21;
constexpr std::uint32_t kD3DX8R8G8B8 = 22;
constexpr std::uint32_t kD3DR5G6B5 = 23;
constexpr std::uint32_t kD3DX1R5G5B5 = 24;
constexpr std::uint32_t kD3DA1R5G5B5 = 25;
constexpr std::uint32_t kD3DA4R4G4B4 = 26;
constexpr std::uint32_t kD3DP8 = 41;
constexpr std::uint32_t kD3DL8 = 50;

// The raster kind the older layout names 8-bit luminance with; palettised
// data of depth 8 is told by its palette bits instead.
constexpr std::uint32_t kRasterLum8 = 0x0400;

using F = TTexFormat;

// Header fields as real files of each platform fill them: block formats
// have depth 16; DXT1 names raster kind 0x200 ("565"), or 0x100 ("1555")
// when its pixels use the transparent colour; DXT3 and DXT5 0x300
// ("4444"); 32-bit data 0x500 ("8888") or 0x600 ("888"). Palettised rows
// add their palette bit to the kind.
// clang-format off
constexpr TFormatRow kFormats[] = {
    // format          label                   compression     basic  cmp kind   alphaKind depth d3d format        alpha  block side bytes pal  channels
    {F::DXT1,        "DXT1",                 "DXT1",         true,  1, 0x200, 0x100, 16, FourCC("DXT1"), true,  true,  4, 8,  0,   {}},
    {F::DXT2,        "DXT2",                 "DXT2",         false, 2, 0x300, 0x300, 16, FourCC("DXT2"), true,  true,  4, 16, 0,   {}},
    {F::DXT3,        "DXT3",                 "DXT3",         true,  3, 0x300, 0x300, 16, FourCC("DXT3"), true,  true,  4, 16, 0,   {}},
    {F::DXT4,        "DXT4",                 "DXT4",         false, 4, 0x300, 0x300, 16, FourCC("DXT4"), true,  true,  4, 16, 0,   {}},
    {F::DXT5,        "DXT5",                 "DXT5",         false, 5, 0x300, 0x300, 16, FourCC("DXT5"), true,  true,  4, 16, 0,   {}},
    {F::Palette8,    "8-bit palettised",     "Uncompressed", true,  0, 0x500, 0x500, 8,  kD3DP8,         true,  false, 1, 1,  256, {}},
    {F::Palette4,    "32-colour palettised", "Uncompressed", true,  0, 0x500, 0x500, 8,  kD3DP8,         true,  false, 1, 1,  32,  {}},
    {F::Raw32,       "32-bit uncompressed",  "Uncompressed", true,  0, 0x500, 0x500, 32, kD3DA8R8G8B8,   true,  false, 1, 4,  0,   {}},
    {F::Raw32Opaque, "32-bit opaque uncompressed", "Uncompressed", true, 0, 0x600, 0x600, 32, kD3DX8R8G8B8, false, false, 1, 4, 0, {}},
    {F::Rgb565,      "16-bit 565",           "Uncompressed", false, 0, 0x200, 0x200, 16, kD3DR5G6B5,     false, false, 1, 2,  0,
     {{11, 5}, {5, 6}, {0, 5}, {0, 0}}},
    {F::Xrgb1555,    "16-bit 555",           "Uncompressed", false, 0, 0xA00, 0xA00, 16, kD3DX1R5G5B5,   false, false, 1, 2,  0,
     {{10, 5}, {5, 5}, {0, 5}, {0, 0}}},
    {F::Argb1555,    "16-bit 1555",          "Uncompressed", false, 0, 0x100, 0x100, 16, kD3DA1R5G5B5,   true,  false, 1, 2,  0,
     {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {F::Argb4444,    "16-bit 4444",          "Uncompressed", false, 0, 0x300, 0x300, 16, kD3DA4R4G4B4,   true,  false, 1, 2,  0,
     {{8, 4}, {4, 4}, {0, 4}, {12, 4}}},
    {F::Lum8,        "8-bit luminance",      "Uncompressed", false, 0, kRasterLum8, kRasterLum8, 8, kD3DL8, false, false, 1, 1, 0, {}},
};
// clang-format on

bool IsPalettised(const TFormatRow& row) { return row.PaletteEntries != 0; }

// A palettised texture's row by its palette bit: 32 entries with kRasterPal4.
TTexFormat PaletteFormat(const TTextureInfo& texture)
{
    return (texture.RasterFormat() & kRasterPal4) ? TTexFormat::Palette4 : TTexFormat::Palette8;
}

// Direct3D format numbers are small; four letters never are.
bool IsFourCC(std::uint32_t code)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t letter = (code >> shift) & 0xFF;
        if (letter < 0x20 || letter > 0x7E) return false;
    }
    return true;
}

TTexFormatInfo D3D9Format(const TTextureInfo& texture)
{
    const std::uint32_t code = std::uint32_t(texture.Int32At(THeaderOffset::D3DFormat));
    TTexFormatInfo info{TTexFormat::Unsupported, IsFourCC(code) ? "Unknown" : "Uncompressed", true, code};
    for (const TFormatRow& row : kFormats) {
        if (row.D3DFormat != code) continue;
        info.Format = IsPalettised(row) ? PaletteFormat(texture) : row.Format;
        info.Name = row.CompressionName;
        break;
    }
    return info;
}

// Uncompressed data of the older layout, by depth and raster kind: a
// palette bit makes depth 8 palettised, a row's kind and depth name the
// rest; depth 8 and 32 of other kinds are palettised and A8R8G8B8 data.
TTexFormat OlderUncompressedFormat(const TTextureInfo& texture)
{
    const std::uint32_t raster = texture.RasterFormat();
    const std::uint8_t depth = texture.Depth();
    if (depth == 8 && (raster & (kRasterPal8 | kRasterPal4))) return PaletteFormat(texture);
    for (const TFormatRow& row : kFormats)
        if (row.Compression == 0 && !IsPalettised(row) && row.Depth == depth && row.RasterKind == (raster & kRasterKindMask))
            return row.Format;
    if (depth == 8) return PaletteFormat(texture);
    if (depth == 32) return TTexFormat::Raw32;
    return TTexFormat::Unsupported;
}

TTexFormatInfo OlderFormat(const TTextureInfo& texture)
{
    const std::uint8_t compression = texture.Compression();
    if (compression == 0) return {OlderUncompressedFormat(texture), "Uncompressed", false, compression};
    for (const TFormatRow& row : kFormats)
        if (row.Compression == compression) return {row.Format, row.CompressionName, false, compression};
    return {TTexFormat::Unsupported, "Unknown", false, compression};
}

} // namespace

std::span<const TFormatRow> FormatRows() { return kFormats; }

const TFormatRow* FindFormatRow(TTexFormat format)
{
    for (const TFormatRow& row : kFormats)
        if (row.Format == format) return &row;
    return nullptr;
}

std::int64_t TextureDataNeeded(TTexFormat format, int width, int height)
{
    const TFormatRow* row = FindFormatRow(format);
    if (!row) return 0;
    const std::int64_t units = std::int64_t(std::max(width, 0) / row->UnitSide) * (std::max(height, 0) / row->UnitSide);
    // A palette entry is 4 bytes, R, G, B, A.
    const std::int64_t palette = row->PaletteEntries ? std::int64_t(row->PaletteEntries) * 4 + kPaletteSizeField : 0;
    return palette + units * row->UnitBytes;
}

bool InFormatSet(TTexFormat format, TFormatSet set)
{
    const TFormatRow* row = FindFormatRow(format);
    return row && (row->Basic || set == TFormatSet::All);
}

TTexFormatInfo GetTexFormat(const TTextureInfo& texture)
{
    return texture.Platform() == kPlatformD3D9 ? D3D9Format(texture) : OlderFormat(texture);
}

TTexFormat TextureFormat(const TTextureInfo& texture) { return GetTexFormat(texture).Format; }

std::string CompressionName(const TTextureInfo& texture) { return GetTexFormat(texture).Name; }

std::string FormatLabel(const TTextureInfo& texture)
{
    const std::string compression = CompressionName(texture);
    return compression == "Uncompressed" ? DepthLabel(texture.Depth()) : compression;
}

} // namespace pelmora
