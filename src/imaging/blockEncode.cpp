// The block encoder: DXT1 and DXT3 colour blocks, explicit alpha, and the
// image loop over all cores.
//
// The colour fit follows the published BC1 techniques (Simon Brown's
// cluster fit, Castaño's notes on BC1 end point optimisation):
//  1. the block's principal axis orders the pixels;
//  2. unless the block's channels span only a few levels, cluster fit: every
//     split of that order into consecutive groups for the four (or three)
//     palette entries gets its least-squares end points from prefix sums
//     and a 2x2 system, and the split with the least error wins; the two
//     outermost pixels are the other candidate;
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
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

// The per-block code is inlined into each image loop below, one built for
// the baseline processor and one for AVX2, so that its loops over pixels
// and splits run eight lanes wide where the processor allows. Neither uses
// fused multiply-add, so both give the same bytes.
#define PELMORA_HOT [[gnu::always_inline]] inline

constexpr int kPixels = 16;
constexpr int kTransparentIndex = 3;
constexpr int kDxt1AlphaCut = 128;
constexpr int kRefitRounds = 1;
constexpr int kStepRounds = 3;
// Below this channel range a block's error is mostly the rounding to 565,
// which refinement handles; the cluster fit is skipped there (measured on
// the benchmark's pictures: no loss, a third of the time).
constexpr float kSmallSpread = 24;

// Eight floats, one per lane of the loops that run over splits.
constexpr int kLanes = 8;
using TFloats = float __attribute__((vector_size(kLanes * sizeof(float))));

// ---- 565 ------------------------------------------------------------------

constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }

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

// ---- The block's pixels ---------------------------------------------------

// The pixels the colour block must match, as floats holding integers (so
// sums of squared errors stay exact), in block order. Weight 0 marks a
// DXT1 pixel that takes the transparent index.
struct TBlock {
    alignas(32) float R[kPixels], G[kPixels], B[kPixels], W[kPixels];
    int Used = 0;
    bool Transparent = false;
};

PELMORA_HOT TBlock ReadBlock(const std::uint8_t* pixels, TColourMode mode)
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
    block.Transparent = block.Used < kPixels;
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

// The palette of `fit` as the hardware shows it (StandardBlockColors).
PELMORA_HOT void FitPalette(const TFit& fit, float palette[4][3])
{
    const int ends[2][3] = {{Expand5(fit.C0.R), Expand6(fit.C0.G), Expand5(fit.C0.B)},
                            {Expand5(fit.C1.R), Expand6(fit.C1.G), Expand5(fit.C1.B)}};
    for (int c = 0; c < 3; ++c) {
        const int x = ends[0][c], y = ends[1][c];
        palette[0][c] = float(x);
        palette[1][c] = float(y);
        palette[2][c] = float(fit.ThreeColour ? (x + y + 1) / 2 : (2 * x + y + 1) / 3);
        palette[3][c] = float((x + 2 * y + 1) / 3);
    }
}

