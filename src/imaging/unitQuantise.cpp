// The palette quantiser: distinct colours, a variance-minimising cut,
// k-means refinement, and mapping with or without error diffusion. The cut
// follows Wu's greedy variance cut (X. Wu, "Efficient statistical
// computations for optimal color quantization", Graphics Gems II, 1991),
// made on the exact distinct colours rather than a coarse histogram; the
// refinement is Lloyd's k-means, most points skipped by Hamerly's bounds
// and the rest found by a walk along the palette sorted on its principal
// axis; the diffusion weights are Floyd and Steinberg's (7, 3, 5, 1
// sixteenths).

#include "imaging/unitQuantise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace pelmora {
namespace {

constexpr int kChannels = 4;
constexpr int kMaxColours = 256;
// K-means passes at most, and the relative fall of the squared error below
// which another pass is not worth its time.
constexpr int kMaxPasses = 8;
constexpr double kSettled = 1e-3;

using TVector = std::array<float, kChannels>;

// A pixel's four bytes as one little-endian word: R in the low byte.
std::uint32_t Packed(const std::uint8_t* pixel)
{
    std::uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    return value;
}

int ChannelOf(std::uint32_t packed, int channel) { return int((packed >> (8 * channel)) & 0xFF); }

TVector VectorOf(std::uint32_t packed)
{
    TVector v;
    for (int c = 0; c < kChannels; ++c) v[std::size_t(c)] = float(ChannelOf(packed, c));
    return v;
}

TVector VectorOf(const TPaletteEntry& entry)
{
    return {float(entry[0]), float(entry[1]), float(entry[2]), float(entry[3])};
}

std::size_t PixelCount(const TRgbaImage& image)
{
    return std::size_t(std::max(image.Width, 0)) * std::size_t(std::max(image.Height, 0));
}

// The distinct colours of a picture, how many pixels have each, and which
// each pixel has.
struct TDistinct {
    std::vector<std::uint32_t> Colours; // packed, ascending
    std::vector<std::uint32_t> Counts;
    std::vector<std::uint32_t> OfPixel; // an index into Colours per pixel
};

// A radix sort of the packed pixels, a byte at a time from the lowest;
// a byte every pixel shares (alpha of an opaque picture) costs no pass.
TDistinct DistinctColours(const std::uint8_t* rgba, std::size_t count)
{
    std::vector<std::uint32_t> keys(count), order(count), sortedKeys(count), sortedOrder(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = Packed(rgba + 4 * i);
        order[i] = std::uint32_t(i);
    }
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<std::size_t, 256> starts{};
        for (const std::uint32_t key : keys) ++starts[(key >> shift) & 0xFF];
        if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;
        std::size_t total = 0;
        for (std::size_t& start : starts) total += std::exchange(start, total);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t to = starts[(keys[i] >> shift) & 0xFF]++;
            sortedKeys[to] = keys[i];
            sortedOrder[to] = order[i];
        }
        keys.swap(sortedKeys);
        order.swap(sortedOrder);
    }
    // The scratch of the sort holds each pixel's colour index: a picture
    // of 8192x8192 pixels costs 16 bytes a pixel here at most.
    sortedKeys = {};
    TDistinct distinct;
    distinct.OfPixel = std::move(sortedOrder);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || keys[i] != keys[i - 1]) {
            distinct.Colours.push_back(keys[i]);
            distinct.Counts.push_back(0);
        }
        ++distinct.Counts.back();
        distinct.OfPixel[order[i]] = std::uint32_t(distinct.Colours.size() - 1);
    }
    return distinct;
}

// How much a colour channel's squared error counts against alpha's, by the
// pixel's alpha: in proportion to how much of the colour shows, and a
// little even where none does (a picture's hidden colours still count for
// a PSNR over every pixel, and show again where a program ignores alpha).
constexpr float kHiddenColour = 8.0f;
float ColourWeight(int alpha) { return (float(alpha) + kHiddenColour) / (255.0f + kHiddenColour); }
// Alpha's error counts as much as all three colour channels' together: it
// decides what shows at all.
constexpr float kAlphaWeight = 3.0f;

// A distinct colour as the cut and the k-means passes see it.
struct TPoint {
    TVector C;
    float W = 0;            // its pixels
    float Wc = 0;           // its pixels times ColourWeight of its alpha
    std::uint32_t Packed = 0;
    std::uint32_t Id = 0;   // its index among the distinct colours
};

