// The block encoder: DXT1 and DXT3 colour blocks, explicit alpha, and the
// image loop over all cores.
//
// The colour fit follows the published BC1 techniques (Simon Brown's
// cluster fit, Castaño's notes on BC1 end point optimisation):
//  1. the block's principal axis orders the pixels;
//  2. unless the block's channels span only a few levels, cluster fit: the
//     splits of that order into consecutive groups for the four (or three)
//     palette entries near a range fit's get their least-squares end points
//     from prefix sums and a 2x2 system, and the split with the least error
//     wins (searched once more around the best when that lies on the
//     window's edge); the two outermost pixels are the other candidate;
//  3. the end points are rounded to 565, then refined against the decode
//     the hardware does (StandardBlockColors): the best levels per channel
//     for the indices they give, then steps of one level on one channel
//     while the error falls.
// DXT1 fits both colour rules and refines the one ahead (both when close).
// Flat blocks use tables of the end point pairs whose interpolation comes
// closest to each 8-bit value. The same block always gives the same bytes.

#include "imaging/blockCodec.h"

#include "containers/unitFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

constexpr int kPixels = 16;
constexpr int kTransparentIndex = 3;
constexpr int kDxt1AlphaCut = 128;
constexpr int kRefitRounds = 1;
constexpr int kStepRounds = 3;
// How far the cluster fit's group boundaries may move from a range fit's
// (or from the best split found, when that lies on the edge): measured on
// the benchmark's pictures, within 0.03 dB of searching every split, in a
// sixth of its time.
constexpr int kSplitRadius = 2;
// Below this channel range a block's error is mostly the rounding to 565,
// which refinement handles; the cluster fit is skipped there (measured on
// the benchmark's pictures: no loss, a third of the time).
constexpr float kSmallSpread = 24;

// Eight floats, one per lane of the loops that run over splits.
constexpr int kLanes = 8;
using TFloats = float __attribute__((vector_size(kLanes * sizeof(float))));
using TInts = int __attribute__((vector_size(kLanes * sizeof(int))));
using TIndexBytes = std::uint8_t __attribute__((vector_size(kLanes)));

// ---- 565 ------------------------------------------------------------------

constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }

// The interpolated palette values of one channel as the hardware rounds
// them (StandardBlockColors): two thirds of x and one of y, and halfway.
constexpr int Third(int x, int y) { return (2 * x + y + 1) / 3; }
constexpr int Half(int x, int y) { return (x + y + 1) / 2; }

// A 565 colour as its three channel values (5, 6, 5 bits).
struct TQuantColor {
    int R = 0, G = 0, B = 0;
    std::uint16_t Word() const { return std::uint16_t(R << 11 | G << 5 | B); }
    bool operator==(const TQuantColor&) const = default;
};

TColor Expand(TQuantColor q)
{
    return {std::uint8_t(Expand5(q.R)), std::uint8_t(Expand6(q.G)), std::uint8_t(Expand5(q.B)), 255};
}

// For each 8-bit value, the level of `Bits` bits whose expansion is nearest.
template <int Bits>
constexpr std::array<std::uint8_t, 256> kNearestLevel = [] {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int q = 1; q < (1 << Bits); ++q) {
            const int x = Bits == 5 ? Expand5(q) : Expand6(q), y = Bits == 5 ? Expand5(best) : Expand6(best);
            if ((x - v) * (x - v) < (y - v) * (y - v)) best = q;
        }
        table[std::size_t(v)] = std::uint8_t(best);
    }
    return table;
}();

// The level of `bits` bits whose expansion is nearest to `v` rounded.
int NearestLevel(float v, int bits)
{
    const auto at = std::size_t(std::clamp(int(v + 0.5f), 0, 255));
    return bits == 5 ? kNearestLevel<5>[at] : kNearestLevel<6>[at];
}

TQuantColor Quantize(const float* rgb)
{
    return {NearestLevel(rgb[0], 5), NearestLevel(rgb[1], 6), NearestLevel(rgb[2], 5)};
}

// ---- Flat blocks -----------------------------------------------------------

