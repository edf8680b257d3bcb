// The block encoder against libsquish: quality on real pictures, speed on a
// 1024x1024 picture and on each photograph of photos1024/.
//
// Quality is measured as graphics hardware shows the blocks (DecodeStandard:
// 565 by bit replication, rounded interpolation): RGB PSNR pooled over all
// pixels of all pictures, and for DXT3 and DXT5 the alpha PSNR (DXT5 alpha
// rounded as hardware interpolates it); PSNR_own is the same
// through our own decoders (DecodeDXT1/DXT3/DXT5, which drop remainders).
// worst_dB is the smallest per-picture PSNR difference to libsquish's
// cluster fit. libsquish runs one block at a time on one thread with its
// default uniform colour metric, which weighs R, G and B alike as the
// measure does.
//
// The pictures come from bench/fetch_pictures.sh (photographs and game
// textures from Debian packages); without them the quality rows are
// skipped and the speed rows use the demo brick wall.

#include "imaging/unitBlockCodec.h"
#include "imaging/unitImageProcess.h"
#include "unitBenchPictures.h"
#include "unitDemoPictures.h"
#include "unitSquishReference.h"
#include "unitTurns.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

using bench::LoadPictures;
using bench::TBenchPicture;

const std::vector<TBenchPicture>& Pictures(TTexFormat format)
{
    static const std::vector<TBenchPicture> opaque = LoadPictures("opaque", true);
    static const std::vector<TBenchPicture> alpha = LoadPictures("alpha", false);
    return format == TTexFormat::DXT1 ? opaque : alpha;
}

enum class TEncoder { Ours, SquishRange, SquishCluster, SquishIterative };

int SquishFlags(TEncoder encoder, TTexFormat format)
{
    const int fit = encoder == TEncoder::SquishRange     ? squish::kColourRangeFit
                    : encoder == TEncoder::SquishCluster ? squish::kColourClusterFit
                                                         : squish::kColourIterativeClusterFit;
    return fit | (format == TTexFormat::DXT1 ? squish::kDxt1 : format == TTexFormat::DXT3 ? squish::kDxt3 : squish::kDxt5);
}

TBytes Encode(TEncoder encoder, TTexFormat format, const std::uint8_t* rgba, int width, int height)
{
    TBytes blocks(std::size_t(TextureDataNeeded(format, width, height)), 0);
    if (encoder == TEncoder::Ours)
        CompressToDXT(rgba, width, height, format, blocks.data());
    else
        bench::SquishOneThread(rgba, width, height, SquishFlags(encoder, format), blocks.data());
    return blocks;
}

// Sums of squared differences over all pixels: R, G and B together, and A.
struct TSquares {
    double Rgb = 0, Alpha = 0, Pixels = 0;
};

TSquares Squares(const TBytes& a, const TBytes& b)
{
    TSquares s;
    for (std::size_t p = 0; p < a.size(); p += 4) {
        for (std::size_t c = 0; c < 3; ++c) s.Rgb += (double(a[p + c]) - b[p + c]) * (double(a[p + c]) - b[p + c]);
        s.Alpha += (double(a[p + 3]) - b[p + 3]) * (double(a[p + 3]) - b[p + 3]);
    }
    s.Pixels = double(a.size() / 4);
    return s;
}

double Psnr(double squares, double samples)
{
    return squares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}

TBytes Decoded(bool standard, TTexFormat format, const TBytes& blocks, const TBenchPicture& p)
{
    TBytes rgba(p.Rgba.size(), 0);
    if (standard)
        DecodeStandard(format, blocks.data(), rgba.data(), p.Width, p.Height);
    else
        (format == TTexFormat::DXT1 ? DecodeDXT1 : format == TTexFormat::DXT3 ? DecodeDXT3 : DecodeDXT5)(
            blocks.data(), rgba.data(), p.Width, p.Height);
    return rgba;
}

// Per-picture RGB PSNR of libsquish's cluster fit, the bar for every picture.
double ClusterFitPsnr(TTexFormat format, std::size_t picture)
{
    static std::map<std::pair<TTexFormat, std::size_t>, double> known;
    const auto key = std::make_pair(format, picture);
    if (!known.count(key)) {
        const TBenchPicture& p = Pictures(format)[picture];
        const TBytes blocks = Encode(TEncoder::SquishCluster, format, p.Rgba.data(), p.Width, p.Height);
        known[key] = Psnr(Squares(Decoded(true, format, blocks, p), p.Rgba).Rgb, 3 * double(p.Width) * p.Height);
    }
    return known[key];
}

