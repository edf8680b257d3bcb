// The AVX2 decode path: two neighbouring blocks at a time, each 128-bit lane
// of a register working on one block. Its arithmetic gives the helpers'
// bytes exactly (integer divisions that drop the remainder).

#include "imaging/unitBlockCodec.h"

#ifdef PELMORA_AVX2_PATH

#include "containers/unitFile.h"

#include <immintrin.h>

namespace pelmora {
namespace {

// Channel expansion: the channel is moved to the top of a 16-bit lane, then
// (lane * m) >> 16 >> 7 equals value * 255 / max; thirds: (x * 0xAAAB) >>
// 16 >> 1 equals x / 3.
constexpr int kExpandShift = 7;
constexpr std::uint16_t kExpand5Factor = 33693;
constexpr std::uint16_t kExpand6Factor = 33159;
constexpr std::uint16_t kThirdFactor = 0xAAAB;

constexpr bool SimdArithmeticMatches()
{
    for (unsigned v = 0; v < 32; ++v)
        if ((((v << 11) * kExpand5Factor) >> 16) >> kExpandShift != v * 255 / 31) return false;
    for (unsigned v = 0; v < 64; ++v)
        if ((((v << 10) * kExpand6Factor) >> 16) >> kExpandShift != v * 255 / 63) return false;
    for (unsigned x = 0; x <= 3 * 255; ++x)
        if (((x * kThirdFactor) >> 16) >> 1 != x / 3) return false;
    return true;
}
static_assert(SimdArithmeticMatches());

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

// The 8 alphas chosen by the 3-bit indices at `indexBits`, lowest first,
// from `palette` (the block's eight alphas, each in the top byte of a
// 32-bit lane). The permute reads only the low 3 bits of each lane.
__attribute__((target("avx2"))) __m256i InterpolatedAlpha(__m256i palette, std::uint32_t indexBits)
{
    const __m256i shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    return _mm256_permutevar8x32_epi32(palette, _mm256_srlv_epi32(_mm256_set1_epi32(int(indexBits)), shifts));
}

// What a block holds before its colour block.
enum class TAlpha { None, Explicit, Interpolated };

template <TAlpha kAlpha>
constexpr int kPairBlockBytes = kAlpha == TAlpha::None ? kDxt1BlockBytes : kDxt3BlockBytes;

// Two neighbouring blocks, one per 128-bit lane, each lane's colour block at
// bytes 8..15: a DXT3 or DXT5 block as it is stored, a DXT1 block twice.
template <TAlpha kAlpha>
__attribute__((target("avx2"))) __m256i LoadPair(const std::uint8_t* pair)
{
    if constexpr (kAlpha != TAlpha::None) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair));
    } else {
        const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
        return _mm256_permute4x64_epi64(_mm256_castsi128_si256(both), 0x50);
    }
}

// The alpha of two pixel rows (rows 2 * half and 2 * half + 1) of `block`.
template <TAlpha kAlpha>
__attribute__((target("avx2"))) __m256i PairAlpha(const std::uint8_t* block, int half, __m256i palette)
{
    if constexpr (kAlpha == TAlpha::Explicit) return ExplicitAlpha(LoadU32(block + 4 * half));
    const std::uint64_t indices = LoadU64(block) >> 16;
    return InterpolatedAlpha(palette, std::uint32_t(indices >> (24 * half)));
}

// A DXT5 block's eight alphas, each in the top byte of a 32-bit lane.
__attribute__((target("avx2"))) __m256i AlphaPalette(const std::uint8_t* block)
{
    const std::array<std::uint8_t, 8> alphas = BuildAlphaPalette(block);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphas.data()));
    return _mm256_slli_epi32(_mm256_cvtepu8_epi32(bytes), 24);
}

// Two neighbouring blocks at `pair` to the 8 x 4 pixels at `topLeft`.
template <TAlpha kAlpha>
__attribute__((target("avx2"))) void DecodePair(const std::uint8_t* pair, std::uint8_t* topLeft, std::size_t rowBytes)
{
    constexpr int blockBytes = kPairBlockBytes<kAlpha>;
    const __m256i colours = PairColours<kAlpha != TAlpha::None>(LoadPair<kAlpha>(pair));

    __m256i rows[2][2]; // [block][rows 0-1, rows 2-3]
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t* block = pair + k * blockBytes;
        const std::uint32_t indexBits = LoadU32(block + blockBytes - 4);
        __m256i palette = _mm256_setzero_si256();
        if constexpr (kAlpha == TAlpha::Interpolated) palette = AlphaPalette(block);
        for (int half = 0; half < 2; ++half) {
            rows[k][half] = PairRows(colours, indexBits >> (16 * half), k);
            if constexpr (kAlpha != TAlpha::None)
                rows[k][half] = _mm256_or_si256(rows[k][half], PairAlpha<kAlpha>(block, half, palette));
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

// The rows of whole blocks, pairs first; `kDecodeBlock` takes an odd last
// block.
template <TAlpha kAlpha, void (*kDecodeBlock)(const std::uint8_t*, std::uint8_t*, int) noexcept>
__attribute__((target("avx2"))) void DecodeImage(const std::uint8_t* source, std::uint8_t* dest, int width,
                                                 int height) noexcept
{
    constexpr int blockBytes = kPairBlockBytes<kAlpha>;
    constexpr int blockPixelBytes = kBlockSide * kPixelBytes;
    const int blocksWide = width > 0 ? width / kBlockSide : 0;
    const int blocksHigh = height > 0 ? height / kBlockSide : 0;
    const std::size_t rowBytes = std::size_t(blocksWide > 0 ? width : 0) * kPixelBytes;
    for (int by = 0; by < blocksHigh; ++by) {
        const std::uint8_t* blocks = source + std::size_t(by) * blocksWide * blockBytes;
        std::uint8_t* pixels = dest + std::size_t(by) * kBlockSide * rowBytes;
        int bx = 0;
        for (; bx + 2 <= blocksWide; bx += 2)
            DecodePair<kAlpha>(blocks + bx * blockBytes, pixels + bx * blockPixelBytes, rowBytes);
        if (bx < blocksWide) kDecodeBlock(blocks + bx * blockBytes, pixels + bx * blockPixelBytes, width);
    }
}

} // namespace

bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void DecodeDxt1Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeImage<TAlpha::None, DecodeDxt1Block>(source, dest, width, height);
}

void DecodeDxt3Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeImage<TAlpha::Explicit, DecodeDxt3Block>(source, dest, width, height);
}

void DecodeDxt5Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeImage<TAlpha::Interpolated, DecodeDxt5Block>(source, dest, width, height);
}

} // namespace pelmora

#endif
