// The per-block encoder: DXT1 colour blocks, DXT3 and DXT5 colour and alpha
// blocks, and the loop over a range of block rows.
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
//     for the indices they give (not after the cluster fit), then steps of
//     one level on one channel while the error falls.
// DXT1 fits both colour rules and refines the one ahead (both when close).
// Flat blocks use tables of the end point pairs whose interpolation comes
// closest to each 8-bit value. The same block always gives the same bytes.
//
// This file is the whole per-block encoder and compiles on its own. It is
// built once for each code path (CMakeLists.txt): PELMORA_ENCODE_PATH names
// the path and the namespace its code lives in, and with
// PELMORA_ENCODE_AVX2 every function here is built for AVX2 processors, so
// that the loops over pixels and splits run eight lanes wide. Neither build
// uses fused multiply-add, so both give the same bytes.

#include "imaging/unitBlockCodec.h"

#include "containers/unitFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#ifndef PELMORA_ENCODE_PATH
#error "PELMORA_ENCODE_PATH names the code path this build of the kernel is for"
#endif

#if !PELMORA_ENCODE_AVX2 || defined(PELMORA_AVX2_PATH)

// Every function from here on is built for the path's processors; what the
// headers above define stays built for the baseline.
#if PELMORA_ENCODE_AVX2
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#endif

namespace pelmora::PELMORA_ENCODE_PATH {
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
constexpr int kSmallSpread = 24;
// How far one rule's fit may start behind the other's and still be refined.
constexpr float kHopeless = 1.25f;
// Below this squared error a pixel (RMS 1.2 levels a channel), steps of
// one level are not tried.
constexpr float kSmallError = 4;

// Eight floats, one per lane of the loops that run over splits.
constexpr int kLanes = 8;
using TFloats = float __attribute__((vector_size(kLanes * sizeof(float))));
using TInts = int __attribute__((vector_size(kLanes * sizeof(int))));
using TIndexBytes = std::uint8_t __attribute__((vector_size(kLanes)));

// ---- 565 ------------------------------------------------------------------



// A 565 colour as its three channel values (5, 6, 5 bits).
struct TQuantColor {
    int R = 0, G = 0, B = 0;
    std::uint16_t Word() const { return std::uint16_t(R << 11 | G << 5 | B); }
    bool operator==(const TQuantColor&) const = default;
};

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

// What a block holds before its colour block.
enum class TBlockAlpha { None, Explicit, Interpolated };

// How a colour block may be read: Dxt1 allows the three-colour rule and
// gives pixels whose alpha is below 128 the transparent index; FourColour
// is the colour half of DXT3 and DXT5, always read with the thirds.
enum class TColourMode { Dxt1, FourColour };

// ---- The block's pixels ---------------------------------------------------

// The colours the colour block must match, as floats holding integers (so
// sums of squared errors stay exact), each with its weight: either the 16
// pixels in block order, weight 0 marking a DXT1 pixel that takes the
// transparent index, or the block's distinct colours, weighted by the
// number of pixels of each, in the first Points lanes (the rest weight 0).
struct TBlock {
    alignas(32) float R[kPixels] = {}, G[kPixels] = {}, B[kPixels] = {}, W[kPixels] = {};
    int Points = 0;
    int Used = 0; // pixels that take part
    bool Transparent = false;
};

// Where each pixel's colour is in a TBlock; kNoPoint for a transparent one.
using TPointOf = std::array<std::uint8_t, kPixels>;
constexpr std::uint8_t kNoPoint = 0xFF;
constexpr TPointOf kEachPixel = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Lanes 8 h to 8 h + 7 of one of the block's channels.
[[gnu::always_inline]] inline void LoadHalf(const float* channel, int h, TFloats& lanes) { std::memcpy(&lanes, channel + h * kLanes, sizeof lanes); }

// The sum of the lanes, in a fixed order.
[[gnu::always_inline]] inline float Sum(const TFloats& v) { return ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7])); }

// Lanes of a and b added in neighbouring pairs (kWidth 1), fours
// (kWidth 2) or eights (kWidth 4): the result holds a's first sum, b's
// first, then their second ones, and so on, each kWidth lanes wide.
template <int kWidth>
[[gnu::always_inline]] inline void AddNeighbours(const TFloats& a, const TFloats& b, TFloats& out)
{
    if constexpr (kWidth == 1)
        out = __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14) +
              __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);
    else if constexpr (kWidth == 2)
        out = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13) +
              __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
    else
        out = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11) +
              __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The sum of each of eight vectors' lanes, v[l]'s in sums[l].
[[gnu::always_inline]] inline void SumEach(const TFloats* v, float* sums)
{
    TFloats pairs[4], fours[2], all;
    for (int p = 0; p < 4; ++p) AddNeighbours<1>(v[2 * p], v[2 * p + 1], pairs[p]);
    for (int q = 0; q < 2; ++q) AddNeighbours<2>(pairs[2 * q], pairs[2 * q + 1], fours[q]);
    AddNeighbours<4>(fours[0], fours[1], all);
    std::memcpy(sums, &all, sizeof all);
}

TBlock ReadBlock(const std::uint8_t* pixels, TColourMode mode)
{
    TBlock block;
    for (int i = 0; i < kPixels; ++i) {
        const std::uint8_t* p = pixels + i * kPixelBytes;
        const bool used = mode == TColourMode::FourColour || p[3] >= kDxt1AlphaCut;
        block.R[i] = p[0];
        block.G[i] = p[1];
        block.B[i] = p[2];
        block.W[i] = used ? 1.0f : 0.0f;
        block.Used += used;
    }
    block.Points = kPixels;
    block.Transparent = block.Used < kPixels;
    return block;
}

// Each pixel's colour as one word, R in the low byte; a transparent
// pixel's is a word no colour has (bit 24 set and its place below).
struct TPixelKeys {
    TInts Key[2];
    TInts Hidden[2]; // all bits set for a pixel that takes no part
    bool Flat = false; // one colour throughout, all taking part
    bool AnyHidden = false;
};

TPixelKeys ReadKeys(const std::uint8_t* pixels, TColourMode mode)
{
    TPixelKeys k;
    std::memcpy(k.Key, pixels, sizeof k.Key);
    const TInts lane = {0, 1, 2, 3, 4, 5, 6, 7};
    TInts hidden = TInts{};
    for (int h = 0; h < 2; ++h) {
        const TInts alpha = (k.Key[h] >> 24) & 0xFF;
        k.Hidden[h] = mode == TColourMode::Dxt1 ? alpha < kDxt1AlphaCut : TInts{};
        k.Key[h] = k.Hidden[h] ? (1 << 24) + lane + h * kLanes : k.Key[h] & 0x00FFFFFF;
        hidden |= k.Hidden[h];
    }
    const TInts differs = (k.Key[0] != k.Key[0][0]) | (k.Key[1] != k.Key[0][0]) | hidden;
    const auto any = [](const TInts& v) {
        int all = 0;
        for (int l = 0; l < kLanes; ++l) all |= v[l];
        return all != 0;
    };
    k.Flat = !any(differs);
    k.AnyHidden = any(hidden);
    return k;
}

// The bytes of eight keys.
using TKeyBytes = std::uint8_t __attribute__((vector_size(kLanes * sizeof(int))));

// Each byte of `least` and `greatest` against the same byte of the key
// `kOn` pixels on (wrapping round): the lesser and the greater kept.
template <int kOn, std::size_t... kByte>
[[gnu::always_inline]] inline void FoldPixelsOn(TKeyBytes& least, TKeyBytes& greatest, std::index_sequence<kByte...>)
{
    constexpr int kKeyBytes = sizeof(TKeyBytes);
    const TKeyBytes otherLeast = __builtin_shufflevector(least, least, int(kByte + 4 * kOn) % kKeyBytes...);
    const TKeyBytes otherGreatest = __builtin_shufflevector(greatest, greatest, int(kByte + 4 * kOn) % kKeyBytes...);
    least = otherLeast < least ? otherLeast : least;
    greatest = otherGreatest > greatest ? otherGreatest : greatest;
}