// For each 8-bit value, the end point pair whose interpolation (thirds:
// (2 e0 + e1 + 1) / 3, or halves: (e0 + e1 + 1) / 2) is nearest to it, and
// its error; pairs with equal end points first, so exact levels stay exact.
struct TSingleMatch {
    std::uint8_t E0 = 0, E1 = 0, Error = 255;
};
using TSingleTable = std::array<TSingleMatch, 256>;

constexpr int Distance(int a, int b) { return a < b ? b - a : a - b; }

// The first pair is better when its end points lie closer together, or
// equally close and it comes first in the order (e0, e1).
constexpr bool Better(const TSingleMatch& a, const TSingleMatch& b)
{
    const int da = Distance(a.E0, a.E1), db = Distance(b.E0, b.E1);
    return da != db ? da < db : a.E0 != b.E0 ? a.E0 < b.E0 : a.E1 < b.E1;
}

// Built at compile time in two steps: the best pair for each value some
// pair shows, then for each value the nearest shown value's pair.
constexpr TSingleTable BuildSingleTable(int bits, bool thirds)
{
    TSingleTable shown{}; // Error 255: no pair shows that value
    for (int e0 = 0; e0 < 1 << bits; ++e0)
        for (int e1 = 0; e1 < 1 << bits; ++e1) {
            const int x0 = bits == 5 ? Expand5(e0) : Expand6(e0);
            const int x1 = bits == 5 ? Expand5(e1) : Expand6(e1);
            TSingleMatch& m = shown[std::size_t(thirds ? Third(x0, x1) : Half(x0, x1))];
            const TSingleMatch pair{std::uint8_t(e0), std::uint8_t(e1), 0};
            if (m.Error == 255 || Better(pair, m)) m = pair;
        }
    TSingleTable table{};
    for (int value = 0; value < 256; ++value)
        for (int error = 0; table[std::size_t(value)].Error == 255; ++error)
            for (const int near : {value - error, value + error}) {
                if (near < 0 || near > 255 || shown[std::size_t(near)].Error == 255) continue;
                TSingleMatch& m = table[std::size_t(value)];
                if (m.Error == 255 || Better(shown[std::size_t(near)], m))
                    m = {shown[std::size_t(near)].E0, shown[std::size_t(near)].E1, std::uint8_t(error)};
            }
    return table;
}

constexpr TSingleTable kSingleTables[2][2] = {{BuildSingleTable(5, false), BuildSingleTable(5, true)},
                                              {BuildSingleTable(6, false), BuildSingleTable(6, true)}};

// The table of `bits` bits for thirds or halves.
const TSingleTable& SingleTable(int bits, bool thirds) { return kSingleTables[bits == 6][thirds]; }

// ---- The image -------------------------------------------------------------

// What a block holds before its colour block.
enum class TBlockAlpha { None, Explicit, Interpolated };

// The per-block code, once for each code path: built for the baseline
// processor, and for AVX2 so that its loops over pixels and splits run
// eight lanes wide. Neither build uses fused multiply-add, so both give the
// same bytes.
namespace scalar {
#include "imaging/blockEncodeKernel.inc"
} // namespace scalar

#ifdef PELMORA_AVX2_PATH
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#include "imaging/blockEncodeKernel.inc"
} // namespace avx2
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

using TEncodeRows = void (*)(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output);

template <TBlockAlpha kAlpha>
TEncodeRows EncodeRowsFor(TCodecPath path)
{
#ifdef PELMORA_AVX2_PATH
    if (path == TCodecPath::Avx2) return avx2::EncodeRows<kAlpha>;
#endif
    (void)path;
    return scalar::EncodeRows<kAlpha>;
}

TEncodeRows ChooseEncodeRows(TTexFormat format, TCodecPath path)
{
    switch (format) {
    case TTexFormat::DXT1: return EncodeRowsFor<TBlockAlpha::None>(path);
    case TTexFormat::DXT3: return EncodeRowsFor<TBlockAlpha::Explicit>(path);
    case TTexFormat::DXT5: return EncodeRowsFor<TBlockAlpha::Interpolated>(path);
    default: throw std::invalid_argument("the block encoder makes DXT1, DXT3 and DXT5 blocks only");
    }
}

} // namespace

