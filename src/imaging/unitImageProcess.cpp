// Pixel decoding and the bridge to libsquish.
//
// Block layouts as published for the S3TC formats: the OpenGL extension
// EXT_texture_compression_s3tc and Microsoft's "Compressed Texture Resources"
// (Direct3D 9). A colour block is two little-endian RGB565 end points c0, c1
// and four index bytes, one per pixel row, lowest two bits for the leftmost
// pixel. A DXT3 block puts four little-endian 16-bit alpha rows (4 bits a
// pixel, lowest nibble leftmost) before a colour block that always uses the
// four-colour rule. Unlike those references, channel expansion and
// interpolation here are integer divisions that drop the remainder, so the
// simple helpers and the fast decoders agree to the bit.

#include "imaging/unitImageProcess.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelmora {
namespace {

constexpr int kBlockSide = 4;
constexpr int kPixelBytes = 4;
constexpr int kDxt1BlockBytes = 8;
constexpr int kDxt3BlockBytes = 16;
constexpr int kPaletteSizeField = 4; // stored size of the index data, skipped
constexpr int kPalette8Entries = kPalette8Bytes / kPixelBytes;
constexpr int kPalette4Entries = kPalette4Bytes / kPixelBytes;

// Index 3 of a three-colour block: shows as magenta, is transparent.
constexpr TColor kTransparentColor{255, 0, 255, 0};

// A channel of `Bits` bits widened to 8 as value * 255 / max, remainder
// dropped: 31 gives 255, 16 gives 131, 1 gives 8.
template <int Bits>
constexpr std::array<std::uint8_t, (1 << Bits)> kExpand = [] {
    std::array<std::uint8_t, (1 << Bits)> table{};
    constexpr unsigned max = (1u << Bits) - 1;
    for (unsigned v = 0; v <= max; ++v) table[v] = std::uint8_t(v * 255 / max);
    return table;
}();

// (weightA * a + weightB * b) / (weightA + weightB) per colour channel, opaque.
TColor Interpolate(TColor a, TColor b, unsigned weightA, unsigned weightB)
{
    const unsigned sum = weightA + weightB;
    const auto mix = [&](std::uint8_t x, std::uint8_t y) { return std::uint8_t((weightA * x + weightB * y) / sum); };
    return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

// ---- The fast block decoders --------------------------------------------
//
// Each block's four colours are built once as 32-bit pixel words, without a
// branch on the end-point order; every pixel row is then written as two
// 64-bit stores. The pixel words are packed little-endian (R in the low
// byte), which is the byte order of every platform Pelmora builds for.
static_assert(std::endian::native == std::endian::little, "pixel words are packed little-endian");
static_assert(sizeof(TColor) == kPixelBytes);

using TPixel = std::uint32_t;
using TBlockPixels = std::array<TPixel, 4>;

constexpr TPixel kOpaqueAlpha = 0xFF000000u;
constexpr TPixel kColorChannels = 0x00FFFFFFu;
constexpr TPixel kTransparentPixel = std::bit_cast<TPixel>(kTransparentColor);

// R, G and B in three 21-bit lanes of one word, so that the interpolation
// sums (at most 3 * 255) and the products of FastDivide3 stay in their lane.
using TLanes = std::uint64_t;
constexpr int kLaneBits = 21;
constexpr TLanes kLaneLowByte = 0xFFull | (0xFFull << kLaneBits) | (0xFFull << (2 * kLaneBits));

TLanes ToLanes(TColor c)
{
    return TLanes(c.R) | (TLanes(c.G) << kLaneBits) | (TLanes(c.B) << (2 * kLaneBits));
}

TPixel OpaquePixel(TLanes lanes)
{
    return TPixel((lanes & 0xFF) | ((lanes >> (kLaneBits - 8)) & 0xFF00) | ((lanes >> (2 * kLaneBits - 16)) & 0xFF0000))
        | kOpaqueAlpha;
}

// x / 3 for x up to 3 * 255 is (x * 683) >> 11; the product stays below
// 2^20, inside its lane.
constexpr bool DivideBy3Holds()
{
    for (unsigned x = 0; x <= 3 * 255; ++x)
        if ((x * 683) >> 11 != x / 3) return false;
    return true;
}
static_assert(DivideBy3Holds());

TLanes FastDivide3(TLanes sums) { return ((sums * 683) >> 11) & kLaneLowByte; }

// BuildBlockColors() as pixel words; the three-colour rule is chosen with a
// mask so that blocks of either kind cost the same.
template <bool kFourColourOnly>
TBlockPixels FastBlockColors(const std::uint8_t* block)
{
    const std::uint16_t word0 = LoadU16(block);
    const std::uint16_t word1 = LoadU16(block + 2);
    const TLanes c0 = ToLanes(DecodeColor565(word0));
    const TLanes c1 = ToLanes(DecodeColor565(word1));
    const TPixel twoThirds0 = OpaquePixel(FastDivide3(2 * c0 + c1));
    const TPixel twoThirds1 = OpaquePixel(FastDivide3(c0 + 2 * c1));
    if constexpr (kFourColourOnly) {
        return {OpaquePixel(c0), OpaquePixel(c1), twoThirds0, twoThirds1};
    } else {
        const TPixel average = OpaquePixel(((c0 + c1) >> 1) & kLaneLowByte);
        const TPixel fourColour = TPixel(0) - TPixel(word0 > word1);
        return {OpaquePixel(c0), OpaquePixel(c1), (twoThirds0 & fourColour) | (average & ~fourColour),
                (twoThirds1 & fourColour) | (kTransparentPixel & ~fourColour)};
    }
}

// Two neighbouring pixels' alpha nibbles (the low 8 bits of `nibbles`) as
// the A bytes of a 64-bit pair of pixel words: nibble * 17 at bits 24 and 56.
std::uint64_t AlphaPair(unsigned nibbles)
{
    return ((nibbles & 0xF) | (std::uint64_t(nibbles & 0xF0) << 28)) * (std::uint64_t(17) << 24);
}

// DXT1 (kExplicitAlpha false) or DXT3 (true): whole blocks only, row-major.
template <bool kExplicitAlpha>
void DecodeBlocks(const std::uint8_t* source, std::uint8_t* dest, int width, int height)
{
    constexpr int blockBytes = kExplicitAlpha ? kDxt3BlockBytes : kDxt1BlockBytes;
    constexpr int colourOffset = kExplicitAlpha ? 8 : 0;
    const int blocksWide = std::max(width, 0) / kBlockSide;
    const int blocksHigh = std::max(height, 0) / kBlockSide;
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;

    for (int by = 0; by < blocksHigh; ++by) {
        const std::uint8_t* block = source + std::size_t(by) * blocksWide * blockBytes;
        std::uint8_t* topLeft = dest + std::size_t(by) * kBlockSide * rowBytes;
        for (int bx = 0; bx < blocksWide; ++bx, block += blockBytes, topLeft += kBlockSide * kPixelBytes) {
            TBlockPixels colors = FastBlockColors<kExplicitAlpha>(block + colourOffset);
            if constexpr (kExplicitAlpha)
                for (TPixel& c : colors) c &= kColorChannels;
            const std::uint32_t indexRows = LoadU32(block + colourOffset + 4);
            std::uint8_t* row = topLeft;
            for (int r = 0; r < kBlockSide; ++r, row += rowBytes) {
                const unsigned indices = (indexRows >> (8 * r)) & 0xFF;
                std::uint64_t left = colors[indices & 3] | (std::uint64_t(colors[(indices >> 2) & 3]) << 32);
                std::uint64_t right = colors[(indices >> 4) & 3] | (std::uint64_t(colors[indices >> 6]) << 32);
                if constexpr (kExplicitAlpha) {
                    const unsigned alphaRow = LoadU16(block + 2 * r);
                    left |= AlphaPair(alphaRow);
                    right |= AlphaPair(alphaRow >> 8);
                }
                std::memcpy(row, &left, sizeof left);
                std::memcpy(row + sizeof left, &right, sizeof right);
            }
        }
    }
}

// Palette of `entries` colours, the 4-byte size, one index byte per pixel.
// Indices with no palette entry give zero pixels.
void DecodeIndexed(const std::uint8_t* source, int entries, std::uint8_t* dest, int width, int height)
{
    std::array<TPixel, 256> lookup{};
    std::memcpy(lookup.data(), source, std::size_t(entries) * kPixelBytes);
    const std::uint8_t* indices = source + entries * kPixelBytes + kPaletteSizeField;
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dest + i * kPixelBytes, &lookup[indices[i]], kPixelBytes);
}

std::string FormatLabel(TTexFormat format)
{
    switch (format) {
    case TTexFormat::DXT1: return "DXT1";
    case TTexFormat::DXT3: return "DXT3";
    case TTexFormat::Palette8: return "8-bit palettised";
    case TTexFormat::Palette4: return "32-colour palettised";
    case TTexFormat::Raw32: return "32-bit uncompressed";
    case TTexFormat::Unsupported: break;
    }
    return "unsupported";
}

} // namespace