// Each used pixel takes the nearest of the palette's usable entries (the
// first on a tie); the error is the sum of squared channel differences,
// exact in floats (integers below 2^24), summed in a fixed order. With
// kIndices the indices are kept too.
template <bool kIndices = true>
PELMORA_HOT void Evaluate(const TBlock& block, TFit& fit)
{
    float palette[4][3];
    FitPalette(fit, palette);
    const int entries = fit.ThreeColour ? 3 : 4;
    TFloats best[2], index[2];
    for (int half = 0; half < 2; ++half) {
        TFloats r, g, b, w;
        std::memcpy(&r, block.R + half * kLanes, sizeof r);
        std::memcpy(&g, block.G + half * kLanes, sizeof g);
        std::memcpy(&b, block.B + half * kLanes, sizeof b);
        std::memcpy(&w, block.W + half * kLanes, sizeof w);
        best[half] = TFloats{} + 1e30f, index[half] = TFloats{};
        for (int k = 0; k < entries; ++k) {
            const TFloats dr = r - palette[k][0], dg = g - palette[k][1], db = b - palette[k][2];
            const TFloats d = dr * dr + dg * dg + db * db;
            const auto closer = d < best[half];
            best[half] = closer ? d : best[half];
            index[half] = closer ? TFloats{} + float(k) : index[half];
        }
        best[half] *= w;
    }
    TFloats sum = best[0] + best[1];
    fit.Error = ((sum[0] + sum[4]) + (sum[2] + sum[6])) + ((sum[1] + sum[5]) + (sum[3] + sum[7]));
    if constexpr (kIndices)
        for (int i = 0; i < kPixels; ++i)
            fit.Indices[std::size_t(i)] =
                block.W[i] > 0 ? std::uint8_t(index[i / kLanes][i % kLanes]) : std::uint8_t(kTransparentIndex);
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
// the levels next to the least-squares end points.
PELMORA_HOT void FitToIndices(const TBlock& block, const TFit& fit, TQuantColor& c0, TQuantColor& c1)
{
    const float* weights = fit.ThreeColour ? kThreeColourWeights : kFourColourWeights;
    TNormalSums sums;
    int count[4] = {0, 0, 0, 0};
    int total[4][3] = {};
    for (int i = 0; i < kPixels; ++i) {
        if (block.W[i] == 0) continue;
        const int k = fit.Indices[std::size_t(i)];
        const float w = weights[k], v = 1.0f - w;
        const float x[3] = {block.R[i], block.G[i], block.B[i]};
        sums.AA += w * w, sums.BB += v * v, sums.AB += w * v;
        ++count[k];
        for (int c = 0; c < 3; ++c) sums.AX[c] += w * x[c], sums.BX[c] += v * x[c], total[k][c] += int(x[c]);
    }
    float a[3], b[3];
    if (!SolveEndPoints(sums, a, b)) return;
    int* ends0[3] = {&c0.R, &c0.G, &c0.B};
    int* ends1[3] = {&c1.R, &c1.G, &c1.B};
    for (int c = 0; c < 3; ++c) {
        const int bits = c == 1 ? 6 : 5, max = (1 << bits) - 1;
        const int centre0 = NearestLevel(a[c], bits), centre1 = NearestLevel(b[c], bits);
        long best = -1;
        for (int e0 = std::max(centre0 - 1, 0); e0 <= std::min(centre0 + 1, max); ++e0)
            for (int e1 = std::max(centre1 - 1, 0); e1 <= std::min(centre1 + 1, max); ++e1) {
                const int v0 = bits == 5 ? Expand5(e0) : Expand6(e0), v1 = bits == 5 ? Expand5(e1) : Expand6(e1);
                const int v[4] = {v0, v1, fit.ThreeColour ? (v0 + v1 + 1) / 2 : (2 * v0 + v1 + 1) / 3,
                                  (v0 + 2 * v1 + 1) / 3};
                long error = 0;
                for (int k = 0; k < 4; ++k) error += long(count[k]) * v[k] * v[k] - 2L * v[k] * total[k][c];
                if (best < 0 || error < best) best = error, *ends0[c] = e0, *ends1[c] = e1;
            }
    }
}

// Rounded end points made better against the real decode: the best end
// points for the indices they give, then new indices, while the error
// falls; then steps of one unit on one channel of one end point while any
// step lowers the error.
PELMORA_HOT void Refine(const TBlock& block, TFit& fit)
{
    for (int round = 0; round < kRefitRounds && fit.Error > 0; ++round) {
        TFit next = fit;
        FitToIndices(block, fit, next.C0, next.C1);
        if (next.C0 == fit.C0 && next.C1 == fit.C1) break;
        Evaluate(block, next);
        if (next.Error >= fit.Error) break;
        fit = next;
    }
    for (int round = 0; round < kStepRounds && fit.Error > 0; ++round) {
        TFit best = fit;
        for (int end = 0; end < 2; ++end)
            for (int channel = 0; channel < 3; ++channel)
                for (const int step : {-1, 1}) {
                    TFit trial = fit;
                    TQuantColor& c = end == 0 ? trial.C0 : trial.C1;
                    int& v = channel == 0 ? c.R : channel == 1 ? c.G : c.B;
                    v += step;
                    if (v < 0 || v > (channel == 1 ? 63 : 31)) continue;
                    Evaluate<false>(block, trial);
                    if (trial.Error < best.Error) best = trial;
                }
        if (best.Error >= fit.Error) break;
        fit = best;
        Evaluate(block, fit);
    }
}

// ---- Cluster fit ---------------------------------------------------------

// The used pixels sorted along the block's principal axis, as prefix sums.
struct TOrdered {
    int Count = 0;
    // Prefix[c][m]: channel c summed over the first m pixels; slots past
    // Count hold the total, so that 8-lane loads past the end stay inside.
    alignas(32) float Prefix[3][kPixels + 1 + kLanes] = {};
};

// The principal axis of the used pixels' colours, by power iteration on
// their covariance, started from the largest channel spread.
PELMORA_HOT void PrincipalAxis(const TBlock& block, const float* mean, float* axis)
{
    float cov[6] = {0, 0, 0, 0, 0, 0}; // rr rg rb gg gb bb
    for (int i = 0; i < kPixels; ++i) {
        const float w = block.W[i];
        const float r = block.R[i] - mean[0], g = block.G[i] - mean[1], b = block.B[i] - mean[2];
        cov[0] += w * r * r, cov[1] += w * r * g, cov[2] += w * r * b;
        cov[3] += w * g * g, cov[4] += w * g * b, cov[5] += w * b * b;
    }
    float v[3] = {cov[0], cov[3], cov[5]};
    for (int iteration = 0; iteration < 8; ++iteration) {
        const float x = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const float y = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const float z = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        const float largest = std::max({std::abs(x), std::abs(y), std::abs(z)});
        if (largest <= 0) break;
        v[0] = x / largest, v[1] = y / largest, v[2] = z / largest;
    }
    std::copy(v, v + 3, axis);
}

PELMORA_HOT TOrdered OrderAlongAxis(const TBlock& block)
{
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < kPixels; ++i)
        mean[0] += block.W[i] * block.R[i], mean[1] += block.W[i] * block.G[i], mean[2] += block.W[i] * block.B[i];
    for (float& m : mean) m /= float(block.Used);
    float axis[3];
    PrincipalAxis(block, mean, axis);

    // Insertion sort by projection; equal projections keep block order.
    int order[kPixels];
    float key[kPixels];
    int count = 0;
    for (int i = 0; i < kPixels; ++i) {
        if (block.W[i] == 0) continue;
        const float d = block.R[i] * axis[0] + block.G[i] * axis[1] + block.B[i] * axis[2];
        int at = count++;
        for (; at > 0 && key[at - 1] > d; --at) key[at] = key[at - 1], order[at] = order[at - 1];
        key[at] = d, order[at] = i;
    }
    TOrdered ordered;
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

// Calls visit(split) for every split with at least two groups.
template <typename TVisit>
void ForEachSplit(int n, bool threeColour, TVisit visit)
{
    for (int i = 0; i <= n; ++i)
        for (int j = i; j <= n; ++j)
            for (int k = threeColour ? n : j; k <= n; ++k) {
                const TSplit split(n, i, j, k, threeColour);
                if (split.Det() > 0) visit(split);
            }
}

// The split with the least error for end points that may leave [0, 255]:
// the largest sum_c (S_c^2 BB - 2 S_c U_c AB + U_c^2 AA) / D, since that
// error is sum |x|^2 minus this quotient. With U = T - S (T the scaled
// total) the sum is X sum S_c^2 - 2 Y sum S_c T_c + AA sum T_c^2, where
// X = AA + BB + 2 AB and Y = AA + AB. Eight splits at a time, which differ
// in their last boundary m (k, or j for three colours): then S = base +
// P[m] and AA, BB, AB, X, Y are linear in m. Quotients are compared by
// cross-multiplying, D being positive.
PELMORA_HOT TSplit BestFreeSplit(const TOrdered& o, bool threeColour)
{
    const int n = o.Count;
    const float scale = threeColour ? 2.0f : 3.0f;
    const float total[3] = {scale * o.Prefix[0][n], scale * o.Prefix[1][n], scale * o.Prefix[2][n]};
    const float totalSquares = total[0] * total[0] + total[1] * total[1] + total[2] * total[2];
    const TFloats lane = {0, 1, 2, 3, 4, 5, 6, 7};
    // Per lane the best quotient so far as q / d, and its split's code.
    TFloats bestQ = TFloats{} - 1.0f, bestD = TFloats{} + 1.0f, bestCode = TFloats{};
    for (int i = 0; i <= n; ++i)
        for (int j = i; j <= (threeColour ? i : n); ++j) {
            // Four colours: m = k from j; three colours: m = j from i.
            const int first = threeColour ? i : j;
            const float a0 = threeColour ? float(3 * i) : float(5 * i + 3 * j);
            const float b0 = threeColour ? float(4 * n - i) : float(9 * n - 3 * j - i);
            const float bm = threeColour ? -3.0f : -5.0f;
            const float c0 = threeColour ? float(-i) : float(-2 * i);
            const float cm = threeColour ? 1.0f : 2.0f;
            float base[3];
            for (int c = 0; c < 3; ++c) base[c] = o.Prefix[c][i] + (threeColour ? 0.0f : o.Prefix[c][j]);
            for (int m0 = first; m0 <= n; m0 += kLanes) {
                const TFloats m = lane + float(m0);
                const TFloats aa = a0 + m, bb = b0 + bm * m, ab = c0 + cm * m;
                const TFloats d = aa * bb - ab * ab;
                TFloats squares = TFloats{}, cross = TFloats{};
                for (int c = 0; c < 3; ++c) {
                    TFloats pm;
                    std::memcpy(&pm, &o.Prefix[c][m0], sizeof pm);
                    const TFloats sc = base[c] + pm;
                    squares += sc * sc;
                    cross += sc * total[c];
                }
                const TFloats q = (aa + bb + 2.0f * ab) * squares - 2.0f * (aa + ab) * cross + aa * totalSquares;
                const auto better = (m <= float(n)) & (d > 0.0f) & (q * bestD > bestQ * d);
                bestQ = better ? q : bestQ;
                bestD = better ? d : bestD;
                bestCode = better ? float((i * 32 + j) * 32) + m : bestCode;
            }
        }
    // The best lane; on equal quotients the first split in loop order.
    int best = 0;
    for (int l = 1; l < kLanes; ++l) {
        const float mine = bestQ[l] * bestD[best], theirs = bestQ[best] * bestD[l];
        if (mine > theirs || (mine == theirs && bestCode[l] < bestCode[best])) best = l;
    }
    const int code = int(bestCode[best]);
    const int i = code >> 10, j = threeColour ? code & 31 : (code >> 5) & 31, k = threeColour ? n : code & 31;
    return TSplit(n, i, j, k, threeColour);
}

// The split with the least error once its end points are clamped to
// [0, 255]: a w^2 + b v^2 + 2 a b wv - 2 a wx - 2 b vx per channel, with
// the normal sums unscaled.
TSplit BestClampedSplit(const TOrdered& o, bool threeColour)
{
    const int n = o.Count;
    float best = 1e30f;
    TSplit bestSplit(n, 0, 0, n, threeColour);
    ForEachSplit(n, threeColour, [&](const TSplit& split) {
        const float unscale = 1.0f / (split.Scale * split.Scale);
        const float aa = split.AA * unscale, bb = split.BB * unscale, ab = split.AB * unscale;
        float error = 0;
        for (int c = 0; c < 3; ++c) {
            float a, b;
            split.EndPoints(o, c, a, b);
            a = std::clamp(a, 0.0f, 255.0f), b = std::clamp(b, 0.0f, 255.0f);
            const float ax = split.S(o, c) / split.Scale, bx = o.Prefix[c][n] - ax;
            error += a * a * aa + b * b * bb + 2 * a * b * ab - 2 * a * ax - 2 * b * bx;
        }
        if (error < best) best = error, bestSplit = split;
    });
    return bestSplit;
}

// Cluster fit: float end points of the best split. The free optimum is
// the clamped one too when its end points lie in [0, 255] (clamping only
// adds error); otherwise the clamped errors are searched.
PELMORA_HOT void ClusterFit(const TOrdered& o, bool threeColour, float* a, float* b)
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

// ---- Flat blocks -----------------------------------------------------------

// For each 8-bit value, the end point pair whose interpolation (thirds:
// (2 e0 + e1 + 1) / 3, or halves: (e0 + e1 + 1) / 2) is nearest to it, and
// its error; pairs with equal end points first, so exact levels stay exact.
struct TSingleMatch {
    std::uint8_t E0 = 0, E1 = 0, Error = 255;
};
using TSingleTable = std::array<TSingleMatch, 256>;

TSingleTable BuildSingleTable(int bits, bool thirds)
{
    TSingleTable table;
    const int levels = 1 << bits;
    for (int value = 0; value < 256; ++value)
        for (int e0 = 0; e0 < levels; ++e0)
            for (int e1 = 0; e1 < levels; ++e1) {
                const int x0 = bits == 5 ? Expand5(e0) : Expand6(e0);
                const int x1 = bits == 5 ? Expand5(e1) : Expand6(e1);
                const int shown = thirds ? (2 * x0 + x1 + 1) / 3 : (x0 + x1 + 1) / 2;
                const int error = std::abs(shown - value);
                TSingleMatch& m = table[std::size_t(value)];
                if (error < m.Error || (error == m.Error && std::abs(e0 - e1) < std::abs(m.E0 - m.E1)))
                    m = {std::uint8_t(e0), std::uint8_t(e1), std::uint8_t(error)};
            }
    return table;
}

// The pair for a flat colour, read through palette entry 2.
PELMORA_HOT TFit FlatFit(const TBlock& block, int first, bool threeColour)
{
    static const TSingleTable thirds5 = BuildSingleTable(5, true), thirds6 = BuildSingleTable(6, true);
    static const TSingleTable halves5 = BuildSingleTable(5, false), halves6 = BuildSingleTable(6, false);
    const TSingleTable& t5 = threeColour ? halves5 : thirds5;
    const TSingleTable& t6 = threeColour ? halves6 : thirds6;
    const TSingleMatch& r = t5[std::size_t(block.R[first])];
    const TSingleMatch& g = t6[std::size_t(block.G[first])];
    const TSingleMatch& b = t5[std::size_t(block.B[first])];
    TFit fit;
    fit.ThreeColour = threeColour;
    fit.C0 = {r.E0, g.E0, b.E0};
    fit.C1 = {r.E1, g.E1, b.E1};
    Evaluate(block, fit);
    return fit;
}

int FirstUsed(const TBlock& block)
{
    for (int i = 0; i < kPixels; ++i)
        if (block.W[i] > 0) return i;
    return -1;
}

bool IsFlat(const TBlock& block, int first)
{
    for (int i = 0; i < kPixels; ++i)
        if (block.W[i] > 0 &&
            (block.R[i] != block.R[first] || block.G[i] != block.G[first] || block.B[i] != block.B[first]))
            return false;
    return true;
}

// ---- Writing the block ----------------------------------------------------

// The end point order selects the rule in DXT1 (c0 > c1: four colours), so
// the pair is swapped, and its indices with it, to match the fit's rule.
// A four-colour fit with equal end points has one colour: index 0 in the
// three-colour rule shows it.
PELMORA_HOT void WriteColourBlock(TFit fit, TColourMode mode, std::uint8_t* out)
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
        for (int x = 0; x < kBlockSide; ++x) bits |= unsigned(fit.Indices[std::size_t(row * kBlockSide + x)]) << (2 * x);
        out[4 + row] = std::uint8_t(bits);
    }
}