// The largest range of a channel over the pixels that take part (0 when
// none does), byte by byte over the keys.
int Spread(const TPixelKeys& k)
{
    // Hidden pixels count as white for the least and black for the
    // greatest, so that they change neither.
    TKeyBytes low[2], high[2];
    for (int h = 0; h < 2; ++h) {
        low[h] = TKeyBytes(k.Hidden[h] ? TInts{} + 0xFFFFFF : k.Key[h]);
        high[h] = TKeyBytes(k.Hidden[h] ? TInts{} : k.Key[h]);
    }
    TKeyBytes least = low[0] < low[1] ? low[0] : low[1];
    TKeyBytes greatest = high[0] > high[1] ? high[0] : high[1];
    // Against the pixels 4, 2 and 1 on: pixel 0 ends with the least and
    // the greatest of all.
    constexpr auto kBytes = std::make_index_sequence<sizeof(TKeyBytes)>();
    FoldPixelsOn<4>(least, greatest, kBytes);
    FoldPixelsOn<2>(least, greatest, kBytes);
    FoldPixelsOn<1>(least, greatest, kBytes);
    int spread = 0;
    for (int c = 0; c < 3; ++c) spread = std::max(spread, int(greatest[c]) - int(least[c]));
    return spread;
}

// The distinct colours of the pixels that take part, in the order they
// first appear, and where each pixel's colour is.
TBlock DistinctColours(const TPixelKeys& k, const std::uint8_t* pixels, TPointOf& pointOf)
{
    TBlock block;
    const TInts* key = k.Key;
    alignas(32) int keys[kPixels];
    std::memcpy(keys, key, sizeof keys);
    const TInts lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const bool flat = k.Flat, transparent = k.AnyHidden;
    if (flat) { // the most common block: one colour throughout
        block.R[0] = pixels[0], block.G[0] = pixels[1], block.B[0] = pixels[2], block.W[0] = kPixels;
        block.Points = 1;
        block.Used = kPixels;
        pointOf.fill(0);
        return block;
    }
    // Each pixel's first pixel of its colour.
    TInts first[2] = {lane, lane + kLanes};
    for (int j = kPixels - 1; j >= 0; --j)
        for (int h = 0; h < 2; ++h) first[h] = key[h] == keys[j] ? j : first[h];
    for (int i = 0; i < kPixels; ++i) {
        if (keys[i] >> 24) {
            pointOf[std::size_t(i)] = kNoPoint;
            continue;
        }
        const int f = first[i / kLanes][i % kLanes];
        if (f == i) {
            const int at = block.Points++;
            block.R[at] = float(keys[i] & 0xFF), block.G[at] = float((keys[i] >> 8) & 0xFF);
            block.B[at] = float(keys[i] >> 16);
            pointOf[std::size_t(i)] = std::uint8_t(at);
        } else {
            pointOf[std::size_t(i)] = pointOf[std::size_t(f)];
        }
        block.W[pointOf[std::size_t(i)]] += 1.0f;
        ++block.Used;
    }
    block.Transparent = transparent;
    return block;
}

// ---- Evaluating end points -----------------------------------------------

// A candidate: two end points, the rule they are read with, and the
// indices and error they give.
struct TFit {
    TQuantColor C0, C1;
    bool ThreeColour = false;
    float Error = 1e30f;
    std::array<std::uint8_t, kPixels> Indices{};
};

// One channel of the palette as the hardware shows it (StandardBlockColors),
// from the channel's two expanded end point values.
[[gnu::always_inline]] inline void ChannelPalette(int x, int y, bool threeColour, float* values)
{
    values[0] = float(x);
    values[1] = float(y);
    values[2] = float(threeColour ? Half(x, y) : Third(x, y));
    values[3] = float(Third(y, x));
}

// A level of channel `channel` (0 R, 1 G, 2 B) as its 8-bit value.
[[gnu::always_inline]] inline int ExpandLevel(int level, int channel) { return channel == 1 ? Expand6(level) : Expand5(level); }

// The level of channel `channel` of `c`.
[[gnu::always_inline]] inline int& Level(TQuantColor& c, int channel) { return channel == 0 ? c.R : channel == 1 ? c.G : c.B; }
[[gnu::always_inline]] inline int Level(const TQuantColor& c, int channel) { return channel == 0 ? c.R : channel == 1 ? c.G : c.B; }

// Channel `channel` of the palette of `fit`.
[[gnu::always_inline]] inline void FitChannelPalette(const TFit& fit, int channel, float* values)
{
    ChannelPalette(ExpandLevel(Level(fit.C0, channel), channel), ExpandLevel(Level(fit.C1, channel), channel),
                   fit.ThreeColour, values);
}

// The two levels of channel `channel` whose values lie either side of `x`
// (one twice at the ends of the range).
void BracketLevels(float x, int channel, int* levels)
{
    const int bits = channel == 1 ? 6 : 5, max = (1 << bits) - 1;
    const int nearest = NearestLevel(x, bits);
    const int other = std::clamp(float(ExpandLevel(nearest, channel)) > x ? nearest - 1 : nearest + 1, 0, max);
    levels[0] = std::min(nearest, other);
    levels[1] = std::max(nearest, other);
}

// The palette of `fit`, by entry and channel.
void FitPalette(const TFit& fit, float palette[4][3])
{
    for (int c = 0; c < 3; ++c) {
        float values[4];
        FitChannelPalette(fit, c, values);
        for (int k = 0; k < 4; ++k) palette[k][c] = values[k];
    }
}

// Each colour takes the nearest of the palette's usable entries (the first
// on a tie); the error is the sum of squared channel differences by weight,
// exact in floats (integers below 2^24), summed in a fixed order. The
// functions templated on kHalves look at the first kHalves * 8 lanes of the
// block: one half holds up to eight distinct colours.
template <int kHalves, int kEntries>
void EvaluateOf(const TBlock& block, TFit& fit)
{
    float palette[4][3];
    FitPalette(fit, palette);
    TFloats best[2] = {};
    for (int half = 0; half < kHalves; ++half) {
        TFloats r, g, b, w;
        LoadHalf(block.R, half, r), LoadHalf(block.G, half, g), LoadHalf(block.B, half, b), LoadHalf(block.W, half, w);
        best[half] = TFloats{} + 1e30f;
        TInts index = TInts{} + kTransparentIndex;
        for (int k = 0; k < kEntries; ++k) {
            const TFloats dr = r - palette[k][0], dg = g - palette[k][1], db = b - palette[k][2];
            const TFloats d = dr * dr + dg * dg + db * db;
            const TInts closer = d < best[half];
            best[half] = closer ? d : best[half];
            index = closer ? TInts{} + k : index;
        }
        index = w > 0.0f ? index : TInts{} + kTransparentIndex;
        best[half] *= w;
        const TIndexBytes bytes = __builtin_convertvector(index, TIndexBytes);
        std::memcpy(fit.Indices.data() + half * kLanes, &bytes, sizeof bytes);
    }
    fit.Error = Sum(best[0] + best[1]);
}

template <int kHalves>
void Evaluate(const TBlock& block, TFit& fit)
{
    if (fit.ThreeColour)
        EvaluateOf<kHalves, 3>(block, fit);
    else
        EvaluateOf<kHalves, 4>(block, fit);
}

// ---- Least squares ---------------------------------------------------------

// End points a (index 0) and b (index 1) that minimise sum |w a + (1-w) b
// - x|^2 for per-pixel weights w, from the sums of the 2x2 normal
// equations. False when the system is singular (all w equal).
struct TNormalSums {
    float AA = 0, BB = 0, AB = 0;
    float AX[3] = {0, 0, 0}, BX[3] = {0, 0, 0};
};

bool SolveEndPoints(const TNormalSums& s, float* a, float* b)
{
    const float det = s.AA * s.BB - s.AB * s.AB;
    if (det <= 1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < 3; ++c) {
        a[c] = std::clamp((s.AX[c] * s.BB - s.BX[c] * s.AB) * inv, 0.0f, 255.0f);
        b[c] = std::clamp((s.BX[c] * s.AA - s.AX[c] * s.AB) * inv, 0.0f, 255.0f);
    }
    return true;
}

