// The per-block helpers, the scalar decode path, the choice of code path and
// the standard decode.

#include "imaging/unitBlockCodec.h"

#include "containers/unitFile.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

// Index 3 of a three-colour block: shows as magenta, is transparent.
constexpr TColor kTransparentColor{255, 0, 255, 0};

// A channel of `Bits` bits widened to 8 as value * 255 / max, remainder
// dropped: 31 gives 255, 16 gives 131, 1 gives 8.
template <int Bits>
constexpr std::array<std::uint8_t, (1 << Bits)> kExpand = [] {
    std::array<std::uint8_t, (1 << Bits)> table{};
    // Dividing by max = 2^Bits - 1 maps level 0 to 0 and the top level to exactly 255.
    constexpr unsigned max = (1u << Bits) - 1;
    for (unsigned v = 0; v <= max; ++v) table[v] = std::uint8_t(v * 255 / max);
    return table;
}();

// (weightA * a + weightB * b) / (weightA + weightB) per colour channel, opaque.
TColor Interpolate(TColor a, TColor b, unsigned weightA, unsigned weightB)
{
    // Every caller passes weights 2 and 1, 1 and 2, or 1 and 1, so sum is never zero; for example,
    // weights 2 and 1 with channels 255 and 0 give 510 / 3 = 170.
    const unsigned sum = weightA + weightB;
    const auto mix = [&](std::uint8_t x, std::uint8_t y) { return std::uint8_t((weightA * x + weightB * y) / sum); };
    return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

// The rows of whole blocks, one block at a time.
template <int kBlockBytes, void (*kDecodeBlock)(const std::uint8_t*, std::uint8_t*, int) noexcept>
void DecodeScalar(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    // Only whole blocks are decoded: a width of 10 gives 2 blocks across, so columns 8 and 9 are
    // left untouched, and a zero or negative size gives no blocks at all.
    const int blocksWide = width > 0 ? width / kBlockSide : 0;
    const int blocksHigh = height > 0 ? height / kBlockSide : 0;
    // The destination stride is the full image width, not blocksWide * kBlockSide, so each block
    // lands on real image rows; source blocks are packed row after row with no padding.
    const std::size_t rowBytes = std::size_t(blocksWide > 0 ? width : 0) * kPixelBytes;
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx)
            kDecodeBlock(source + (std::size_t(by) * blocksWide + bx) * kBlockBytes,
                         dest + std::size_t(by) * kBlockSide * rowBytes + std::size_t(bx) * kBlockSide * kPixelBytes,
                         width);
}

} // namespace

TColor DecodeColor565(std::uint16_t value)
{
    // 0xF800 gives R 255, G 0 and B 0: the top 5 bits hold red, the middle 6 bits green and the
    // low 5 bits blue.
    return {kExpand<5>[value >> 11], kExpand<6>[(value >> 5) & 63], kExpand<5>[value & 31], 255};
}

std::array<TColor, 4> BuildBlockColors(const std::uint8_t* block, bool fourColourOnly)
{
    const std::uint16_t word0 = LoadU16(block);
    const std::uint16_t word1 = LoadU16(block + 2);
    const TColor c0 = DecodeColor565(word0);
    const TColor c1 = DecodeColor565(word1);
    // A larger first word selects four colours; fourColourOnly forces that rule for the colour
    // half of DXT3 and DXT5. Equal words therefore fall to the three-colour rule, whose index 3 is
    // transparent.
    if (word0 > word1 || fourColourOnly) return {c0, c1, Interpolate(c0, c1, 2, 1), Interpolate(c0, c1, 1, 2)};
    return {c0, c1, Interpolate(c0, c1, 1, 1), kTransparentColor};
}

