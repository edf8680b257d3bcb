// The DXT5 alpha-block encoder. Each block gets both modes fitted and keeps
// the one whose alphas, as graphics hardware reads them back
// (StandardAlphaPalette), have the smaller squared error:
//   eight values (a0 > a1) span the block's alphas from lowest to highest;
//   six values (a0 <= a1) span only the alphas from 1 to 254 and add exact
//   0 and 255, which suits cut-outs with soft edges.
// Each mode starts from the better of its extremes and the least-squares
// end points for the indices the extremes give, then moves the end points
// by one step up or down while that lowers the error, since the
// interpolated values rarely land on the block's alphas from the extremes
// alone.

#include "imaging/blockCodec.h"

#include <algorithm>

namespace pelmora {
namespace {

// The block's 16 alphas, one per lane, as floats holding integers (so
// that squared differences and their sums stay exact).
using TBlockAlphas = float __attribute__((vector_size(16 * sizeof(float))));

struct TAlphaFit {
    int A0 = 0, A1 = 0;
    unsigned Error = ~0u;
};

float Sum(const TBlockAlphas& v)
{
    float sum = 0;
    for (int i = 0; i < 16; ++i) sum += v[i];
    return sum;
}

// Each pixel's squared distance to the nearest of the eight values, and
// that value's index (the first on a tie).
[[gnu::always_inline]] inline void Nearest(const TBlockAlphas& alphas, int a0, int a1, TBlockAlphas& squared,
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
[[gnu::always_inline]] inline unsigned Error(const TBlockAlphas& alphas, int a0, int a1)
{
    TBlockAlphas squared, chosen;
    Nearest(alphas, a0, a1, squared, chosen);
    return unsigned(Sum(squared));
}

// The indices of the end points (a0, a1), pixel i's at bits 3i.
std::uint64_t Indices(const TBlockAlphas& alphas, int a0, int a1)
{
    TBlockAlphas squared, chosen;
    Nearest(alphas, a0, a1, squared, chosen);
    std::uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= std::uint64_t(chosen[i]) << (3 * i);
    return indices;
}

// The end points, rounded, with the least squared error for the indices
// `chosen`; pixels on the six-value mode's exact 0 and 255 take no part.
// (a0, a1) are left as they are when the system is singular or the result
// breaks the mode's order.
[[gnu::always_inline]] inline void FitToIndices(const TBlockAlphas& alphas, const TBlockAlphas& chosen,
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
// least-squares end points for their indices, each moved by one step while
// the error drops and the mode's order (a0 > a1, or a0 <= a1) holds.
[[gnu::always_inline]] inline TAlphaFit RefineEnds(const TBlockAlphas& alphas, int a0, int a1, bool eightValues)
{
    TBlockAlphas squared, chosen;
    Nearest(alphas, a0, a1, squared, chosen);
    TAlphaFit best{a0, a1, unsigned(Sum(squared))};
    int f0 = a0, f1 = a1;
    FitToIndices(alphas, chosen, eightValues, f0, f1);
    if (f0 != a0 || f1 != a1) {
        const unsigned error = Error(alphas, f0, f1);
        if (error < best.Error) best = {f0, f1, error};
    }
    for (bool improved = true; improved && best.Error > 0;) {
        improved = false;
        const int start0 = best.A0, start1 = best.A1;
        for (int d0 = -1; d0 <= 1; ++d0)
            for (int d1 = -1; d1 <= 1; ++d1) {
                const int n0 = start0 + d0, n1 = start1 + d1;
                if ((d0 == 0 && d1 == 0) || n0 < 0 || n0 > 255 || n1 < 0 || n1 > 255) continue;
                if (eightValues ? n0 <= n1 : n0 > n1) continue;
                const unsigned error = Error(alphas, n0, n1);
                if (error < best.Error) best = {n0, n1, error}, improved = true;
            }
    }
    return best;
}

} // namespace

// Built for AVX2 processors as well; both builds give the same bytes.
__attribute__((target_clones("avx2", "default"))) void EncodeInterpolatedAlphaBlock(const std::uint8_t* pixels,
                                                                                    std::uint8_t* out8)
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
    if (high > low) best = RefineEnds(values, high, low, true);
    if (inLow > inHigh) inLow = inHigh = 0; // only 0 and 255: any end points will do
    if (best.Error > 0) {
        const TAlphaFit six = RefineEnds(values, inLow, inHigh, false);
        if (six.Error < best.Error) best = six;
    }

    out8[0] = std::uint8_t(best.A0);
    out8[1] = std::uint8_t(best.A1);
    const std::uint64_t indices = Indices(values, best.A0, best.A1);
    for (int i = 0; i < 6; ++i) out8[2 + i] = std::uint8_t(indices >> (8 * i));
}

std::array<std::uint8_t, 8> StandardAlphaPalette(std::uint8_t a0, std::uint8_t a1)
{
    std::array<std::uint8_t, 8> alphas{a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        for (unsigned i = 2; i < 8; ++i) alphas[i] = std::uint8_t(((8 - i) * a0 + (i - 1) * a1 + 3) / 7);
    } else {
        for (unsigned i = 2; i < 6; ++i) alphas[i] = std::uint8_t(((6 - i) * a0 + (i - 1) * a1 + 2) / 5);
    }
    return alphas;
}

} // namespace pelmora