// The weight of end point 0 in each palette entry.
constexpr float kFourColourWeights[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
constexpr float kThreeColourWeights[4] = {1.0f, 0.0f, 0.5f, 0.0f};

// The best 565 end points for the indices of `fit`, channel by channel:
// with the indices fixed, a channel's error is sum_k n_k v_k^2 - 2 v_k S_k
// (plus a constant) over palette entries k holding n_k pixels whose values
// sum to S_k, and each channel's pair is chosen alone. The candidates are
// the two levels on either side of each least-squares end point.
template <int kHalves>
void FitToIndices(const TBlock& block, const TFit& fit, TQuantColor& c0, TQuantColor& c1)
{
    // The pixels and their channel totals per palette entry, by weight
    // (unused pixels have weight 0): per lane first, then each summed.
    // Sums of integers in floats, exact in any order.
    TFloats lanes[16] = {}; // count of entry k at k; total of entry k, channel c at 4 + 3 k + c
    for (int h = 0; h < kHalves; ++h) {
        TFloats x[3], w;
        LoadHalf(block.R, h, x[0]), LoadHalf(block.G, h, x[1]), LoadHalf(block.B, h, x[2]), LoadHalf(block.W, h, w);
        TIndexBytes bytes;
        std::memcpy(&bytes, fit.Indices.data() + h * kLanes, sizeof bytes);
        const TInts index = __builtin_convertvector(bytes, TInts);
        for (int k = 0; k < 4; ++k) {
            const TFloats weight = index == k ? w : TFloats{};
            lanes[k] += weight;
            for (int c = 0; c < 3; ++c) lanes[4 + 3 * k + c] += weight * x[c];
        }
    }
    float summed[16];
    SumEach(lanes, summed);
    SumEach(lanes + kLanes, summed + kLanes);
    int count[4], total[4][3];
    for (int k = 0; k < 4; ++k) {
        count[k] = int(summed[k]);
        for (int c = 0; c < 3; ++c) total[k][c] = int(summed[4 + 3 * k + c]);
    }
    const float* weights = fit.ThreeColour ? kThreeColourWeights : kFourColourWeights;
    TNormalSums sums;
    for (int k = 0; k < 4; ++k) {
        const float w = weights[k], v = 1.0f - w, n = float(count[k]);
        sums.AA += n * w * w, sums.BB += n * v * v, sums.AB += n * w * v;
        for (int c = 0; c < 3; ++c) sums.AX[c] += w * float(total[k][c]), sums.BX[c] += v * float(total[k][c]);
    }
    float a[3], b[3];
    if (!SolveEndPoints(sums, a, b)) return;
    const float ends[2][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    for (int c = 0; c < 3; ++c) {
        // Each end point's two candidate levels (the same one twice at the
        // ends of the range: the first wins the tie), their values, and the
        // error share of the entry that is that end point alone.
        int levels[2][2], values[2][2], own[2][2];
        for (int end = 0; end < 2; ++end) {
            BracketLevels(ends[end][c], c, levels[end]);
            for (int at = 0; at < 2; ++at) {
                const int v = ExpandLevel(levels[end][at], c);
                values[end][at] = v;
                own[end][at] = count[end] * v * v - 2 * v * total[end][c];
            }
        }
        int best = std::numeric_limits<int>::max();
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q) {
                const int v0 = values[0][p], v1 = values[1][q];
                const int v2 = fit.ThreeColour ? Half(v0, v1) : Third(v0, v1), v3 = Third(v1, v0);
                const int error = own[0][p] + own[1][q] + count[2] * v2 * v2 - 2 * v2 * total[2][c] +
                                  count[3] * v3 * v3 - 2 * v3 * total[3][c];
                if (error < best) best = error, Level(c0, c) = levels[0][p], Level(c1, c) = levels[1][q];
            }
    }
}

// Steps of one level on one channel of one end point while any step lowers
// the error (the first best step in the order end, channel, step). A step
// changes one channel of the palette, and not the other end point's entry,
// so the squared distances of the other two channels, and the whole
// distance to that entry, are kept and only the rest worked out. The
// number of palette entries is a template argument, so that the loops over
// them unroll and the distances stay in registers (twice as fast).
template <int kHalves, int kEntries>
void StepSearchOf(const TBlock& block, TFit& fit)
{
    TFloats x[3][kHalves], w[kHalves];
    for (int h = 0; h < kHalves; ++h) {
        LoadHalf(block.R, h, x[0][h]), LoadHalf(block.G, h, x[1][h]), LoadHalf(block.B, h, x[2][h]);
        LoadHalf(block.W, h, w[h]);
    }
    bool stepped = false;
    for (int round = 0; round < kStepRounds && fit.Error > 0; ++round) {
        TFloats own[3][kEntries][kHalves];
        for (int c = 0; c < 3; ++c) {
            float v[4];
            FitChannelPalette(fit, c, v);
            for (int k = 0; k < kEntries; ++k)
                for (int h = 0; h < kHalves; ++h) own[c][k][h] = (x[c][h] - v[k]) * (x[c][h] - v[k]);
        }
        TFloats kept[3][kEntries][kHalves], whole[kEntries][kHalves];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < kEntries; ++k)
                for (int h = 0; h < kHalves; ++h) kept[c][k][h] = own[(c + 1) % 3][k][h] + own[(c + 2) % 3][k][h];
        for (int k = 0; k < kEntries; ++k)
            for (int h = 0; h < kHalves; ++h) whole[k][h] = kept[0][k][h] + own[0][k][h];
        float bestError = fit.Error;
        int bestEnd = -1, bestChannel = 0, bestStep = 0;
        for (int end = 0; end < 2; ++end)
            for (int c = 0; c < 3; ++c)
                for (const int step : {-1, 1}) {
                    int levels[2] = {Level(fit.C0, c), Level(fit.C1, c)};
                    levels[end] += step;
                    if (levels[end] < 0 || levels[end] > (c == 1 ? 63 : 31)) continue;
                    float v[4];
                    ChannelPalette(ExpandLevel(levels[0], c), ExpandLevel(levels[1], c), fit.ThreeColour, v);
                    // The other end point's entry stays as it is.
                    const int still = 1 - end;
                    TFloats sum = TFloats{};
                    for (int h = 0; h < kHalves; ++h) {
                        TFloats nearest = whole[still][h];
                        for (int k = 0; k < kEntries; ++k) {
                            if (k == still) continue;
                            const TFloats e = kept[c][k][h] + (x[c][h] - v[k]) * (x[c][h] - v[k]);
                            nearest = e < nearest ? e : nearest;
                        }
                        sum += nearest * w[h];
                    }
                    const float error = Sum(sum);
                    if (error < bestError) bestError = error, bestEnd = end, bestChannel = c, bestStep = step;
                }
        if (bestEnd < 0) break;
        Level(bestEnd == 0 ? fit.C0 : fit.C1, bestChannel) += bestStep;
        fit.Error = bestError;
        stepped = true;
    }
    // A step's error is exact (sums of integers in floats, as Evaluate's),
    // so the indices are worked out once, for the last step taken.
    if (stepped) Evaluate<kHalves>(block, fit);
}
template <int kHalves>
void StepSearch(const TBlock& block, TFit& fit)
{
    if (fit.ThreeColour) StepSearchOf<kHalves, 3>(block, fit);
    else StepSearchOf<kHalves, 4>(block, fit);
}

// Rounded end points made better against the real decode: with `refit`,
// the best end points for the indices they give, then new indices, while
// the error falls; then steps of one unit on one channel of one end point
// while any step lowers the error, unless the error is already below
// kSmallError a pixel (measured on the benchmark's photographs: there the
// steps took a tenth of the error, 0.04 dB on the smoothest picture).
template <int kHalves>
void Refine(const TBlock& block, TFit& fit, bool refit)
{
    for (int round = 0; refit && round < kRefitRounds && fit.Error > 0; ++round) {
        TFit next = fit;
        FitToIndices<kHalves>(block, fit, next.C0, next.C1);
        if (next.C0 == fit.C0 && next.C1 == fit.C1) break;
        Evaluate<kHalves>(block, next);
        if (next.Error >= fit.Error) break;
        fit = next;
    }
    if (fit.Error >= kSmallError * float(block.Used)) StepSearch<kHalves>(block, fit);
}

// ---- Cluster fit ---------------------------------------------------------