std::array<TColor, 4> StandardBlockColors(std::uint16_t word0, std::uint16_t word1, bool fourColourOnly)
{
    const TColor c0 = Expand({word0 >> 11, (word0 >> 5) & 63, word0 & 31});
    const TColor c1 = Expand({word1 >> 11, (word1 >> 5) & 63, word1 & 31});
    const auto mix = [](std::uint8_t x, std::uint8_t y, int wx, int wy) {
        return std::uint8_t((wx * x + wy * y + (wx + wy) / 2) / (wx + wy));
    };
    const auto blend = [&](int w0, int w1) {
        return TColor{mix(c0.R, c1.R, w0, w1), mix(c0.G, c1.G, w0, w1), mix(c0.B, c1.B, w0, w1), 255};
    };
    if (word0 > word1 || fourColourOnly) return {c0, c1, blend(2, 1), blend(1, 2)};
    return {c0, c1, blend(1, 1), TColor{0, 0, 0, 0}};
}

void DecodeStandard(TTexFormat format, const std::uint8_t* source, std::uint8_t* dest, int width, int height)
{
    const bool withAlpha = format != TTexFormat::DXT1;
    const int blockBytes = withAlpha ? kDxt3BlockBytes : kDxt1BlockBytes;
    const int blocksWide = std::max(width, 0) / kBlockSide;
    for (int by = 0; by < std::max(height, 0) / kBlockSide; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) {
            const std::uint8_t* block = source + (std::size_t(by) * blocksWide + bx) * blockBytes;
            const std::uint8_t* colour = withAlpha ? block + 8 : block;
            const auto colors = StandardBlockColors(LoadU16(colour), LoadU16(colour + 2), withAlpha);
            std::uint8_t* topLeft = dest + (std::size_t(by) * kBlockSide * width + std::size_t(bx) * kBlockSide) * 4;
            WriteColorBlock(topLeft, colour, width, colors);
            if (format == TTexFormat::DXT3) ApplyExplicitAlpha(topLeft, block, width);
            if (format == TTexFormat::DXT5) ApplyStandardAlpha(topLeft, block, width);
        }
}

void ApplyStandardAlpha(std::uint8_t* dest, const std::uint8_t* alphaBlock, int width)
{
    const std::array<std::uint8_t, 8> alphas = StandardAlphaPalette(alphaBlock[0], alphaBlock[1]);
    std::uint64_t indices = LoadU64(alphaBlock) >> 16;
    for (int r = 0; r < kBlockSide; ++r, dest += std::size_t(width) * kPixelBytes)
        for (int x = 0; x < kBlockSide; ++x, indices >>= 3) dest[x * kPixelBytes + 3] = alphas[indices & 7];
}

void EncodeColourBlock(const std::uint8_t* pixels, TColourMode mode, std::uint8_t* out8)
{
    scalar::EncodeColour(pixels, mode, out8);
}

void EncodeExplicitAlphaBlock(const std::uint8_t* pixels, std::uint8_t* out8) { scalar::EncodeAlpha(pixels, out8); }

void EncodeImage(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* output,
                 int threads, TCodecPath path)
{
    const TEncodeRows encodeRows = ChooseEncodeRows(format, path);
    const int blocksWide = std::max(width, 0) / kBlockSide;
    const int blocksHigh = std::max(height, 0) / kBlockSide;
    if (blocksWide == 0 || blocksHigh == 0) return;

    // Each thread takes the next block row until none is left, so a thread
    // slowed by other work holds up no one. Left to choose, a thread per
    // core, but only with a few thousand blocks each to pay for starting it.
    constexpr int kBlocksPerThread = 2048;
    if (threads <= 0)
        threads = std::min(int(std::max(1u, std::thread::hardware_concurrency())),
                           std::max(1, blocksWide * blocksHigh / kBlocksPerThread));
    threads = std::min(threads, blocksHigh);
    std::atomic<int> nextRow{0};
    const auto work = [&] {
        for (int row = nextRow++; row < blocksHigh; row = nextRow++) encodeRows(rgba, width, row, row + 1, output);
    };
    std::vector<std::thread> workers;
    try {
        for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to spare: this one does the rest.
    }
    work();
    for (std::thread& worker : workers) worker.join();
}

} // namespace pelmora