// The weights, weighted sums and weighted sum of squares of some points:
// enough for their mean and their squared error about it. Colour sums are
// weighted by Wc, alpha's by W.
struct TMoments {
    double Wc = 0, Wa = 0;
    std::array<double, kChannels> S{};
    double Q = 0;

    void Add(const TPoint& p)
    {
        Wc += p.Wc;
        Wa += p.W;
        double colour = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            S[c] += double(p.Wc) * p.C[c];
            colour += double(p.C[c]) * p.C[c];
        }
        S[3] += double(p.W) * p.C[3];
        Q += double(p.Wc) * colour + double(kAlphaWeight) * p.W * double(p.C[3]) * p.C[3];
    }
    TMoments& operator+=(const TMoments& o)
    {
        Wc += o.Wc;
        Wa += o.Wa;
        for (std::size_t c = 0; c < kChannels; ++c) S[c] += o.S[c];
        Q += o.Q;
        return *this;
    }
    TMoments operator-(const TMoments& o) const
    {
        TMoments d = *this;
        d.Wc -= o.Wc;
        d.Wa -= o.Wa;
        for (std::size_t c = 0; c < kChannels; ++c) d.S[c] -= o.S[c];
        d.Q -= o.Q;
        return d;
    }
    // The weighted squared error about the mean: Q less what the means take.
    double Error() const
    {
        if (Wa <= 0) return 0;
        const double colour = Wc > 0 ? (S[0] * S[0] + S[1] * S[1] + S[2] * S[2]) / Wc : 0;
        return std::max(0.0, Q - colour - double(kAlphaWeight) * S[3] * S[3] / Wa);
    }
    TVector Mean() const
    {
        TVector mean{};
        for (std::size_t c = 0; c < 3; ++c) mean[c] = Wc > 0 ? float(S[c] / Wc) : 0;
        mean[3] = float(S[3] / Wa);
        return mean;
    }
};

// A box of the cut: points [Begin, End), and its best cut, planned.
struct TBox {
    std::size_t Begin = 0, End = 0;
    TMoments Total, Low;     // all its points; those the planned cut keeps below
    double Gain = 0;         // how much the planned cut lowers the squared error
    int Axis = -1, Cut = 0;  // the channel cut, and the last value of the low side
};

// The moments of the points of each value of each channel, reused box to box.
using THistograms = std::array<std::array<TMoments, 256>, kChannels>;

// Plans the cut of `box` that lowers its squared error most: along one
// channel, the points up to a value on one side, the rest on the other.
void PlanCut(TBox& box, std::span<const TPoint> points, THistograms& histograms)
{
    box.Gain = 0;
    box.Axis = -1;
    if (box.End - box.Begin < 2) return;
    std::array<int, kChannels> low, high;
    low.fill(255);
    high.fill(0);
    for (std::size_t i = box.Begin; i < box.End; ++i)
        for (int c = 0; c < kChannels; ++c) {
            const int v = ChannelOf(points[i].Packed, c);
            low[std::size_t(c)] = std::min(low[std::size_t(c)], v);
            high[std::size_t(c)] = std::max(high[std::size_t(c)], v);
        }
    for (std::size_t c = 0; c < kChannels; ++c)
        std::fill(histograms[c].begin() + low[c], histograms[c].begin() + high[c] + 1, TMoments{});
    for (std::size_t i = box.Begin; i < box.End; ++i)
        for (int c = 0; c < kChannels; ++c)
            histograms[std::size_t(c)][std::size_t(ChannelOf(points[i].Packed, c))].Add(points[i]);
    const double whole = box.Total.Error();
    for (std::size_t c = 0; c < kChannels; ++c) {
        TMoments below;
        for (int v = low[c]; v < high[c]; ++v) {
            below += histograms[c][std::size_t(v)];
            const double gain = whole - below.Error() - (box.Total - below).Error();
            if (gain > box.Gain) {
                box.Gain = gain;
                box.Axis = int(c);
                box.Cut = v;
                box.Low = below;
            }
        }
    }
}

