#include "containers/unitTexFormat.h"

#include "containers/unitDictionary.h"
#include "containers/unitFile.h"

#include <iterator>

namespace pelmora {
namespace {

// Direct3D 9 format numbers with a decoder here.
constexpr std::uint32_t kD3DA8R8G8B8 = 21;
constexpr std::uint32_t kD3DX8R8G8B8 = 22;
constexpr std::uint32_t kD3DP8 = 41;

// Four letters as the format field stores them.
std::uint32_t FourCC(const char* letters) { return LoadU32(reinterpret_cast<const std::uint8_t*>(letters)); }

struct TNamedFormat {
    const char* Name;
    TTexFormat Format;
};

// The block formats: entry n - 1 is the older layout's compression byte n;
// the platform-9 format field names them by their four letters.
constexpr TNamedFormat kBlockFormats[] = {
    {"DXT1", TTexFormat::DXT1},        {"DXT2", TTexFormat::Unsupported}, {"DXT3", TTexFormat::DXT3},
    {"DXT4", TTexFormat::Unsupported}, {"DXT5", TTexFormat::Unsupported},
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
    case kD3DP8: info.Format = PaletteFormat(texture); break;
    default: break; // 16-bit and other kinds: no decoder
    }
    return info;
}

TTexFormatInfo OlderFormat(const TTextureInfo& texture)
{
    const std::uint8_t compression = texture.Compression();
    TTexFormatInfo info{TTexFormat::Unsupported, "Unknown", false, compression};
    if (compression == 0) {
        info.Name = "Uncompressed";
        if (texture.Depth() == 8) info.Format = PaletteFormat(texture);
        if (texture.Depth() == 32) info.Format = TTexFormat::Raw32;
    } else if (compression <= std::size(kBlockFormats)) {
        info.Name = kBlockFormats[compression - 1].Name;
        info.Format = kBlockFormats[compression - 1].Format;
    }
    return info;
}

} // namespace

TTexFormatInfo GetTexFormat(const TTextureInfo& texture)
{
    return texture.Platform() == kPlatformD3D9 ? D3D9Format(texture) : OlderFormat(texture);
}

TTexFormat TextureFormat(const TTextureInfo& texture) { return GetTexFormat(texture).Format; }

std::string CompressionName(const TTextureInfo& texture) { return GetTexFormat(texture).Name; }

} // namespace pelmora