void WriteColorBlock(std::uint8_t* dest, const std::uint8_t* block, int width, const std::array<TColor, 4>& colors)
{
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes) {
        // Bytes 4 to 7 hold one row each, with four 2-bit indices per row and the leftmost pixel
        // in the lowest bits: 0xE4 gives indices 0, 1, 2 and 3.
        const unsigned indices = block[4 + r];
        for (int x = 0; x < kBlockSide; ++x)
            std::memcpy(dest + x * kPixelBytes, &colors[(indices >> (2 * x)) & 3], kPixelBytes);
    }
}

void ApplyExplicitAlpha(std::uint8_t* dest, const std::uint8_t* alphaWords, int width)
{
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes) {
        // Each row's word holds four 4-bit alphas, pixel 0 in the low nibble; multiplying by 17
        // maps 15 to 255.
        const unsigned word = LoadU16(alphaWords + 2 * r);
        for (int x = 0; x < kBlockSide; ++x) dest[x * kPixelBytes + 3] = std::uint8_t(((word >> (4 * x)) & 15) * 17);
    }
}

std::array<std::uint8_t, 8> BuildAlphaPalette(const std::uint8_t* alphaBlock)
{
    const unsigned a0 = alphaBlock[0], a1 = alphaBlock[1];
    // Indices 0 and 1 are the end points. When a0 <= a1, the loop below fills only entries 2 to 5,
    // so entries 6 and 7 stay at exactly 0 and 255.
    std::array<std::uint8_t, 8> alphas{std::uint8_t(a0), std::uint8_t(a1), 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0, entry 2 is 6 * 255 / 7 = 218.
        for (unsigned i = 2; i < 8; ++i) alphas[i] = std::uint8_t(((8 - i) * a0 + (i - 1) * a1) / 7);
    } else {
        for (unsigned i = 2; i < 6; ++i) alphas[i] = std::uint8_t(((6 - i) * a0 + (i - 1) * a1) / 5);
    }
    return alphas;
}

void ApplyInterpolatedAlpha(std::uint8_t* dest, const std::uint8_t* alphaBlock, int width)
{
    const std::array<std::uint8_t, 8> alphas = BuildAlphaPalette(alphaBlock);
    // The 48 index bits follow the two end point bytes, 3 bits per pixel with pixel 0 lowest; each
    // pixel's shift by 3 walks through them in row order.
    std::uint64_t indices = LoadU64(alphaBlock) >> 16;
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes)
        for (int x = 0; x < kBlockSide; ++x, indices >>= 3) dest[x * kPixelBytes + 3] = alphas[indices & 7];
}

// The three-colour rule stays allowed here, so index 3 can write transparent pixels.
void DecodeDxt1Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept
{
    WriteColorBlock(topLeft, block, width, BuildBlockColors(block, false));
}

// Explicit alpha, then a colour block read with the four-colour rule.
void DecodeDxt3Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept
{
    const std::uint8_t* colour = block + 8;
    // The colour pass must come first, because it writes each pixel's palette alpha, which the
    // alpha pass then overwrites.
    WriteColorBlock(topLeft, colour, width, BuildBlockColors(colour, true));
    ApplyExplicitAlpha(topLeft, block, width);
}

// Interpolated alpha, then a colour block read with the four-colour rule.
void DecodeDxt5Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept
{
    const std::uint8_t* colour = block + kAlphaBlockBytes;
    WriteColorBlock(topLeft, colour, width, BuildBlockColors(colour, true));
    ApplyInterpolatedAlpha(topLeft, block, width);
}

std::array<TColor, 4> StandardBlockColors(std::uint16_t word0, std::uint16_t word1, bool fourColourOnly)
{
    const auto expand = [](std::uint16_t word) {
        return TColor{std::uint8_t(Expand5(word >> 11)), std::uint8_t(Expand6((word >> 5) & 63)),
                      std::uint8_t(Expand5(word & 31)), 255};
    };
    const TColor c0 = expand(word0), c1 = expand(word1);
    const auto blend = [&](int (*mix)(int, int)) {
        return TColor{std::uint8_t(mix(c0.R, c1.R)), std::uint8_t(mix(c0.G, c1.G)), std::uint8_t(mix(c0.B, c1.B)), 255};
    };
    // The arguments are swapped so that entry 3 is the third lying nearer c1.
    const auto otherThird = [](int x, int y) { return Third(y, x); };
    if (word0 > word1 || fourColourOnly) return {c0, c1, blend(Third), blend(otherThird)};
    // Unlike BuildBlockColors, the three-colour rule's index 3 here is all zero rather than
    // magenta.
    return {c0, c1, blend(Half), TColor{0, 0, 0, 0}};
}