// The boxes of at most `colours` points each cut from `points` (more points
// than colours), greedily: the box whose cut gains most is cut next.
std::vector<TBox> CutBoxes(std::vector<TPoint>& points, int colours)
{
    THistograms histograms;
    std::vector<TBox> boxes(1);
    boxes[0].End = points.size();
    for (const TPoint& p : points) boxes[0].Total.Add(p);
    PlanCut(boxes[0], points, histograms);
    while (int(boxes.size()) < colours) {
        const auto best = std::max_element(boxes.begin(), boxes.end(),
                                           [](const TBox& a, const TBox& b) { return a.Gain < b.Gain; });
        if (best->Axis < 0) break;
        TBox& box = *best;
        const int axis = box.Axis, cut = box.Cut;
        const auto middle =
            std::partition(points.begin() + std::ptrdiff_t(box.Begin), points.begin() + std::ptrdiff_t(box.End),
                           [&](const TPoint& p) { return ChannelOf(p.Packed, axis) <= cut; });
        TBox high;
        high.Begin = std::size_t(middle - points.begin());
        high.End = box.End;
        high.Total = box.Total - box.Low;
        box.End = high.Begin;
        box.Total = box.Low;
        PlanCut(box, points, histograms);
        PlanCut(high, points, histograms);
        boxes.push_back(high);
    }
    return boxes;
}

// The squared distance of a colour whose colour weight is `wc` from `entry`.
float Distance2(const TVector& colour, float wc, const TVector& entry)
{
    float rgb = 0;
    for (std::size_t c = 0; c < 3; ++c) rgb += (colour[c] - entry[c]) * (colour[c] - entry[c]);
    return wc * rgb + kAlphaWeight * (colour[3] - entry[3]) * (colour[3] - entry[3]);
}

// The nearest of a palette's entries to a colour, and a lower bound on
// the distance to every other entry (squared distances).
struct TTwoNearest {
    int Best = 0;
    float Best2 = 0, Others2 = 0;
};

// Nearest-entry search. Each colour is measured with its own colour
// weight, never below `leastWeight`, so that distances measured with that
// weight bound every colour's from below. The entries are sorted by their
// projection on the principal axis of their spread (in that least
// metric); a search walks outward from a guess and stops on each side
// where the projections alone lie farther than the best distance found.
class TNearest {
public:
    TNearest(std::span<const TVector> entries, float leastWeight)
        : entries_(entries.begin(), entries.end()), lonely_(entries.size()), positions_(entries.size())
    {
        const float scale[kChannels] = {std::sqrt(leastWeight), std::sqrt(leastWeight), std::sqrt(leastWeight),
                                        std::sqrt(kAlphaWeight)};
        axis_ = PrincipalAxis(entries, scale);
        for (std::size_t c = 0; c < kChannels; ++c) axis_[c] *= scale[c];
        std::vector<std::pair<float, int>> sorted;
        for (std::size_t j = 0; j < entries.size(); ++j) sorted.emplace_back(Project(entries[j]), int(j));
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            projections_.push_back(sorted[k].first);
            order_.push_back(sorted[k].second);
            positions_[std::size_t(sorted[k].second)] = int(k);
        }
        // A colour within half the distance from its guess to the guess's
        // nearest other entry has the guess as its nearest (the triangle
        // inequality): a quarter of that squared distance.
        for (std::size_t j = 0; j < entries.size(); ++j) {
            float closest = std::numeric_limits<float>::infinity();
            for (std::size_t k = 0; k < entries.size(); ++k)
                if (k != j) closest = std::min(closest, Distance2(entries[j], leastWeight, entries[k]));
            lonely_[j] = closest / 4;
        }
    }

    // The entry nearest `colour` (colour weight `wc`); `guess`, an entry
    // likely to be it, is tried first. Ties go to the entry met first.
    int Find(const TVector& colour, float wc, int guess) const
    {
        if (Distance2(colour, wc, entries_[std::size_t(guess)]) <= lonely_[std::size_t(guess)]) return guess;
        return Search(colour, wc, guess).Best;
    }

    TTwoNearest Search(const TVector& colour, float wc, int guess) const
    {
        const float t = Project(colour);
        TTwoNearest two{guess, Distance2(colour, wc, entries_[std::size_t(guess)]), std::numeric_limits<float>::infinity()};
        const int start = positions_[std::size_t(guess)];
        float lowGap = std::numeric_limits<float>::infinity(), highGap = lowGap;
        for (int low = start - 1, high = start + 1; low >= 0 || high < int(order_.size());) {
            if (low >= 0 && !Visit(colour, wc, t, low, two, lowGap)) low = -1; else --low;
            if (high < int(order_.size()) && !Visit(colour, wc, t, high, two, highGap)) high = int(order_.size()); else ++high;
        }
        two.Others2 = std::min({two.Others2, lowGap, highGap});
        return two;
    }

    // Half the distance from entry `j` to its nearest other entry.
    float Reach(int j) const { return std::sqrt(lonely_[std::size_t(j)]); }