template <TEncoder kEncoder, TTexFormat kFormat>
void BM_Quality(benchmark::State& state)
{
    const std::vector<TBenchPicture>& pictures = Pictures(kFormat);
    if (pictures.empty()) {
        state.SkipWithError("no pictures: run bench/fetch_pictures.sh");
        return;
    }
    std::vector<TBytes> blocks(pictures.size());
    for (auto _ : state)
        for (std::size_t i = 0; i < pictures.size(); ++i)
            blocks[i] = Encode(kEncoder, kFormat, pictures[i].Rgba.data(), pictures[i].Width, pictures[i].Height);

    TSquares standard, own;
    double worst = 99;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const TSquares s = Squares(Decoded(true, kFormat, blocks[i], pictures[i]), pictures[i].Rgba);
        const TSquares o = Squares(Decoded(false, kFormat, blocks[i], pictures[i]), pictures[i].Rgba);
        standard.Rgb += s.Rgb, standard.Alpha += s.Alpha, standard.Pixels += s.Pixels;
        own.Rgb += o.Rgb, own.Pixels += o.Pixels;
        worst = std::min(worst, Psnr(s.Rgb, 3 * s.Pixels) - ClusterFitPsnr(kFormat, i));
    }
    state.counters["PSNR"] = Psnr(standard.Rgb, 3 * standard.Pixels);
    state.counters["PSNR_own"] = Psnr(own.Rgb, 3 * own.Pixels);
    if (kFormat != TTexFormat::DXT1) state.counters["PSNR_a"] = Psnr(standard.Alpha, standard.Pixels);
    state.counters["worst_dB"] = worst;
    state.counters["MP/s"] = benchmark::Counter(standard.Pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- Speed -------------------------------------------------------------------

constexpr int kSide = 1024;

// 1024x1024 of real content: the first four pictures of the set as 2x2
// tiles (repeated where they are smaller), else the demo brick wall.
const TBytes& SpeedPicture(TTexFormat format)
{
    static std::map<TTexFormat, TBytes> made;
    TBytes& rgba = made[format];
    if (!rgba.empty()) return rgba;
    const std::vector<TBenchPicture>& pictures = Pictures(format);
    if (pictures.size() < 4) {
        rgba = fixtures::DrawBrickWall(kSide, kSide).Pixels;
        return rgba;
    }
    rgba.resize(std::size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const TBenchPicture& p = pictures[std::size_t((y * 2 / kSide) * 2 + x * 2 / kSide)];
            const std::size_t from = (std::size_t(y % p.Height) * p.Width + std::size_t(x % p.Width)) * 4;
            std::memcpy(&rgba[(std::size_t(y) * kSide + x) * 4], &p.Rgba[from], 4);
        }
    return rgba;
}

void ReportSpeed(benchmark::State& state, TTexFormat format, const TBytes& blocks)
{
    const TBytes& source = SpeedPicture(format);
    TBytes decoded(source.size(), 0);
    DecodeStandard(format, blocks.data(), decoded.data(), kSide, kSide);
    state.counters["PSNR"] = Psnr(Squares(decoded, source).Rgb, 3.0 * kSide * kSide);
    state.counters["MP/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

template <TTexFormat kFormat>
void BM_CompressToDXT(benchmark::State& state)
{
    const TBytes& source = SpeedPicture(kFormat);
    TBytes blocks(std::size_t(TextureDataNeeded(kFormat, kSide, kSide)), 0);
    const int threads = int(state.range(0));
    for (auto _ : state) {
        if (threads == 0)
            CompressToDXT(source.data(), kSide, kSide, kFormat, blocks.data());
        else
            EncodeImage(source.data(), kSide, kSide, kFormat, blocks.data(), threads);
        benchmark::DoNotOptimize(blocks.data());
    }
    ReportSpeed(state, kFormat, blocks);
}

template <TEncoder kEncoder, TTexFormat kFormat>
void BM_SquishOneThread(benchmark::State& state)
{
    const TBytes& source = SpeedPicture(kFormat);
    TBytes blocks;
    for (auto _ : state) {
        blocks = Encode(kEncoder, kFormat, source.data(), kSide, kSide);
        benchmark::DoNotOptimize(blocks.data());
    }
    ReportSpeed(state, kFormat, blocks);
}

// The goal's measure: CompressToDXT (all cores) against libsquish's cluster
// fit on one thread, timed in turns; medians of three libsquish runs and of
// fifteen of ours.
template <TTexFormat kFormat>
void BM_SpeedUp(benchmark::State& state)
{
    const TBytes& source = SpeedPicture(kFormat);
    TBytes blocks(std::size_t(TextureDataNeeded(kFormat, kSide, kSide)), 0);
    bench::TTurns turns;
    for (auto _ : state)
        turns = bench::TimeInTurns(
            3, 5, [&] { benchmark::DoNotOptimize(Encode(TEncoder::SquishCluster, kFormat, source.data(), kSide, kSide)); },
            [&] {
                CompressToDXT(source.data(), kSide, kSide, kFormat, blocks.data());
                benchmark::DoNotOptimize(blocks.data());
            });
    state.counters["cluster_ms"] = turns.Reference * 1e3;
    state.counters["ours_ms"] = turns.Candidate * 1e3;
    state.counters["speedup"] = turns.SpeedUp();
}

// The encoder alone on each photograph of photos1024/, both on one thread:
// our EncodeImage against libsquish's cluster fit, timed in turns (medians
// of three libsquish runs and of fifteen of ours), and our PSNR less
// libsquish's through the standard decode (dB). Smooth photographs are
// where libsquish is cheapest and where our effort per block shows.
void BM_EncodePhoto(benchmark::State& state, const std::string& path)
{
    const TBenchPicture photo = bench::LoadPicture(path, true);
    if (photo.Rgba.empty()) {
        state.SkipWithError("cannot read the picture");
        return;
    }
    const std::size_t bytes = std::size_t(TextureDataNeeded(TTexFormat::DXT1, photo.Width, photo.Height));
    TBytes ours(bytes, 0), cluster;
    bench::TTurns turns;
    for (auto _ : state)
        turns = bench::TimeInTurns(
            3, 5, [&] { cluster = Encode(TEncoder::SquishCluster, TTexFormat::DXT1, photo.Rgba.data(), photo.Width, photo.Height); },
            [&] {
                EncodeImage(photo.Rgba.data(), photo.Width, photo.Height, TTexFormat::DXT1, ours.data(), 1);
                benchmark::DoNotOptimize(ours.data());
            });
    const auto psnr = [&](const TBytes& blocks) {
        return Psnr(Squares(Decoded(true, TTexFormat::DXT1, blocks, photo), photo.Rgba).Rgb,
                    3.0 * photo.Width * photo.Height);
    };
    state.counters["cluster_ms"] = turns.Reference * 1e3;
    state.counters["ours_ms"] = turns.Candidate * 1e3;
    state.counters["speedup"] = turns.SpeedUp();
    state.counters["dB"] = psnr(ours) - psnr(cluster);
}

// One row per photograph: EncodePhoto1024/NAME.
const bool kPhotosRegistered = [] {
    for (const std::string& path : bench::PictureFiles("photos1024"))
        benchmark::RegisterBenchmark(("EncodePhoto1024/" + std::filesystem::path(path).stem().string()).c_str(),
                                     BM_EncodePhoto, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    return true;
}();

void Once(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1); }
void Timed(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0); }

constexpr auto DXT1 = TTexFormat::DXT1;
constexpr auto DXT3 = TTexFormat::DXT3;
constexpr auto DXT5 = TTexFormat::DXT5;

BENCHMARK(BM_Quality<TEncoder::Ours, DXT1>)->Name("QualityDXT1/ours")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishRange, DXT1>)->Name("QualityDXT1/squish_range")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishCluster, DXT1>)->Name("QualityDXT1/squish_cluster")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishIterative, DXT1>)->Name("QualityDXT1/squish_iterative")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::Ours, DXT3>)->Name("QualityDXT3/ours")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishRange, DXT3>)->Name("QualityDXT3/squish_range")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishCluster, DXT3>)->Name("QualityDXT3/squish_cluster")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishIterative, DXT3>)->Name("QualityDXT3/squish_iterative")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::Ours, DXT5>)->Name("QualityDXT5/ours")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishRange, DXT5>)->Name("QualityDXT5/squish_range")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishCluster, DXT5>)->Name("QualityDXT5/squish_cluster")->Apply(Once);
BENCHMARK(BM_Quality<TEncoder::SquishIterative, DXT5>)->Name("QualityDXT5/squish_iterative")->Apply(Once);

