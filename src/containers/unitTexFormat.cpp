#include "containers/unitTexFormat.h"

#include "containers/unitDictionary.h"
#include "containers/unitFile.h"

#include <iterator>

namespace pelmora {
namespace {

// Direct3D 9 format numbers with a decoder here.
constexpr std::uint32_t kD3DA8R8G8B8 = 21;
constexpr std::uint32_t kD3DX8R8G8B8 = 22;
constexpr std::uint32_t kD3DR5G6B5 = 23;
constexpr std::uint32_t kD3DX1R5G5B5 = 24;
constexpr std::uint32_t kD3DA1R5G5B5 = 25;
constexpr std::uint32_t kD3DA4R4G4B4 = 26;
constexpr std::uint32_t kD3DP8 = 41;
constexpr std::uint32_t kD3DL8 = 50;

// The kind bits of the older layout's raster format.
constexpr std::uint32_t kRasterKindMask = 0x0F00;
constexpr std::uint32_t kRaster1555 = 0x0100;
constexpr std::uint32_t kRaster565 = 0x0200;
constexpr std::uint32_t kRaster4444 = 0x0300;
constexpr std::uint32_t kRasterLum8 = 0x0400;
constexpr std::uint32_t kRaster888 = 0x0600;
constexpr std::uint32_t kRaster555 = 0x0A00;
// Either palette bit: 0x2000 (256 entries) or kRasterPal4.
constexpr std::uint32_t kRasterPalettes = 0x6000;

// Four letters as the format field stores them.
std::uint32_t FourCC(const char* letters) { return LoadU32(reinterpret_cast<const std::uint8_t*>(letters)); }

struct TNamedFormat {
    const char* Name;
    TTexFormat Format;
};

// The block formats: entry n - 1 is the older layout's compression byte n;
// the platform-9 format field names them by their four letters.
constexpr TNamedFormat kBlockFormats[] = {
    {"DXT1", TTexFormat::DXT1}, {"DXT2", TTexFormat::DXT2}, {"DXT3", TTexFormat::DXT3},
    {"DXT4", TTexFormat::DXT4}, {"DXT5", TTexFormat::DXT5},
};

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
    TTexFormatInfo info{TTexFormat::Unsupported, "Uncompressed", true, code};
    if (IsFourCC(code)) {
        info.Name = "Unknown";
        for (const TNamedFormat& block : kBlockFormats)
            if (code == FourCC(block.Name)) info = {block.Format, block.Name, true, code};
        return info;
    }
    switch (code) {
    case kD3DA8R8G8B8: info.Format = TTexFormat::Raw32; break;
    case kD3DX8R8G8B8: info.Format = TTexFormat::Raw32Opaque; break;
    case kD3DR5G6B5: info.Format = TTexFormat::Rgb565; break;
    case kD3DX1R5G5B5: info.Format = TTexFormat::Xrgb1555; break;
    case kD3DA1R5G5B5: info.Format = TTexFormat::Argb1555; break;
    case kD3DA4R4G4B4: info.Format = TTexFormat::Argb4444; break;
    case kD3DP8: info.Format = PaletteFormat(texture); break;
    case kD3DL8: info.Format = TTexFormat::Lum8; break;
    default: break; // other kinds: no decoder
    }
    return info;
}

// Uncompressed data of the older layout, by depth and raster kind.
TTexFormat OlderUncompressedFormat(const TTextureInfo& texture)
{
    const std::uint32_t kind = texture.RasterFormat() & kRasterKindMask;
    switch (texture.Depth()) {
    case 8:
        if (kind == kRasterLum8 && !(texture.RasterFormat() & kRasterPalettes)) return TTexFormat::Lum8;
        return PaletteFormat(texture);
    case 16:
        switch (kind) {
        case kRaster1555: return TTexFormat::Argb1555;
        case kRaster565: return TTexFormat::Rgb565;
        case kRaster4444: return TTexFormat::Argb4444;
        case kRaster555: return TTexFormat::Xrgb1555;
        default: return TTexFormat::Unsupported;
        }
    case 32: return kind == kRaster888 ? TTexFormat::Raw32Opaque : TTexFormat::Raw32;
    default: return TTexFormat::Unsupported;
    }
}

TTexFormatInfo OlderFormat(const TTextureInfo& texture)
{
    const std::uint8_t compression = texture.Compression();
    TTexFormatInfo info{TTexFormat::Unsupported, "Unknown", false, compression};
    if (compression == 0) {
        info.Name = "Uncompressed";
        info.Format = OlderUncompressedFormat(texture);
    } else if (compression <= std::size(kBlockFormats)) {
        info.Name = kBlockFormats[compression - 1].Name;
        info.Format = kBlockFormats[compression - 1].Format;
    }
    return info;
}

} // namespace

bool InFormatSet(TTexFormat format, TFormatSet set)
{
    switch (format) {
    case TTexFormat::DXT1:
    case TTexFormat::DXT3:
    case TTexFormat::Palette8:
    case TTexFormat::Palette4:
    case TTexFormat::Raw32:
    case TTexFormat::Raw32Opaque: return true;
    case TTexFormat::Unsupported: return false;
    default: return set == TFormatSet::All;
    }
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