// The used pixels sorted along the block's principal axis, as prefix sums.
struct TOrdered {
    int Count = 0;
    // Prefix[c][m]: channel c summed over the first m pixels; slots past
    // Count hold the total, so that 8-lane loads past the end stay inside.
    alignas(32) float Prefix[3][kPixels + 1 + kLanes] = {};
    // The projections on the axis, in order.
    float Key[kPixels] = {};
};

// The principal axis of the used pixels' colours, by power iteration on
// their covariance, started from the largest channel spread.
template <int kHalves>
void PrincipalAxis(const TBlock& block, float* axis)
{
    TFloats sums[3] = {}; // w r, w g, w b
    TFloats r[2], g[2], b[2], w[2];
    for (int h = 0; h < kHalves; ++h) {
        LoadHalf(block.R, h, r[h]), LoadHalf(block.G, h, g[h]), LoadHalf(block.B, h, b[h]), LoadHalf(block.W, h, w[h]);
        sums[0] += w[h] * r[h], sums[1] += w[h] * g[h], sums[2] += w[h] * b[h];
    }
    const float used = float(block.Used);
    const float mean[3] = {Sum(sums[0]) / used, Sum(sums[1]) / used, Sum(sums[2]) / used};
    TFloats products[6] = {}; // rr rg rb gg gb bb
    for (int h = 0; h < kHalves; ++h) {
        const TFloats dr = r[h] - mean[0], dg = g[h] - mean[1], db = b[h] - mean[2];
        const TFloats wr = w[h] * dr, wg = w[h] * dg;
        products[0] += wr * dr, products[1] += wr * dg, products[2] += wr * db;
        products[3] += wg * dg, products[4] += wg * db, products[5] += w[h] * db * db;
    }
    float c[6];
    for (int k = 0; k < 6; ++k) c[k] = Sum(products[k]);
    // Four steps with the covariance squared do the work of eight with it.
    const float cov[6] = {c[0] * c[0] + c[1] * c[1] + c[2] * c[2], c[0] * c[1] + c[1] * c[3] + c[2] * c[4],
                          c[0] * c[2] + c[1] * c[4] + c[2] * c[5], c[1] * c[1] + c[3] * c[3] + c[4] * c[4],
                          c[1] * c[2] + c[3] * c[4] + c[4] * c[5], c[2] * c[2] + c[4] * c[4] + c[5] * c[5]};
    float v[3] = {c[0], c[3], c[5]};
    for (int iteration = 0; iteration < 4; ++iteration) {
        const float x = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const float y = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const float z = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        const float largest = std::max({std::abs(x), std::abs(y), std::abs(z)});
        if (largest <= 0) break;
        const float scale = 1.0f / largest;
        v[0] = x * scale, v[1] = y * scale, v[2] = z * scale;
    }
    std::copy(v, v + 3, axis);
}

TOrdered OrderAlongAxis(const TBlock& block)
{
    float axis[3];
    PrincipalAxis<2>(block, axis);

    // Each pixel's place along the axis: the pixels projected before it,
    // and those level with it that come earlier in the block, so that equal
    // projections keep block order. Pixels that take no part go last.
    constexpr float kLast = 1e30f;
    float key[kPixels];
    for (int i = 0; i < kPixels; ++i)
        key[i] = block.W[i] > 0 ? block.R[i] * axis[0] + block.G[i] * axis[1] + block.B[i] * axis[2] : kLast;
    TFloats keys[2];
    std::memcpy(keys, key, sizeof keys);
    const TInts lane = {0, 1, 2, 3, 4, 5, 6, 7};
    TInts rank[2] = {TInts{}, TInts{}};
    for (int j = 0; j < kPixels; ++j)
        for (int h = 0; h < 2; ++h) rank[h] -= (key[j] < keys[h]) | ((key[j] == keys[h]) & (j < lane + h * kLanes));
    int order[kPixels];
    TOrdered ordered;
    for (int i = 0; i < kPixels; ++i) {
        const int at = rank[i / kLanes][i % kLanes];
        order[at] = i;
        ordered.Key[at] = key[i];
    }
    const int count = block.Used;
    ordered.Count = count;
    for (int m = 1; m <= kPixels + kLanes; ++m) {
        const int i = order[std::min(m, count) - 1];
        const bool inside = m <= count;
        ordered.Prefix[0][m] = ordered.Prefix[0][m - 1] + (inside ? block.R[i] : 0);
        ordered.Prefix[1][m] = ordered.Prefix[1][m - 1] + (inside ? block.G[i] : 0);
        ordered.Prefix[2][m] = ordered.Prefix[2][m - 1] + (inside ? block.B[i] : 0);
    }
    return ordered;
}

// Splits of the ordered pixels into consecutive groups for palette entries
// 0, 2, 3, 1 (four colours: weights 1, 2/3, 1/3, 0) or 0, 2, 1 (three
// colours: 1, 1/2, 0). With group boundaries i <= j <= k and prefix sums P,
// scaled by 9 (four colours) the normal sums are AA = 9 n0 + 4 n1 + n2,
// BB = 9 n3 + 4 n2 + n1, AB = 2 (n1 + n2), and 3 AX = P[i] + P[j] + P[k] =
// S, 3 BX = 3 P[n] - S = U; the end points are 3 (S BB - U AB) / D and
// 3 (U AA - S AB) / D with D = AA BB - AB^2. Three colours, scaled by 4:
// AA = 4 n0 + n1, BB = 4 n2 + n1, AB = n1, S = P[i] + P[j], U = 2 P[n] - S,
// factor 2.
struct TSplit {
    float AA, BB, AB, Scale;
    int I, J, K;

    TSplit(int n, int i, int j, int k, bool threeColour) : I(i), J(j), K(k)
    {
        if (threeColour) {
            AA = float(4 * i + (j - i)), BB = float(4 * (n - j) + (j - i)), AB = float(j - i), Scale = 2;
        } else {
            AA = float(9 * i + 4 * (j - i) + (k - j)), BB = float(9 * (n - k) + 4 * (k - j) + (j - i));
            AB = float(2 * (k - i)), Scale = 3;
        }
    }
    float Det() const { return AA * BB - AB * AB; }
    float S(const TOrdered& o, int c) const
    {
        return o.Prefix[c][I] + o.Prefix[c][J] + (Scale == 2 ? 0 : o.Prefix[c][K]);
    }
    // Unclamped end points of channel c.
    void EndPoints(const TOrdered& o, int c, float& a, float& b) const
    {
        const float s = S(o, c), u = Scale * o.Prefix[c][o.Count] - s, f = Scale / Det();
        a = (s * BB - u * AB) * f;
        b = (u * AA - s * AB) * f;
    }
};

// Eight splits that differ only in their last boundary m (k, or j for three
// colours): their scaled normal sums and, per channel, S = base + P[m].
struct TSplitLanes {
    TFloats AA, BB, AB, S[3];
};

// A split's group boundaries, I <= J <= M; three colours use I and M
// (their j is M, their k is n).
struct TBoundaries {
    int I = 0, J = 0, M = 0;

    TSplit Split(int n, bool threeColour) const
    {
        return threeColour ? TSplit(n, I, M, n, true) : TSplit(n, I, J, M, false);
    }
};

// Where a range fit along the axis puts the boundaries: the projections'
// range cut at the midpoints between palette entries.
TBoundaries RangeFitSplit(const TOrdered& o, bool threeColour)
{
    const int n = o.Count;
    const float low = o.Key[0], range = o.Key[n - 1] - o.Key[0];
    const auto below = [&](float f) { return int(std::lower_bound(o.Key, o.Key + n, low + range * f) - o.Key); };
    if (threeColour) return {below(0.25f), 0, below(0.75f)};
    return {below(1.0f / 6), below(0.5f), below(5.0f / 6)};
}

// Per lane the best split so far: its quotient q / d and its code.
struct TLaneBest {
    TFloats Q = TFloats{} - 1e30f, D = TFloats{} + 1.0f, Code = TFloats{};

    // The best over all lanes; on equal quotients the first split in the
    // order (i, j, k).
    TBoundaries Best(bool threeColour) const
    {
        int best = 0;
        for (int l = 1; l < kLanes; ++l) {
            const float mine = Q[l] * D[best], theirs = Q[best] * D[l];
            if (mine > theirs || (mine == theirs && Code[l] < Code[best])) best = l;
        }
        const int code = int(Code[best]);
        return {code >> 10, threeColour ? 0 : (code >> 5) & 31, code & 31};
    }
};