TTexFormat TextureFormat(const TTextureInfo& texture)
{
    switch (texture.Compression()) {
    case 0:
        if (texture.Depth() == 8)
            return texture.PaletteBytes() == kPalette4Bytes ? TTexFormat::Palette4 : TTexFormat::Palette8;
        return texture.Depth() == 32 ? TTexFormat::Raw32 : TTexFormat::Unsupported;
    case 1: return TTexFormat::DXT1;
    case 3: return TTexFormat::DXT3;
    default: return TTexFormat::Unsupported;
    }
}

std::int64_t TextureDataNeeded(TTexFormat format, int width, int height)
{
    const std::int64_t w = std::max(width, 0);
    const std::int64_t h = std::max(height, 0);
    const std::int64_t blocks = (w / kBlockSide) * (h / kBlockSide);
    switch (format) {
    case TTexFormat::DXT1: return blocks * kDxt1BlockBytes;
    case TTexFormat::DXT3: return blocks * kDxt3BlockBytes;
    case TTexFormat::Raw32: return w * h * kPixelBytes;
    case TTexFormat::Palette8: return kPalette8Bytes + kPaletteSizeField + w * h;
    case TTexFormat::Palette4: return kPalette4Bytes + kPaletteSizeField + w * h;
    case TTexFormat::Unsupported: break;
    }
    return 0;
}

