// Pixel decoding and the bridge to libsquish.
//
// Block layouts as published for the S3TC formats: the OpenGL extension
// EXT_texture_compression_s3tc and Microsoft's "Compressed Texture Resources"
// (Direct3D 9). A colour block is two little-endian RGB565 end points c0, c1
// and four index bytes, one per pixel row, lowest two bits for the leftmost
// pixel. A DXT3 block puts four little-endian 16-bit alpha rows (4 bits a
// pixel, lowest nibble leftmost) before a colour block that always uses the
// four-colour rule. Unlike those references, which round, channel
// expansion and interpolation here are integer divisions that drop the
// remainder; the AVX2 block path reproduces that arithmetic bit for bit.

#include "imaging/unitImageProcess.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELMORA_AVX2_BLOCKS 1
#include <immintrin.h>
#endif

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

// ---- Block decoding ------------------------------------------------------
//
// Block rows are decoded two blocks at a time with AVX2 where the processor
// has it (each 128-bit lane of a register works on one block), and one
// block at a time through the helpers otherwise and for an odd last block.

// One block through the helpers; `block` is its first byte, `topLeft` the
// pixel its top-left corner lands on.
template <bool kExplicitAlpha>
void DecodeBlock(const std::uint8_t* block, std::uint8_t* topLeft, int width)
{
    const std::uint8_t* colour = kExplicitAlpha ? block + 8 : block;
    WriteColorBlock(topLeft, colour, width, BuildBlockColors(colour, kExplicitAlpha));
    if constexpr (kExplicitAlpha) ApplyExplicitAlpha(topLeft, block, width);
}

#ifdef PELMORA_AVX2_BLOCKS
// The AVX2 arithmetic must give the helpers' bytes. Channel expansion: the
// channel is moved to the top of a 16-bit lane, then (lane * m) >> 16 >> 7
// equals value * 255 / max; thirds: (x * 0xAAAB) >> 16 >> 1 equals x / 3.
constexpr int kExpandShift = 7;
constexpr std::uint16_t kExpand5Factor = 33693;
constexpr std::uint16_t kExpand6Factor = 33159;
constexpr std::uint16_t kThirdFactor = 0xAAAB;

constexpr bool SimdArithmeticMatches()
{
    for (unsigned v = 0; v < 32; ++v)
        if ((((v << 11) * kExpand5Factor) >> 16) >> kExpandShift != kExpand<5>[v]) return false;
    for (unsigned v = 0; v < 64; ++v)
        if ((((v << 10) * kExpand6Factor) >> 16) >> kExpandShift != kExpand<6>[v]) return false;
    for (unsigned x = 0; x <= 3 * 255; ++x)
        if (((x * kThirdFactor) >> 16) >> 1 != x / 3) return false;
    return true;
}
static_assert(SimdArithmeticMatches());

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// R, G, B and 0 in the 16-bit lanes of each colour of a pair.
__attribute__((target("avx2"))) __m256i PerChannel(short r, short g, short b)
{
    return _mm256_setr_epi16(r, g, b, 0, r, g, b, 0, r, g, b, 0, r, g, b, 0);
}