// The window around `centre`: I and J within kSplitRadius of the centre's,
// M over the eight places from kLanes / 2 - 1 before the centre's.
int WindowStart(int centre) { return centre - kLanes / 2 + 1; }

bool OnWindowEdge(const TBoundaries& b, const TBoundaries& centre, bool threeColour)
{
    return std::abs(b.I - centre.I) == kSplitRadius || (!threeColour && std::abs(b.J - centre.J) == kSplitRadius) ||
           b.M == WindowStart(centre.M) || b.M == WindowStart(centre.M) + kLanes - 1;
}

// Scores the splits of the window around `centre` into `best`, where
// score(lanes, det, q, d) gives per lane a quotient q / d (d > 0), compared
// by cross-multiplying. AA, BB, AB and S are linear in m, so the eight
// splits of the last boundary are scored at once.
template <typename TScore>
void SearchWindow(const TOrdered& o, bool threeColour, const TBoundaries& centre, TScore& score, TLaneBest& best)
{
    const int n = o.Count;
    const TFloats lane = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = std::max(0, centre.I - kSplitRadius); i <= std::min(n, centre.I + kSplitRadius); ++i)
        for (int j = threeColour ? i : std::max(i, centre.J - kSplitRadius);
             j <= (threeColour ? i : std::min(n, centre.J + kSplitRadius)); ++j) {
            // Four colours: m = k from j; three colours: m = j from i.
            const int m0 = std::max(threeColour ? i : j, WindowStart(centre.M));
            if (m0 > n) continue;
            const float a0 = threeColour ? float(3 * i) : float(5 * i + 3 * j);
            const float b0 = threeColour ? float(4 * n - i) : float(9 * n - 3 * j - i);
            const float bm = threeColour ? -3.0f : -5.0f;
            const float c0 = threeColour ? float(-i) : float(-2 * i);
            const float cm = threeColour ? 1.0f : 2.0f;
            float base[3];
            for (int c = 0; c < 3; ++c) base[c] = o.Prefix[c][i] + (threeColour ? 0.0f : o.Prefix[c][j]);
            const TFloats m = lane + float(m0);
            TFloats r, g, b;
            std::memcpy(&r, &o.Prefix[0][m0], sizeof r);
            std::memcpy(&g, &o.Prefix[1][m0], sizeof g);
            std::memcpy(&b, &o.Prefix[2][m0], sizeof b);
            const TSplitLanes split{a0 + m, b0 + bm * m, c0 + cm * m, {base[0] + r, base[1] + g, base[2] + b}};
            const TFloats det = split.AA * split.BB - split.AB * split.AB;
            TFloats q, d;
            score(split, det, q, d);
            const auto better = (m <= float(n)) & (det > 0.0f) & (q * best.D > best.Q * d);
            best.Q = better ? q : best.Q;
            best.D = better ? d : best.D;
            best.Code = better ? float((i * 32 + j) * 32) + m : best.Code;
        }
}

// The split whose score is largest near the range fit's: the window around
// it, and, when the best lies on that window's edge, the window around the
// best.
template <typename TScore>
TSplit BestSplit(const TOrdered& o, bool threeColour, TScore score)
{
    TLaneBest lanes;
    const TBoundaries centre = RangeFitSplit(o, threeColour);
    SearchWindow(o, threeColour, centre, score, lanes);
    TBoundaries found = lanes.Best(threeColour);
    if (OnWindowEdge(found, centre, threeColour)) {
        SearchWindow(o, threeColour, found, score, lanes);
        found = lanes.Best(threeColour);
    }
    return found.Split(o.Count, threeColour);
}

// The split with the least error for end points that may leave [0, 255]:
// the largest sum_c (S_c^2 BB - 2 S_c U_c AB + U_c^2 AA) / D, since that
// error is sum |x|^2 minus this quotient. With U = T - S (T the scaled
// total) the sum is X sum S_c^2 - 2 Y sum S_c T_c + AA sum T_c^2, where
// X = AA + BB + 2 AB and Y = AA + AB.
TSplit BestFreeSplit(const TOrdered& o, bool threeColour)
{
    const int n = o.Count;
    const float scale = threeColour ? 2.0f : 3.0f;
    const float total[3] = {scale * o.Prefix[0][n], scale * o.Prefix[1][n], scale * o.Prefix[2][n]};
    const float totalSquares = total[0] * total[0] + total[1] * total[1] + total[2] * total[2];
    return BestSplit(o, threeColour, [&](const TSplitLanes& s, TFloats det, TFloats& q, TFloats& d) {
        TFloats squares = TFloats{}, cross = TFloats{};
        for (int c = 0; c < 3; ++c) {
            squares += s.S[c] * s.S[c];
            cross += s.S[c] * total[c];
        }
        q = (s.AA + s.BB + 2.0f * s.AB) * squares - 2.0f * (s.AA + s.AB) * cross + s.AA * totalSquares;
        d = det;
    });
}

// The split with the least error once its end points are clamped to
// [0, 255]: a^2 AA + b^2 BB + 2 a b AB - 2 a AX - 2 b BX per channel (less
// the constant sum |x|^2), with the normal sums unscaled; the quotient is
// minus that error over 1.
TSplit BestClampedSplit(const TOrdered& o, bool threeColour)
{
    const int n = o.Count;
    const float scale = threeColour ? 2.0f : 3.0f, unscale = 1.0f / (scale * scale);
    return BestSplit(o, threeColour, [&](const TSplitLanes& s, TFloats det, TFloats& q, TFloats& d) {
        const TFloats f = scale / det;
        const TFloats aa = s.AA * unscale, bb = s.BB * unscale, ab = s.AB * unscale;
        TFloats error = TFloats{};
        for (int c = 0; c < 3; ++c) {
            const TFloats u = scale * o.Prefix[c][n] - s.S[c];
            TFloats a = (s.S[c] * s.BB - u * s.AB) * f, b = (u * s.AA - s.S[c] * s.AB) * f;
            a = a < 0.0f ? 0.0f : a > 255.0f ? 255.0f : a;
            b = b < 0.0f ? 0.0f : b > 255.0f ? 255.0f : b;
            const TFloats ax = s.S[c] / scale, bx = o.Prefix[c][n] - ax;
            error += a * a * aa + b * b * bb + 2.0f * a * b * ab - 2.0f * a * ax - 2.0f * b * bx;
        }
        q = -error;
        d = TFloats{} + 1.0f;
    });
}

// Cluster fit: float end points of the best split. The free optimum is
// the clamped one too when its end points lie in [0, 255] (clamping only
// adds error); otherwise the clamped errors are searched.
void ClusterFit(const TOrdered& o, bool threeColour, float* a, float* b)
{
    constexpr float kSlack = 8.0f;
    TSplit split = BestFreeSplit(o, threeColour);
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
        split.EndPoints(o, c, a[c], b[c]);
        inside = inside && std::min(a[c], b[c]) >= -kSlack && std::max(a[c], b[c]) <= 255 + kSlack;
    }
    if (!inside) {
        split = BestClampedSplit(o, threeColour);
        for (int c = 0; c < 3; ++c) split.EndPoints(o, c, a[c], b[c]);
    }
    for (int c = 0; c < 3; ++c) a[c] = std::clamp(a[c], 0.0f, 255.0f), b[c] = std::clamp(b[c], 0.0f, 255.0f);
}

// The pair for a block of one colour (its first lane), read through
// palette entry 2. No entry of the pair comes closer than entry 2: each is
// what entry 2 of some other pair shows.
TFit FlatFit(const TBlock& colours, bool threeColour)
{
    const TSingleTable& t5 = SingleTable(5, !threeColour);
    const TSingleTable& t6 = SingleTable(6, !threeColour);
    const TSingleMatch& r = t5[std::size_t(colours.R[0])];
    const TSingleMatch& g = t6[std::size_t(colours.G[0])];
    const TSingleMatch& b = t5[std::size_t(colours.B[0])];
    TFit fit;
    fit.ThreeColour = threeColour;
    fit.C0 = {r.E0, g.E0, b.E0};
    fit.C1 = {r.E1, g.E1, b.E1};
    fit.Error = colours.W[0] * float(r.Error * r.Error + g.Error * g.Error + b.Error * b.Error);
    fit.Indices[0] = 2;
    return fit;
}