TColor DecodeColor565(std::uint16_t value)
{
    return {kExpand<5>[value >> 11], kExpand<6>[(value >> 5) & 63], kExpand<5>[value & 31], 255};
}

std::array<TColor, 4> BuildBlockColors(const std::uint8_t* block, bool fourColourOnly)
{
    const std::uint16_t word0 = LoadU16(block);
    const std::uint16_t word1 = LoadU16(block + 2);
    const TColor c0 = DecodeColor565(word0);
    const TColor c1 = DecodeColor565(word1);
    if (word0 > word1 || fourColourOnly) return {c0, c1, Interpolate(c0, c1, 2, 1), Interpolate(c0, c1, 1, 2)};
    return {c0, c1, Interpolate(c0, c1, 1, 1), kTransparentColor};
}

void WriteColorBlock(std::uint8_t* dest, const std::uint8_t* block, int width, const std::array<TColor, 4>& colors)
{
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes) {
        const unsigned indices = block[4 + r];
        for (int x = 0; x < kBlockSide; ++x)
            std::memcpy(dest + x * kPixelBytes, &colors[(indices >> (2 * x)) & 3], kPixelBytes);
    }
}

void ApplyExplicitAlpha(std::uint8_t* dest, const std::uint8_t* alphaWords, int width)
{
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes) {
        const unsigned word = LoadU16(alphaWords + 2 * r);
        for (int x = 0; x < kBlockSide; ++x) dest[x * kPixelBytes + 3] = std::uint8_t(((word >> (4 * x)) & 15) * 17);
    }
}

