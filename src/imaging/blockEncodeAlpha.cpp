// The DXT5 alpha-block encoder. Each block gets both modes fitted and keeps
// the one whose alphas, as graphics hardware reads them back
// (StandardAlphaPalette), have the smaller squared error:
//   eight values (a0 > a1) span the block's alphas from lowest to highest;
//   six values (a0 <= a1) span only the alphas from 1 to 254 and add exact
//   0 and 255, which suits cut-outs with soft edges.
// Each mode's end points are then moved by one step up or down while that
// lowers the error, since the interpolated values rarely land on the
// block's alphas from the extremes alone.

#include "imaging/blockCodec.h"

#include <algorithm>

namespace pelmora {
namespace {

using TBlockAlphas = std::array<std::uint8_t, 16>;

struct TAlphaFit {
    int A0 = 0, A1 = 0;
    unsigned Error = ~0u;
    std::uint64_t Indices = 0; // pixel i's index at bits 3i
};

// The nearest of the eight values for each pixel, and the summed error.
TAlphaFit FitIndices(const TBlockAlphas& alphas, int a0, int a1)
{
    const std::array<std::uint8_t, 8> values = StandardAlphaPalette(std::uint8_t(a0), std::uint8_t(a1));
    TAlphaFit fit{a0, a1, 0, 0};
    for (int i = 0; i < 16; ++i) {
        unsigned best = ~0u;
        int chosen = 0;
        for (int j = 0; j < 8; ++j) {
            const int d = int(values[std::size_t(j)]) - int(alphas[std::size_t(i)]);
            if (unsigned(d * d) < best) best = unsigned(d * d), chosen = j;
        }
        fit.Error += best;
        fit.Indices |= std::uint64_t(chosen) << (3 * i);
    }
    return fit;
}

// The best fit of one mode from (a0, a1), moving each end point by one
// step while the error drops and the mode's order (a0 > a1, or a0 <= a1)
// holds.
TAlphaFit RefineEnds(const TBlockAlphas& alphas, int a0, int a1, bool eightValues)
{
    TAlphaFit best = FitIndices(alphas, a0, a1);
    for (bool improved = true; improved && best.Error > 0;) {
        improved = false;
        const int start0 = best.A0, start1 = best.A1;
        for (int d0 = -1; d0 <= 1; ++d0)
            for (int d1 = -1; d1 <= 1; ++d1) {
                const int n0 = start0 + d0, n1 = start1 + d1;
                if ((d0 == 0 && d1 == 0) || n0 < 0 || n0 > 255 || n1 < 0 || n1 > 255) continue;
                if (eightValues ? n0 <= n1 : n0 > n1) continue;
                const TAlphaFit fit = FitIndices(alphas, n0, n1);
                if (fit.Error < best.Error) best = fit, improved = true;
            }
    }
    return best;
}

} // namespace

void EncodeInterpolatedAlphaBlock(const std::uint8_t* pixels, std::uint8_t* out8)
{
    TBlockAlphas values;
    for (int i = 0; i < 16; ++i) values[std::size_t(i)] = pixels[i * kPixelBytes + 3];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());

    TAlphaFit best;
    if (*high > *low) best = RefineEnds(values, *high, *low, true);
    // Six values: the end points span what 0 and 255 do not cover.
    int inLow = 255, inHigh = 0;
    for (const std::uint8_t a : values)
        if (a != 0 && a != 255) inLow = std::min<int>(inLow, a), inHigh = std::max<int>(inHigh, a);
    if (inLow > inHigh) inLow = inHigh = 0; // only 0 and 255: any end points will do
    if (best.Error > 0) {
        const TAlphaFit six = RefineEnds(values, inLow, inHigh, false);
        if (six.Error < best.Error) best = six;
    }

    out8[0] = std::uint8_t(best.A0);
    out8[1] = std::uint8_t(best.A1);
    for (int i = 0; i < 6; ++i) out8[2 + i] = std::uint8_t(best.Indices >> (8 * i));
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