// ---- Two colours -------------------------------------------------------------
//
// Each of two colours a and b shows as one palette entry, the same or two
// different ones, and once the entries are chosen each channel's end points
// can be chosen alone: on different entries, those that put a and b
// exactly on their entries, rounded down or up to levels; on one entry, the
// value nearest to their weighted mean that the entry can show. The best of
// every choice of entries (up to swapping the end points, which mirrors the
// palette) is the best pair. Of the choices, only those that won for some
// blocks of the benchmark's pictures are tried (leaving the others out
// cost 0.1% of the error of their two-colour blocks): both colours on
// entry 2 (58% of those blocks, and 8% in the three-colour rule), one on
// an end point and the other a third away (30%), both on thirds (2%), and
// both on end points (for colours that 565 holds exactly).

// For each 8-bit value, the highest level of `Bits` bits whose expansion
// is not above it.
template <int Bits>
constexpr std::array<std::uint8_t, 256> kLevelBelow = [] {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0, level = 0; v < 256; ++v) {
        while (level + 1 < (1 << Bits) && (Bits == 5 ? Expand5(level + 1) : Expand6(level + 1)) <= v) ++level;
        table[std::size_t(v)] = std::uint8_t(level);
    }
    return table;
}();

// The levels of channel `channel` either side of the value `x` (x rounded
// down): two neighbours, or the end level twice outside the range.
std::array<int, 2> LevelsAround(int x, int channel)
{
    const int max = channel == 1 ? 63 : 31;
    if (x < 0) return {0, 0};
    if (x > 255) return {max, max};
    const int below = channel == 1 ? kLevelBelow<6>[std::size_t(x)] : kLevelBelow<5>[std::size_t(x)];
    return {below, std::min(below + 1, max)};
}

// Where a two-colour choice puts a and b: their entries, and the end point
// values that put them there exactly, as A a + B b.
struct TTwoEntries {
    int EntryA, EntryB;
    int A0, B0, A1, B1;
};
constexpr TTwoEntries kTwoEntries[] = {{0, 2, 1, 0, -2, 3}, {2, 0, 0, 1, 3, -2}, {2, 3, 2, -1, -1, 2}, {0, 1, 1, 0, 0, 1}};

// The least error of one channel with a and b on their entries, and the
// levels that give it (four-colour rule: entry k shows (w x + (3 - w) y +
// 1) / 3 of the end point values x and y, with w = 3, 0, 2, 1).
int TwoEntryChannel(const TTwoEntries& t, int a, int b, int na, int nb, int channel, int* levels)
{
    static constexpr int kWeight[4] = {3, 0, 2, 1};
    const int wa = kWeight[t.EntryA], wb = kWeight[t.EntryB];
    const std::array<int, 2> l0s = LevelsAround(t.A0 * a + t.B0 * b, channel);
    const std::array<int, 2> l1s = LevelsAround(t.A1 * a + t.B1 * b, channel);
    int least = std::numeric_limits<int>::max();
    for (const int l0 : l0s)
        for (const int l1 : l1s) {
            const int x = ExpandLevel(l0, channel), y = ExpandLevel(l1, channel);
            const int da = (wa * x + (3 - wa) * y + 1) / 3 - a, db = (wb * x + (3 - wb) * y + 1) / 3 - b;
            const int error = na * da * da + nb * db * db;
            if (error < least) least = error, levels[0] = l0, levels[1] = l1;
        }
    return least;
}

// The least error of one channel with both colours on entry 2, through
// the flat tables' pairs, and the levels that give it.
int OneEntryChannel(int a, int b, int na, int nb, int channel, bool threeColour, int* levels)
{
    const int mean = (na * a + nb * b) / (na + nb);
    const TSingleTable& table = SingleTable(channel == 1 ? 6 : 5, !threeColour);
    int least = std::numeric_limits<int>::max();
    for (const int target : {mean, std::min(mean + 1, 255)}) {
        const TSingleMatch& m = table[std::size_t(target)];
        const int x = ExpandLevel(m.E0, channel), y = ExpandLevel(m.E1, channel);
        const int shown = threeColour ? Half(x, y) : Third(x, y);
        const int error = na * (shown - a) * (shown - a) + nb * (shown - b) * (shown - b);
        if (error < least) least = error, levels[0] = m.E0, levels[1] = m.E1;
    }
    return least;
}

// The best pair for a block of two colours (its first two lanes) under one
// rule, each colour on the entry its choice gives it.
TFit TwoColourFit(const TBlock& colours, bool threeColour)
{
    const int na = int(colours.W[0]), nb = int(colours.W[1]);
    const int a[3] = {int(colours.R[0]), int(colours.G[0]), int(colours.B[0])};
    const int b[3] = {int(colours.R[1]), int(colours.G[1]), int(colours.B[1])};
    TFit fit;
    fit.ThreeColour = threeColour;
    int bestError = std::numeric_limits<int>::max();
    const auto consider = [&](int entryA, int entryB, const auto& channelError) {
        int levels[3][2], error = 0;
        for (int c = 0; c < 3 && error < bestError; ++c) error += channelError(c, levels[c]);
        if (error >= bestError) return;
        bestError = error;
        fit.C0 = {levels[0][0], levels[1][0], levels[2][0]};
        fit.C1 = {levels[0][1], levels[1][1], levels[2][1]};
        fit.Indices[0] = std::uint8_t(entryA), fit.Indices[1] = std::uint8_t(entryB);
    };
    consider(2, 2, [&](int c, int* levels) { return OneEntryChannel(a[c], b[c], na, nb, c, threeColour, levels); });
    if (!threeColour)
        for (const TTwoEntries& t : kTwoEntries)
            consider(t.EntryA, t.EntryB,
                     [&](int c, int* levels) { return TwoEntryChannel(t, a[c], b[c], na, nb, c, levels); });
    fit.Error = float(bestError);
    return fit;
}

// ---- Writing the block ----------------------------------------------------

// The end point order selects the rule in DXT1 (c0 > c1: four colours), so
// the pair is swapped, and its indices with it, to match the fit's rule.
// A four-colour fit with equal end points has one colour: index 0 in the
// three-colour rule shows it. Each pixel takes the index of its colour's
// lane; a transparent one the transparent index.
void WriteColourBlock(TFit fit, TColourMode mode, const TPointOf& pointOf, std::uint8_t* out)
{
    std::uint16_t w0 = fit.C0.Word(), w1 = fit.C1.Word();
    if (mode == TColourMode::Dxt1) {
        static constexpr std::uint8_t kSwapFour[4] = {1, 0, 3, 2};
        static constexpr std::uint8_t kSwapThree[4] = {1, 0, 2, 3};
        if (!fit.ThreeColour && w0 == w1) {
            for (auto& index : fit.Indices) index = 0;
        } else if (fit.ThreeColour ? w0 > w1 : w0 < w1) {
            std::swap(w0, w1);
            for (auto& index : fit.Indices) index = (fit.ThreeColour ? kSwapThree : kSwapFour)[index];
        }
    }
    StoreU16(out, w0);
    StoreU16(out + 2, w1);
    for (int row = 0; row < kBlockSide; ++row) {
        unsigned bits = 0;
        for (int x = 0; x < kBlockSide; ++x) {
            const std::uint8_t point = pointOf[std::size_t(row * kBlockSide + x)];
            bits |= unsigned(point == kNoPoint ? kTransparentIndex : fit.Indices[point]) << (2 * x);
        }
        out[4 + row] = std::uint8_t(bits);
    }
}

// The fit of one rule, rounded and evaluated: the cluster fit's or the
// outermost pixels', whichever is better.
TFit FitRule(const TBlock& block, const TOrdered& ordered, bool threeColour)
{
    TFit fit;
    fit.ThreeColour = threeColour;
    float a[3], b[3];
    ClusterFit(ordered, threeColour, a, b);
    fit.C0 = Quantize(a);
    fit.C1 = Quantize(b);
    Evaluate<2>(block, fit);
    // The two outermost pixels along the axis as end points: exact where
    // the block holds only colours that 565 can, which the cluster fit's
    // rounded end points may miss when it fits them as interpolated ones.
    TFit outer = fit;
    const int n = ordered.Count;
    for (int c = 0; c < 3; ++c)
        a[c] = ordered.Prefix[c][1], b[c] = ordered.Prefix[c][n] - ordered.Prefix[c][n - 1];
    outer.C0 = Quantize(a);
    outer.C1 = Quantize(b);
    Evaluate<2>(block, outer);
    return outer.Error < fit.Error ? outer : fit;
}