private:
    // The principal axis of the entries' spread with each channel scaled
    // by `scale`, by power iteration on their covariance; a unit vector.
    static TVector PrincipalAxis(std::span<const TVector> entries, const float (&scale)[kChannels])
    {
        TVector mean{};
        for (const TVector& e : entries)
            for (std::size_t c = 0; c < kChannels; ++c) mean[c] += e[c] * scale[c] / float(entries.size());
        double covariance[kChannels][kChannels] = {};
        for (const TVector& e : entries)
            for (std::size_t a = 0; a < kChannels; ++a)
                for (std::size_t b = 0; b < kChannels; ++b)
                    covariance[a][b] += double(e[a] * scale[a] - mean[a]) * double(e[b] * scale[b] - mean[b]);
        TVector axis{1, 1, 1, 1};
        for (int round = 0; round < 16; ++round) {
            TVector next{};
            double length = 0;
            for (std::size_t a = 0; a < kChannels; ++a) {
                for (std::size_t b = 0; b < kChannels; ++b) next[a] += float(covariance[a][b] * axis[b]);
                length += double(next[a]) * next[a];
            }
            if (length <= 0) return {1, 0, 0, 0};
            for (std::size_t a = 0; a < kChannels; ++a) axis[a] = next[a] / float(std::sqrt(length));
        }
        return axis;
    }

    float Project(const TVector& v) const
    {
        float t = 0;
        for (std::size_t c = 0; c < kChannels; ++c) t += axis_[c] * v[c];
        return t;
    }

    // Looks at the entry at sorted position `k`: false, with `gap` its
    // squared projected distance, when that alone is no nearer than the
    // best, which ends the walk on its side.
    bool Visit(const TVector& colour, float wc, float t, int k, TTwoNearest& two, float& gap) const
    {
        const float d = projections_[std::size_t(k)] - t;
        if (d * d >= two.Best2) {
            gap = d * d;
            return false;
        }
        const int j = order_[std::size_t(k)];
        const float distance = Distance2(colour, wc, entries_[std::size_t(j)]);
        if (distance < two.Best2) {
            two.Others2 = two.Best2;
            two.Best2 = distance;
            two.Best = j;
        } else {
            two.Others2 = std::min(two.Others2, distance);
        }
        return true;
    }

    std::vector<TVector> entries_;
    TVector axis_{};
    std::vector<float> lonely_;
    std::vector<float> projections_; // ascending
    std::vector<int> order_;         // the entry at each sorted position
    std::vector<int> positions_;     // each entry's sorted position
};

// The largest distance any colour sees between two positions of an entry:
// colour weights are at most 1.
float Moved(const TVector& from, const TVector& to) { return std::sqrt(Distance2(from, 1.0f, to)); }

// Each point's nearest of a set of centres that moves pass by pass, kept
// with Hamerly's bounds (G. Hamerly, "Making k-means even faster", SIAM
// Data Mining 2010): an upper bound on the distance to its centre and a
// lower bound on the distance to every other, widened by how far the
// centres moved, so that most points need no search at all.
class TAssignment {
public:
    TAssignment(std::span<const TPoint> points, std::vector<int> initial, float leastWeight)
        : points_(points), centre_(std::move(initial)), upper_(points.size(), std::numeric_limits<float>::infinity()),
          lower_(points.size(), 0.0f), leastWeight_(leastWeight)
    {
    }

    // Each point's nearest of `centres`.
    void Assign(const std::vector<TVector>& centres)
    {
        Widen(centres);
        const TNearest nearest(centres, leastWeight_);
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const TPoint& p = points_[i];
            const int at = centre_[i];
            const float floor = std::max(lower_[i], nearest.Reach(at));
            if (upper_[i] <= floor) continue;
            const float wc = p.Wc / p.W;
            upper_[i] = std::sqrt(Distance2(p.C, wc, centres[std::size_t(at)]));
            if (upper_[i] <= floor) continue;
            const TTwoNearest two = nearest.Search(p.C, wc, at);
            centre_[i] = two.Best;
            upper_[i] = std::sqrt(two.Best2);
            lower_[i] = std::sqrt(two.Others2);
        }
        previous_ = centres;
    }

    int CentreOf(std::size_t point) const { return centre_[point]; }