// The largest range of a channel over the used pixels.
PELMORA_HOT float Spread(const TBlock& block)
{
    float spread = 0;
    for (const float* channel : {block.R, block.G, block.B}) {
        float low = 255, high = 0;
        for (int i = 0; i < kPixels; ++i)
            if (block.W[i] > 0) low = std::min(low, channel[i]), high = std::max(high, channel[i]);
        spread = std::max(spread, high - low);
    }
    return spread;
}

// The cluster fit of one rule, rounded and evaluated.
PELMORA_HOT TFit FitRule(const TBlock& block, const TOrdered& ordered, bool threeColour)
{
    TFit fit;
    fit.ThreeColour = threeColour;
    float a[3], b[3];
    if (Spread(block) > kSmallSpread) {
        ClusterFit(ordered, threeColour, a, b);
        fit.C0 = Quantize(a);
        fit.C1 = Quantize(b);
        Evaluate(block, fit);
    }
    // The two outermost pixels along the axis as end points: exact where
    // the block holds only colours that 565 can, which the cluster fit's
    // rounded end points may miss when it fits them as interpolated ones.
    TFit outer = fit;
    const int n = ordered.Count;
    for (int c = 0; c < 3; ++c)
        a[c] = ordered.Prefix[c][1], b[c] = ordered.Prefix[c][n] - ordered.Prefix[c][n - 1];
    outer.C0 = Quantize(a);
    outer.C1 = Quantize(b);
    Evaluate(block, outer);
    return outer.Error < fit.Error ? outer : fit;
}