// The end points of the colours that lie furthest apart along the block's
// principal axis, rounded, for one rule.
template <int kHalves>
TFit OuterFit(const TBlock& colours, const float* axis, bool threeColour)
{
    int low = 0, high = 0;
    float lowest = 1e30f, highest = -1e30f;
    for (int i = 0; i < colours.Points; ++i) {
        const float key = colours.R[i] * axis[0] + colours.G[i] * axis[1] + colours.B[i] * axis[2];
        if (key < lowest) lowest = key, low = i;
        if (key > highest) highest = key, high = i;
    }
    const float a[3] = {colours.R[low], colours.G[low], colours.B[low]};
    const float b[3] = {colours.R[high], colours.G[high], colours.B[high]};
    TFit fit;
    fit.ThreeColour = threeColour;
    fit.C0 = Quantize(a);
    fit.C1 = Quantize(b);
    Evaluate<kHalves>(colours, fit);
    return fit;
}

// Refinement costs most of the time, so of DXT1's two rules one whose fit
// starts well behind the other's is dropped before it: the four-colour fit
// when more than kHopeless behind the three-colour start, the three-colour
// fit when more than `threeMargin` behind the refined four-colour one.
template <int kHalves>
TFit RefineBetter(const TBlock& block, TFit four, TFit three, float threeMargin, bool refit)
{
    if (four.Error <= three.Error * kHopeless) Refine<kHalves>(block, four, refit);
    if (three.Error <= four.Error * threeMargin) {
        Refine<kHalves>(block, three, refit);
        if (three.Error < four.Error) return three;
    }
    return four;
}

// Colours far apart: the cluster fit over all 16 pixels, then the steps.
// Its end points already solve least squares for its split, and fitting
// them again to the rounded fit's indices gained nothing (measured on the
// benchmark's pictures: 0.001 dB either way, a tenth of DXT3's time), so
// that is left to the fits from the outermost colours.
TFit FitSpreadBlock(const std::uint8_t* pixels, TColourMode mode)
{
    const TBlock block = ReadBlock(pixels, mode);
    const TOrdered ordered = OrderAlongAxis(block);
    TFit four, three;
    if (!block.Transparent) four = FitRule(block, ordered, false);
    if (mode == TColourMode::Dxt1 && four.Error > 0) three = FitRule(block, ordered, true);
    return RefineBetter<2>(block, four, three, kHopeless, false);
}

// Colours close together, whose error is mostly the rounding to 565, which
// refinement handles: the outermost colours along the principal axis, then
// refinement. The three-colour rule is refined only from a start ahead of
// the refined four-colour fit (measured on the benchmark's photographs: a
// tenth of its wins came from behind).
template <int kHalves>
TFit FitCloseColours(const TBlock& colours, bool tryFour, bool tryThree)
{
    float axis[3];
    PrincipalAxis<kHalves>(colours, axis);
    TFit four, three;
    if (tryFour) four = OuterFit<kHalves>(colours, axis, false);
    if (tryThree && four.Error > 0) three = OuterFit<kHalves>(colours, axis, true);
    return RefineBetter<kHalves>(colours, four, three, 1.0f, true);
}

// The better of the two rules' fits by `fitRule`, where allowed.
template <typename TFitRule>
TFit BetterRule(bool tryFour, bool tryThree, TFitRule fitRule)
{
    TFit best;
    if (tryFour) best = fitRule(false);
    if (tryThree && best.Error > 0) {
        const TFit three = fitRule(true);
        if (three.Error < best.Error) best = three;
    }
    return best;
}