private:
    // Loosens the bounds by how far each centre moved since the last pass.
    void Widen(const std::vector<TVector>& centres)
    {
        if (previous_.empty()) return;
        std::vector<float> moved(centres.size());
        float most = 0, next = 0;
        int mostAt = -1;
        for (std::size_t j = 0; j < centres.size(); ++j) {
            moved[j] = Moved(previous_[j], centres[j]);
            if (moved[j] > most) {
                next = most;
                most = moved[j];
                mostAt = int(j);
            } else {
                next = std::max(next, moved[j]);
            }
        }
        for (std::size_t i = 0; i < points_.size(); ++i) {
            upper_[i] += moved[std::size_t(centre_[i])];
            lower_[i] -= centre_[i] == mostAt ? next : most;
        }
    }

    std::span<const TPoint> points_;
    std::vector<int> centre_;
    std::vector<float> upper_, lower_;
    float leastWeight_;
    std::vector<TVector> previous_;
};

std::uint8_t RoundToByte(float value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

TPaletteEntry EntryOf(const TVector& v)
{
    return {RoundToByte(v[0]), RoundToByte(v[1]), RoundToByte(v[2]), RoundToByte(v[3])};
}

std::vector<TVector> Vectors(std::span<const TPaletteEntry> palette)
{
    std::vector<TVector> vectors;
    vectors.reserve(palette.size());
    for (const TPaletteEntry& entry : palette) vectors.push_back(VectorOf(entry));
    return vectors;
}

std::vector<TPoint> PointsOf(const TDistinct& distinct)
{
    std::vector<TPoint> points(distinct.Colours.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::uint32_t colour = distinct.Colours[i];
        const float pixels = float(distinct.Counts[i]);
        points[i] = {VectorOf(colour), pixels, pixels * ColourWeight(ChannelOf(colour, 3)), colour, std::uint32_t(i)};
    }
    return points;
}

float LeastWeight(std::span<const TPoint> points)
{
    float least = 1;
    for (const TPoint& p : points) least = std::min(least, p.Wc / p.W);
    return least;
}

// The palette of more distinct colours than `colours`: the cut's boxes'
// means refined by Lloyd's passes (each point to its nearest centre, each
// centre to the mean of its points) until the squared error stops
// falling, then rounded to bytes. Returns each distinct colour's entry.
std::vector<int> ChoosePalette(const TDistinct& distinct, int colours, std::vector<TPaletteEntry>& palette)
{
    std::vector<TPoint> points = PointsOf(distinct);
    const std::vector<TBox> boxes = CutBoxes(points, colours);
    std::vector<TVector> centres;
    std::vector<int> initial(points.size());
    for (const TBox& box : boxes) {
        std::fill(initial.begin() + std::ptrdiff_t(box.Begin), initial.begin() + std::ptrdiff_t(box.End), int(centres.size()));
        centres.push_back(box.Total.Mean());
    }
    TAssignment assignment(points, std::move(initial), LeastWeight(points));
    std::vector<TMoments> sums(centres.size());
    double before = std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        assignment.Assign(centres);
        std::fill(sums.begin(), sums.end(), TMoments{});
        for (std::size_t i = 0; i < points.size(); ++i) sums[std::size_t(assignment.CentreOf(i))].Add(points[i]);
        double error = 0;
        for (std::size_t k = 0; k < centres.size(); ++k) {
            if (sums[k].Wa > 0) centres[k] = sums[k].Mean();
            error += sums[k].Error();
        }
        if (before - error <= kSettled * error) break;
        before = error;
    }
    palette.clear();
    for (const TVector& centre : centres) palette.push_back(EntryOf(centre));
    // The rounded entries moved a little: one more assignment settles it.
    assignment.Assign(Vectors(palette));
    std::vector<int> ofColour(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) ofColour[points[i].Id] = assignment.CentreOf(i);
    return ofColour;
}