// Arg: threads, 0 for CompressToDXT's choice (all cores).
BENCHMARK(BM_CompressToDXT<DXT1>)->Name("EncodeDXT1_1024/ours")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_SquishOneThread<TEncoder::SquishRange, DXT1>)->Name("EncodeDXT1_1024/squish_range")->Apply(Timed);
BENCHMARK(BM_SquishOneThread<TEncoder::SquishCluster, DXT1>)->Name("EncodeDXT1_1024/squish_cluster")->Apply(Timed);
BENCHMARK(BM_SquishOneThread<TEncoder::SquishIterative, DXT1>)->Name("EncodeDXT1_1024/squish_iterative")->Apply(Once);
BENCHMARK(BM_CompressToDXT<DXT3>)->Name("EncodeDXT3_1024/ours")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_SquishOneThread<TEncoder::SquishCluster, DXT3>)->Name("EncodeDXT3_1024/squish_cluster")->Apply(Timed);
BENCHMARK(BM_CompressToDXT<DXT5>)->Name("EncodeDXT5_1024/ours")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_SquishOneThread<TEncoder::SquishCluster, DXT5>)->Name("EncodeDXT5_1024/squish_cluster")->Apply(Timed);
BENCHMARK(BM_SpeedUp<DXT1>)->Name("EncodeDXT1_1024/speedup")->Apply(Once);
BENCHMARK(BM_SpeedUp<DXT3>)->Name("EncodeDXT3_1024/speedup")->Apply(Once);
BENCHMARK(BM_SpeedUp<DXT5>)->Name("EncodeDXT5_1024/speedup")->Apply(Once);

} // namespace
} // namespace pelmora