// The effort follows the block: one colour takes a table, two colours an
// exact search, colours close together a start from the outermost ones and
// refinement, and only colours far apart the cluster fit.
void EncodeColour(const std::uint8_t* pixels, TColourMode mode, std::uint8_t* out)
{
    // Colours far apart are told from the pixels before their distinct
    // colours are gathered, which the cluster fit does not use.
    const TPixelKeys keys = ReadKeys(pixels, mode);
    if (!keys.Flat && Spread(keys) > kSmallSpread)
        return WriteColourBlock(FitSpreadBlock(pixels, mode), mode, kEachPixel, out);
    TPointOf pointOf;
    const TBlock colours = DistinctColours(keys, pixels, pointOf);
    if (colours.Points == 0) { // all transparent: equal end points, every index 3
        const std::uint8_t allTransparent[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(out, allTransparent, sizeof allTransparent);
        return;
    }
    // Transparent pixels need the three-colour rule; DXT3 has only four.
    const bool tryFour = !colours.Transparent;
    const bool tryThree = mode == TColourMode::Dxt1;
    TFit best;
    if (colours.Points == 1)
        best = BetterRule(tryFour, tryThree, [&](bool three) { return FlatFit(colours, three); });
    else if (colours.Points == 2)
        best = BetterRule(tryFour, tryThree, [&](bool three) { return TwoColourFit(colours, three); });
    else if (colours.Points <= kLanes)
        best = FitCloseColours<1>(colours, tryFour, tryThree);
    else
        best = FitCloseColours<2>(colours, tryFour, tryThree);
    WriteColourBlock(best, mode, pointOf, out);
}

// Alpha v to the nearest of the 16 levels n * 17: (v + 8) / 17.
void EncodeAlpha(const std::uint8_t* pixels, std::uint8_t* out)
{
    for (int row = 0; row < kBlockSide; ++row) {
        unsigned bits = 0;
        for (int x = 0; x < kBlockSide; ++x)
            bits |= unsigned((pixels[(row * kBlockSide + x) * kPixelBytes + 3] + 8) / 17) << (4 * x);
        StoreU16(out + 2 * row, std::uint16_t(bits));
    }
}

// ---- DXT5 alpha ------------------------------------------------------------
//
// A block of one or two alphas is exact at once. Others get both modes
// fitted (six values only where the block holds 0 or 255) and keep the one
// whose alphas, as graphics hardware reads them back
// (StandardAlphaPalette), have the smaller squared error:
//   eight values (a0 > a1) span the block's alphas from lowest to highest;
//   six values (a0 <= a1) span only the alphas from 1 to 254 and add exact
//   0 and 255, which suits cut-outs with soft edges.
// Each mode starts from the better of its extremes and the least-squares
// end points for the indices the extremes give, then moves an end point
// by one step up or down while that lowers the error, since the
// interpolated values rarely land on the block's alphas from the extremes
// alone.

// The block's 16 alphas, one per lane, as floats holding integers (so
// that squared differences and their sums stay exact).
using TBlockAlphas = float __attribute__((vector_size(16 * sizeof(float))));

struct TAlphaFit {
    int A0 = 0, A1 = 0;
    unsigned Error = ~0u;
};

// The sum of the lanes, in a fixed order: halves added lane by lane, then
// a tree, so that the adds do not wait on one another.
[[gnu::always_inline]] inline float Sum(const TBlockAlphas& v)
{
    return Sum(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
               __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Each pixel's squared distance to the nearest of the eight values, and
// that value's index (the first on a tie).
[[gnu::always_inline]] inline void NearestAlphas(const TBlockAlphas& alphas, int a0, int a1, TBlockAlphas& squared,
                                           TBlockAlphas& chosen)
{
    const std::array<std::uint8_t, 8> values = StandardAlphaPalette(std::uint8_t(a0), std::uint8_t(a1));
    squared = TBlockAlphas{} + 1e9f, chosen = TBlockAlphas{};
    for (int j = 0; j < 8; ++j) {
        const TBlockAlphas d = alphas - float(values[std::size_t(j)]);
        const auto closer = d * d < squared;
        squared = closer ? d * d : squared;
        chosen = closer ? TBlockAlphas{} + float(j) : chosen;
    }
}

// The summed squared error of the end points (a0, a1).
[[gnu::always_inline]] inline unsigned AlphaError(const TBlockAlphas& alphas, int a0, int a1)
{
    TBlockAlphas squared, chosen;
    NearestAlphas(alphas, a0, a1, squared, chosen);
    return unsigned(Sum(squared));
}

// The indices of the end points (a0, a1), pixel i's at bits 3i.
std::uint64_t AlphaIndices(const TBlockAlphas& alphas, int a0, int a1)
{
    TBlockAlphas squared, chosen;
    NearestAlphas(alphas, a0, a1, squared, chosen);
    std::uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= std::uint64_t(chosen[i]) << (3 * i);
    return indices;
}

// The end points, rounded, with the least squared error for the indices
// `chosen`; pixels on the six-value mode's exact 0 and 255 take no part.
// (a0, a1) are left as they are when the system is singular or the result
// breaks the mode's order.
[[gnu::always_inline]] inline void FitAlphasToIndices(const TBlockAlphas& alphas, const TBlockAlphas& chosen,
                                                bool eightValues, int& a0, int& a1)
{
    // The weight of a0 in each index's value: 1, 0, then (8 - j) / 7 or
    // (6 - j) / 5.
    const TBlockAlphas interpolated = eightValues ? (8.0f - chosen) / 7.0f : (6.0f - chosen) / 5.0f;
    const TBlockAlphas zero = TBlockAlphas{}, one = zero + 1.0f;
    const TBlockAlphas w = chosen == 0.0f ? one : chosen == 1.0f ? zero : interpolated;
    const TBlockAlphas used = !eightValues && chosen >= 6.0f ? zero : one;
    const TBlockAlphas v = 1.0f - w;
    const float aa = Sum(used * w * w), bb = Sum(used * v * v), ab = Sum(used * w * v);
    const float ax = Sum(used * w * alphas), bx = Sum(used * v * alphas);
    const float det = aa * bb - ab * ab;
    if (det <= 1e-6f) return;
    const auto rounded = [](float x) { return int(std::clamp(x, 0.0f, 255.0f) + 0.5f); };
    const int n0 = rounded((ax * bb - bx * ab) / det), n1 = rounded((bx * aa - ax * ab) / det);
    if (eightValues ? n0 <= n1 : n0 > n1) return;
    a0 = n0, a1 = n1;
}

// The best end points of one mode: from the better of (a0, a1) and the
// least-squares end points for their indices, one moved by one step while
// the error drops and the mode's order (a0 > a1, or a0 <= a1) holds.
[[gnu::always_inline]] inline TAlphaFit RefineAlphaEnds(const TBlockAlphas& alphas, int a0, int a1, bool eightValues)
{
    TBlockAlphas squared, chosen;
    NearestAlphas(alphas, a0, a1, squared, chosen);
    TAlphaFit best{a0, a1, unsigned(Sum(squared))};
    if (best.Error == 0) return best; // blocks of one or two alphas, the most common
    int f0 = a0, f1 = a1;
    FitAlphasToIndices(alphas, chosen, eightValues, f0, f1);
    if (f0 != a0 || f1 != a1) {
        const unsigned error = AlphaError(alphas, f0, f1);
        if (error < best.Error) best = {f0, f1, error};
    }
    // One end point moves at a time: moving both at once as well took
    // two thirds more work for 0.1 dB of alpha PSNR.
    static constexpr int kSteps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    for (bool improved = true; improved && best.Error > 0;) {
        improved = false;
        const int start0 = best.A0, start1 = best.A1;
        for (const auto& step : kSteps) {
            const int n0 = start0 + step[0], n1 = start1 + step[1];
            if (n0 < 0 || n0 > 255 || n1 < 0 || n1 > 255) continue;
            if (eightValues ? n0 <= n1 : n0 > n1) continue;
            const unsigned error = AlphaError(alphas, n0, n1);
            if (error < best.Error) best = {n0, n1, error}, improved = true;
        }
    }
    return best;
}

// A block of one or two alphas, the most common, is exact without a
// search: two as the end points of eight values (a0 the higher, index 0;
// a1 the lower, index 1); one as both end points of six values, index 0,
// except 255, which the six values' index 7 shows with end points 0. False
// for blocks of more alphas.
bool TwoAlphas(const std::uint8_t* pixels, int low, int high, TAlphaFit& fit, std::uint64_t& indices)
{
    indices = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = pixels[i * kPixelBytes + 3];
        if (a != low && a != high) return false;
        indices |= std::uint64_t(a == high ? 0 : 1) << (3 * i);
    }
    if (high > low) {
        fit = {high, low, 0};
    } else if (high == 255) {
        fit = {0, 0, 0};
        indices = 0xFFFFFFFFFFFF; // every index 7
    } else {
        fit = {high, high, 0};
    }
    return true;
}

// The better of the two modes' searched end points for a block of three
// or more alphas between `low` and `high`, of which those other than 0 and
// 255 (at least one) lie between `inLow` and `inHigh`.
TAlphaFit SearchAlphaEnds(const TBlockAlphas& alphas, int low, int high, int inLow, int inHigh)
{
    TAlphaFit best = RefineAlphaEnds(alphas, high, low, true);
    // Six values win almost only through their exact 0 and 255 (measured
    // on the benchmark's pictures: 0.02 dB of alpha PSNR from the blocks
    // without either).
    if (best.Error > 0 && (low == 0 || high == 255)) {
        const TAlphaFit six = RefineAlphaEnds(alphas, inLow, inHigh, false);
        if (six.Error < best.Error) best = six;
    }
    return best;
}

void EncodeInterpolatedAlpha(const std::uint8_t* pixels, std::uint8_t* out8)
{
    TBlockAlphas values;
    int low = 255, high = 0;
    // Six values: the end points span what 0 and 255 do not cover.
    int inLow = 255, inHigh = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = pixels[i * kPixelBytes + 3];
        values[i] = float(a);
        low = std::min(low, a), high = std::max(high, a);
        if (a != 0 && a != 255) inLow = std::min(inLow, a), inHigh = std::max(inHigh, a);
    }

    TAlphaFit best;
    std::uint64_t indices = 0;
    if (!TwoAlphas(pixels, low, high, best, indices)) {
        best = SearchAlphaEnds(values, low, high, inLow, inHigh);
        indices = AlphaIndices(values, best.A0, best.A1);
    }
    out8[0] = std::uint8_t(best.A0);
    out8[1] = std::uint8_t(best.A1);
    for (int i = 0; i < 6; ++i) out8[2 + i] = std::uint8_t(indices >> (8 * i));
}

// ---- The image ---------------------------------------------------------

// Block rows [firstRow, endRow) of the image.
template <TBlockAlpha kAlpha>
void EncodeRows(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output)
{
    constexpr int blockBytes = kAlpha == TBlockAlpha::None ? kDxt1BlockBytes : kDxt3BlockBytes;
    const int blocksWide = width / kBlockSide;
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;
    std::uint8_t pixels[kPixels * kPixelBytes];
    for (int by = firstRow; by < endRow; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) {
            for (int row = 0; row < kBlockSide; ++row)
                std::memcpy(pixels + row * kBlockSide * kPixelBytes,
                            rgba + (std::size_t(by) * kBlockSide + std::size_t(row)) * rowBytes +
                                std::size_t(bx) * kBlockSide * kPixelBytes,
                            kBlockSide * kPixelBytes);
            std::uint8_t* out = output + (std::size_t(by) * blocksWide + std::size_t(bx)) * blockBytes;
            if constexpr (kAlpha == TBlockAlpha::None) {
                EncodeColour(pixels, TColourMode::Dxt1, out);
            } else {
                if constexpr (kAlpha == TBlockAlpha::Explicit)
                    EncodeAlpha(pixels, out);
                else
                    EncodeInterpolatedAlpha(pixels, out);
                EncodeColour(pixels, TColourMode::FourColour, out + 8);
            }
        }
}

} // namespace

TBlockEncoders KernelEncoders()
{
    return {EncodeRows<TBlockAlpha::None>, EncodeRows<TBlockAlpha::Explicit>, EncodeRows<TBlockAlpha::Interpolated>};
}

} // namespace pelmora::PELMORA_ENCODE_PATH

#if PELMORA_ENCODE_AVX2
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#endif