// Each pixel's index when each distinct colour has `ofColour`.
std::vector<std::uint8_t> IndicesOf(const TDistinct& distinct, const std::vector<int>& ofColour)
{
    std::vector<std::uint8_t> indices(distinct.OfPixel.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t(ofColour[distinct.OfPixel[i]]);
    return indices;
}

// Floyd-Steinberg error diffusion over serpentine rows: each pixel, with
// the error its neighbours passed on, takes its nearest entry and passes on
// its own error, in colour and alpha alike.
std::vector<std::uint8_t> Diffuse(const TRgbaImage& image, std::span<const TPaletteEntry> palette)
{
    const std::vector<TVector> entries = Vectors(palette);
    const TNearest nearest(entries, ColourWeight(0));
    const std::size_t width = std::size_t(image.Width);
    std::vector<std::uint8_t> indices(PixelCount(image));
    // Errors of this row and the next, one pixel of margin on each side.
    std::vector<TVector> current(width + 2, TVector{}), next(width + 2, TVector{});
    int last = 0;
    for (int y = 0; y < image.Height; ++y) {
        const bool forward = y % 2 == 0;
        const std::ptrdiff_t step = forward ? 1 : -1;
        for (std::size_t n = 0; n < width; ++n) {
            const std::size_t x = forward ? n : width - 1 - n;
            const std::size_t pixel = std::size_t(y) * width + x;
            TVector wanted;
            for (std::size_t c = 0; c < kChannels; ++c)
                wanted[c] = std::clamp(float(image.Pixels[4 * pixel + c]) + current[x + 1][c], 0.0f, 255.0f);
            last = nearest.Find(wanted, ColourWeight(int(wanted[3])), last);
            indices[pixel] = std::uint8_t(last);
            const std::size_t ahead = std::size_t(std::ptrdiff_t(x) + 1 + step);
            const std::size_t behind = std::size_t(std::ptrdiff_t(x) + 1 - step);
            for (std::size_t c = 0; c < kChannels; ++c) {
                const float error = wanted[c] - entries[std::size_t(last)][c];
                current[ahead][c] += error * (7.0f / 16);
                next[behind][c] += error * (3.0f / 16);
                next[x + 1][c] += error * (5.0f / 16);
                next[ahead][c] += error * (1.0f / 16);
            }
        }
        current.swap(next);
        std::fill(next.begin(), next.end(), TVector{});
    }
    return indices;
}

void CheckPaletteSize(std::size_t size, const char* what)
{
    if (size < 1 || size > std::size_t(kMaxColours))
        throw std::invalid_argument(std::string(what) + " must have 1 to 256 entries");
}

} // namespace

TQuantised QuantiseImage(const TRgbaImage& image, int colours, bool dither)
{
    CheckPaletteSize(std::size_t(std::max(colours, 0)), "a palette");
    const TDistinct distinct = DistinctColours(image.Pixels.data(), PixelCount(image));
    TQuantised result;
    if (distinct.Colours.size() <= std::size_t(colours)) {
        for (const std::uint32_t colour : distinct.Colours) result.Palette.push_back(EntryOf(VectorOf(colour)));
        result.Indices.resize(distinct.OfPixel.size());
        std::transform(distinct.OfPixel.begin(), distinct.OfPixel.end(), result.Indices.begin(),
                       [](std::uint32_t id) { return std::uint8_t(id); });
        return result;
    }
    const std::vector<int> ofColour = ChoosePalette(distinct, colours, result.Palette);
    result.Indices = dither ? Diffuse(image, result.Palette) : IndicesOf(distinct, ofColour);
    return result;
}

std::vector<std::uint8_t> MapToPalette(const TRgbaImage& image, std::span<const TPaletteEntry> palette, bool dither)
{
    CheckPaletteSize(palette.size(), "the palette");
    if (dither) return Diffuse(image, palette);
    const TDistinct distinct = DistinctColours(image.Pixels.data(), PixelCount(image));
    const std::vector<TVector> entries = Vectors(palette);
    const TNearest nearest(entries, ColourWeight(0));
    std::vector<int> ofColour(distinct.Colours.size());
    int last = 0;
    for (std::size_t i = 0; i < ofColour.size(); ++i) {
        const std::uint32_t colour = distinct.Colours[i];
        last = nearest.Find(VectorOf(colour), ColourWeight(ChannelOf(colour, 3)), last);
        ofColour[i] = last;
    }
    return IndicesOf(distinct, ofColour);
}

} // namespace pelmora