// The four colours of the colour block at bytes 8..15 of each 128-bit lane of
// `blocks`, as four pixel words per lane. DXT1 (three-colour rule allowed):
// opaque except a three-colour block's index 3. DXT3: alpha left 0.
template <bool kExplicitAlpha>
__attribute__((target("avx2"))) __m256i PairColours(__m256i blocks)
{
    // 16-bit lanes c0 c0 c0 c0 c1 c1 c1 c1: one end point word per channel.
    const __m256i words = _mm256_shuffle_epi8(
        blocks, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11,
                                 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11));
    // R, G, B of c0 then c1, each widened to 8 bits; alpha lanes 0.
    __m256i ends = _mm256_and_si256(words, PerChannel(short(0xF800), 0x07E0, 0x001F));
    ends = _mm256_mullo_epi16(ends, PerChannel(1, 1 << 5, 1 << 11));
    ends = _mm256_mulhi_epu16(ends, PerChannel(short(kExpand5Factor), short(kExpand6Factor), short(kExpand5Factor)));
    ends = _mm256_srli_epi16(ends, kExpandShift);
    const __m256i swapped = _mm256_shuffle_epi32(ends, 0x4E); // c1, c0
    // (2 * c0 + c1) / 3 then (c0 + 2 * c1) / 3.
    const __m256i sums = _mm256_add_epi16(_mm256_add_epi16(ends, ends), swapped);
    const __m256i thirds = _mm256_srli_epi16(_mm256_mulhi_epu16(sums, _mm256_set1_epi16(short(kThirdFactor))), 1);
    if constexpr (kExplicitAlpha) {
        return _mm256_packus_epi16(ends, thirds);
    } else {
        const __m256i opaque = _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255);
        const __m256i transparent = _mm256_setr_epi16(0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0);
        // (c0 + c1) / 2, then the transparent colour.
        const __m256i average = _mm256_srli_epi16(_mm256_add_epi16(ends, swapped), 1);
        const __m256i threeColour = _mm256_blend_epi32(_mm256_or_si256(average, opaque), transparent, 0xCC);
        // All ones in a lane whose raw words have c0 <= c1 (unsigned).
        const __m256i wordsSwapped = _mm256_shuffle_epi32(words, 0x4E);
        const __m256i atMost = _mm256_cmpeq_epi16(_mm256_max_epu16(words, wordsSwapped), wordsSwapped);
        const __m256i useThree = _mm256_shuffle_epi32(atMost, 0x44);
        return _mm256_packus_epi16(_mm256_or_si256(ends, opaque),
                                   _mm256_blendv_epi8(_mm256_or_si256(thirds, opaque), threeColour, useThree));
    }
}

// Two pixel rows of block `k` (0 or 1) of a pair: the 16 index bits at
// `indexBits`, lowest first, choose among that block's colours in `colours`.
__attribute__((target("avx2"))) __m256i PairRows(__m256i colours, std::uint32_t indexBits, int k)
{
    const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i spread = _mm256_srlv_epi32(_mm256_set1_epi32(int(indexBits)), shifts);
    const __m256i indices = _mm256_and_si256(spread, _mm256_set1_epi32(3));
    return _mm256_permutevar8x32_epi32(colours, _mm256_or_si256(indices, _mm256_set1_epi32(4 * k)));
}

// The 8 alpha nibbles at `alphaBits`, lowest first, as A = nibble * 17.
__attribute__((target("avx2"))) __m256i ExplicitAlpha(std::uint32_t alphaBits)
{
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i spread = _mm256_srlv_epi32(_mm256_set1_epi32(int(alphaBits)), shifts);
    const __m256i nibbles = _mm256_and_si256(spread, _mm256_set1_epi32(15));
    return _mm256_or_si256(_mm256_slli_epi32(nibbles, 24), _mm256_slli_epi32(nibbles, 28));
}

// Two neighbouring blocks, one per 128-bit lane, each lane's colour block at
// bytes 8..15: a DXT3 block as it is stored, a DXT1 block twice.
template <bool kExplicitAlpha>
__attribute__((target("avx2"))) __m256i LoadPair(const std::uint8_t* pair)
{
    if constexpr (kExplicitAlpha) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair));
    } else {
        const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
        return _mm256_permute4x64_epi64(_mm256_castsi128_si256(both), 0x50);
    }
}

// Two neighbouring blocks at `pair` to the 8 x 4 pixels at `topLeft`.
template <bool kExplicitAlpha>
__attribute__((target("avx2"))) void DecodePairAvx2(const std::uint8_t* pair, std::uint8_t* topLeft,
                                                    std::size_t rowBytes)
{
    constexpr int blockBytes = kExplicitAlpha ? kDxt3BlockBytes : kDxt1BlockBytes;
    const __m256i colours = PairColours<kExplicitAlpha>(LoadPair<kExplicitAlpha>(pair));

    __m256i rows[2][2]; // [block][rows 0-1, rows 2-3]
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t* block = pair + k * blockBytes;
        const std::uint32_t indexBits = LoadU32(block + blockBytes - 4);
        for (int half = 0; half < 2; ++half) {
            rows[k][half] = PairRows(colours, indexBits >> (16 * half), k);
            if constexpr (kExplicitAlpha)
                rows[k][half] = _mm256_or_si256(rows[k][half], ExplicitAlpha(LoadU32(block + 4 * half)));
        }
    }
    for (int half = 0; half < 2; ++half) {
        std::uint8_t* row = topLeft + std::size_t(2 * half) * rowBytes;
        const __m256i upper = _mm256_permute2x128_si256(rows[0][half], rows[1][half], 0x20);
        const __m256i lower = _mm256_permute2x128_si256(rows[0][half], rows[1][half], 0x31);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), upper);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + rowBytes), lower);
    }
}
#endif