void DecodeDXT1(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeBlocks<false>(source, dest, width, height);
}

void DecodeDXT3(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeBlocks<true>(source, dest, width, height);
}

void CopyRaw32(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    const std::int64_t bytes = TextureDataNeeded(TTexFormat::Raw32, width, height);
    if (bytes > 0) std::memcpy(dest, source, std::size_t(bytes));
}

void DecodePalette8(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeIndexed(source, kPalette8Entries, dest, width, height);
}

void DecodePalette4(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeIndexed(source, kPalette4Entries, dest, width, height);
}

bool DecodeTexture(const TTextureInfo& texture, const std::vector<std::uint8_t>& data, const std::string& fileName,
                   TRgbaImage& image)
{
    image = TRgbaImage{};
    const TTexFormat format = TextureFormat(texture);
    if (format == TTexFormat::Unsupported) return false;
    const int width = texture.Width();
    const int height = texture.Height();
    image.Width = width;
    image.Height = height;
    if (width == 0 || height == 0) return true;

    const std::int64_t needed = TextureDataNeeded(format, width, height);
    if (std::int64_t(data.size()) < needed) {
        image = TRgbaImage{};
        throw TPelmoraError(fileName, "texture '" + Latin1ToUtf8(TextureName(texture)) + "' holds "
                                          + std::to_string(data.size()) + " data bytes but a " + std::to_string(width)
                                          + "x" + std::to_string(height) + " " + FormatLabel(format)
                                          + " texture needs " + std::to_string(needed));
    }
    image.Pixels.assign(std::size_t(width) * std::size_t(height) * kPixelBytes, 0);
    std::uint8_t* dest = image.Pixels.data();
    switch (format) {
    case TTexFormat::DXT1: DecodeDXT1(data.data(), dest, width, height); break;
    case TTexFormat::DXT3: DecodeDXT3(data.data(), dest, width, height); break;
    case TTexFormat::Palette8: DecodePalette8(data.data(), dest, width, height); break;
    case TTexFormat::Palette4: DecodePalette4(data.data(), dest, width, height); break;
    case TTexFormat::Raw32: CopyRaw32(data.data(), dest, width, height); break;
    case TTexFormat::Unsupported: break;
    }
    return true;
}

bool GetTexture(const TDictionary& dict, int index, TRgbaImage& image)
{
    if (index == -1) return true;
    if (index < 0 || std::size_t(index) >= dict.Textures.size())
        throw TPelmoraError(dict.FileName, "texture index " + std::to_string(index) + " is out of range (the dictionary lists "
                                               + std::to_string(dict.Textures.size()) + " textures)");
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    if (TextureFormat(texture) == TTexFormat::Unsupported) {
        image = TRgbaImage{};
        return false;
    }
    return DecodeTexture(texture, ReadTextureData(dict, index), dict.FileName, image);
}

void CompressToDXT(const std::uint8_t* rgba, int width, int height, TBlockKind kind, std::uint8_t* output)
{
    const int wholeWidth = std::max(width, 0) / kBlockSide * kBlockSide;
    const int wholeHeight = std::max(height, 0) / kBlockSide * kBlockSide;
    if (wholeWidth == 0 || wholeHeight == 0) return;
    // libsquish rounds partial blocks up and would write past `output`, so it
    // gets only the whole-block region, read in place through the row pitch.
    // Its OpenMP build spreads the block rows over all cores.
    const int flags = squish::kColourClusterFit | (kind == TBlockKind::DXT3 ? squish::kDxt3 : squish::kDxt1);
    squish::CompressImage(rgba, wholeWidth, wholeHeight, width * kPixelBytes, output, flags);
}

} // namespace pelmora