void ApplyStandardAlpha(std::uint8_t* dest, const std::uint8_t* alphaBlock, int width)
{
    const std::array<std::uint8_t, 8> alphas = StandardAlphaPalette(alphaBlock[0], alphaBlock[1]);
    std::uint64_t indices = LoadU64(alphaBlock) >> 16;
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes)
        for (int x = 0; x < kBlockSide; ++x, indices >>= 3) dest[x * kPixelBytes + 3] = alphas[indices & 7];
}

void DecodeStandard(TTexFormat format, const std::uint8_t* source, std::uint8_t* dest, int width, int height)
{
    const bool withAlpha = format != TTexFormat::DXT1;
    const int blockBytes = withAlpha ? kDxt3BlockBytes : kDxt1BlockBytes;
    const int blocksWide = std::max(width, 0) / kBlockSide;
    for (int by = 0; by < std::max(height, 0) / kBlockSide; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) {
            const std::uint8_t* block = source + (std::size_t(by) * blocksWide + bx) * blockBytes;
            // For formats with an alpha block, the colour half starts 8 bytes into each block.
            const std::uint8_t* colour = withAlpha ? block + 8 : block;
            const auto colors = StandardBlockColors(LoadU16(colour), LoadU16(colour + 2), withAlpha);
            std::uint8_t* topLeft = dest + (std::size_t(by) * kBlockSide * width + std::size_t(bx) * kBlockSide) * 4;
            WriteColorBlock(topLeft, colour, width, colors);
            // As in the per-block helpers, alpha is applied after the colours have been written.
            if (format == TTexFormat::DXT3) ApplyExplicitAlpha(topLeft, block, width);
            if (format == TTexFormat::DXT5) ApplyStandardAlpha(topLeft, block, width);
        }
}

bool CodecPathSupported(TCodecPath path)
{
    switch (path) {
    case TCodecPath::Scalar: return true;
    case TCodecPath::Avx2:
#ifdef PELMORA_AVX2_PATH
        // The AVX2 path is reported only when it was compiled in and the processor announces AVX2.
        return ProcessorHasAvx2();
#else
        return false;
#endif
    }
    // This is reached only for a value outside the enumerators.
    return false;
}

TBlockDecoders BlockDecoders(TCodecPath path)
{
#ifdef PELMORA_AVX2_PATH
    if (path == TCodecPath::Avx2) return {DecodeDxt1Avx2, DecodeDxt3Avx2, DecodeDxt5Avx2};
#endif
    (void)path;
    // Each scalar entry loops DecodeScalar over whole blocks with the matching block size and
    // per-block decoder.
    return {DecodeScalar<kDxt1BlockBytes, DecodeDxt1Block>, DecodeScalar<kDxt3BlockBytes, DecodeDxt3Block>,
            DecodeScalar<kDxt5BlockBytes, DecodeDxt5Block>};
}

TCodecPath BestCodecPath()
{
    return CodecPathSupported(TCodecPath::Avx2) ? TCodecPath::Avx2 : TCodecPath::Scalar;
}

const TBlockDecoders& ChosenBlockDecoders()
{
    // A function-local static: the path is chosen on the first call, initialised once even if
    // first calls overlap, and every later call returns the same table.
    static const TBlockDecoders chosen = BlockDecoders(BestCodecPath());
    return chosen;
}

} // namespace pelmora