// DXT1 (kExplicitAlpha false) or DXT3 (true): whole blocks only, row-major.
template <bool kExplicitAlpha>
void DecodeBlocks(const std::uint8_t* source, std::uint8_t* dest, int width, int height)
{
    constexpr int blockBytes = kExplicitAlpha ? kDxt3BlockBytes : kDxt1BlockBytes;
    constexpr int blockRowBytes = kBlockSide * kPixelBytes;
    const int blocksWide = std::max(width, 0) / kBlockSide;
    const int blocksHigh = std::max(height, 0) / kBlockSide;
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;

    for (int by = 0; by < blocksHigh; ++by) {
        const std::uint8_t* blockRow = source + std::size_t(by) * blocksWide * blockBytes;
        std::uint8_t* pixelRow = dest + std::size_t(by) * kBlockSide * rowBytes;
        int bx = 0;
#ifdef PELMORA_AVX2_BLOCKS
        if (HasAvx2())
            for (; bx + 2 <= blocksWide; bx += 2)
                DecodePairAvx2<kExplicitAlpha>(blockRow + bx * blockBytes, pixelRow + bx * blockRowBytes, rowBytes);
#endif
        for (; bx < blocksWide; ++bx)
            DecodeBlock<kExplicitAlpha>(blockRow + bx * blockBytes, pixelRow + bx * blockRowBytes, width);
    }
}

// Palette of `entries` colours, the 4-byte size, one index byte per pixel.
// Indices with no palette entry give zero pixels.
void DecodeIndexed(const std::uint8_t* source, int entries, std::uint8_t* dest, int width, int height)
{
    std::array<std::uint32_t, 256> lookup{};
    std::memcpy(lookup.data(), source, std::size_t(entries) * kPixelBytes);
    const std::uint8_t* indices = source + entries * kPixelBytes + kPaletteSizeField;
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dest + i * kPixelBytes, &lookup[indices[i]], kPixelBytes);
}

// Direct3D keeps a 32-bit pixel as one little-endian A8R8G8B8 value, so its
// bytes run B, G, R, A; the buffer wants R, G, B, A.
template <bool kOpaque>
void SwapRedBlue(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count * kPixelBytes; i += kPixelBytes) {
        dest[i] = source[i + 2];
        dest[i + 1] = source[i + 1];
        dest[i + 2] = source[i];
        dest[i + 3] = kOpaque ? 255 : source[i + 3];
    }
}

std::string FormatLabel(TTexFormat format)
{
    switch (format) {
    case TTexFormat::DXT1: return "DXT1";
    case TTexFormat::DXT3: return "DXT3";
    case TTexFormat::Palette8: return "8-bit palettised";
    case TTexFormat::Palette4: return "32-colour palettised";
    case TTexFormat::Raw32: return "32-bit uncompressed";
    case TTexFormat::Raw32Opaque: return "32-bit opaque uncompressed";
    case TTexFormat::Unsupported: break;
    }
    return "unsupported";
}

} // namespace

std::int64_t TextureDataNeeded(TTexFormat format, int width, int height)
{
    const std::int64_t w = std::max(width, 0);
    const std::int64_t h = std::max(height, 0);
    const std::int64_t blocks = (w / kBlockSide) * (h / kBlockSide);
    switch (format) {
    case TTexFormat::DXT1: return blocks * kDxt1BlockBytes;
    case TTexFormat::DXT3: return blocks * kDxt3BlockBytes;
    case TTexFormat::Raw32:
    case TTexFormat::Raw32Opaque: return w * h * kPixelBytes;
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
    SwapRedBlue<false>(source, dest, width, height);
}

void CopyRaw32Opaque(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    SwapRedBlue<true>(source, dest, width, height);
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
    case TTexFormat::Raw32Opaque: CopyRaw32Opaque(data.data(), dest, width, height); break;
    case TTexFormat::Unsupported: break;
    }
    return true;
}

bool GetTexture(const TDictionary& dict, int index, TRgbaImage& image)
{
    if (index == -1) return true;
    const TTextureInfo& texture = TextureAt(dict, index);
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