PELMORA_HOT void EncodeColour(const std::uint8_t* pixels, TColourMode mode, std::uint8_t* out)
{
    const TBlock block = ReadBlock(pixels, mode);
    const int first = FirstUsed(block);
    if (first < 0) { // all transparent: equal end points, every index 3
        const std::uint8_t allTransparent[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(out, allTransparent, sizeof allTransparent);
        return;
    }
    // Transparent pixels need the three-colour rule; DXT3 has only four.
    const bool tryFour = !block.Transparent;
    const bool tryThree = mode == TColourMode::Dxt1;
    TFit best;
    if (IsFlat(block, first)) {
        if (tryFour) best = FlatFit(block, first, false);
        if (tryThree) {
            const TFit three = FlatFit(block, first, true);
            if (three.Error < best.Error) best = three;
        }
    } else {
        // Refinement costs most of the time, so a rule whose fit starts
        // well behind the other's is dropped before it.
        constexpr float kHopeless = 1.25f;
        const TOrdered ordered = OrderAlongAxis(block);
        TFit three;
        if (tryFour) best = FitRule(block, ordered, false);
        if (tryThree && best.Error > 0) three = FitRule(block, ordered, true);
        if (best.Error <= three.Error * kHopeless) Refine(block, best);
        if (three.Error <= best.Error * kHopeless) {
            Refine(block, three);
            if (three.Error < best.Error) best = three;
        }
    }
    WriteColourBlock(best, mode, out);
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

// ---- The image -------------------------------------------------------------

// What a block holds before its colour block.
enum class TBlockAlpha { None, Explicit, Interpolated };

// Block rows [firstRow, endRow) of the image.
template <TBlockAlpha kAlpha>
PELMORA_HOT void EncodeRowsBody(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output)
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
                    EncodeInterpolatedAlphaBlock(pixels, out);
                EncodeColour(pixels, TColourMode::FourColour, out + 8);
            }
        }
}

using TEncodeRows = void (*)(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output);

template <TBlockAlpha kAlpha>
void EncodeRowsScalar(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output)
{
    EncodeRowsBody<kAlpha>(rgba, width, firstRow, endRow, output);
}

#ifdef PELMORA_AVX2_PATH
template <TBlockAlpha kAlpha>
__attribute__((target("avx2"))) void EncodeRowsAvx2(const std::uint8_t* rgba, int width, int firstRow, int endRow,
                                                    std::uint8_t* output)
{
    EncodeRowsBody<kAlpha>(rgba, width, firstRow, endRow, output);
}
#endif

template <TBlockAlpha kAlpha>
TEncodeRows EncodeRowsFor(TCodecPath path)
{
#ifdef PELMORA_AVX2_PATH
    if (path == TCodecPath::Avx2) return EncodeRowsAvx2<kAlpha>;
#endif
    (void)path;
    return EncodeRowsScalar<kAlpha>;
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
    EncodeColour(pixels, mode, out8);
}

void EncodeExplicitAlphaBlock(const std::uint8_t* pixels, std::uint8_t* out8) { EncodeAlpha(pixels, out8); }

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
