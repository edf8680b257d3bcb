// Replacing a 1024x1024 DXT1 and DXT3 texture: the whole replace (load the
// bitmaps, compress, write in place), on the demo brick wall, and on each
// smooth photograph of the benchmark pictures through the command line
// against libsquish. The encoder alone, against libsquish, is in
// encoder_bench.cpp.
//
// Quality is the PSNR of decode(encode(image)) against the source, through
// our own decoder: colour over R, G and B, and for DXT3 also alpha. The
// source is the demo brick wall (grain, mortar lines, per-brick tints);
// DXT3 takes its alpha from the demo glow. Wall-clock time, since the
// encoder runs on all cores.

#include "containers/unitDictionary.h"
#include "imaging/unitBlockCodec.h"
#include "imaging/unitImageProcess.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitReplace.h"
#include "unitBenchPictures.h"
#include "unitDemoPictures.h"
#include "unitFixtureWriter.h"
#include "unitSquishReference.h"
#include "unitTurns.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::TBytes;

constexpr int kSide = 1024;

// The RGBA source for `kind`: opaque for DXT1, the glow's alpha for DXT3.
const TBytes& Source(TTexFormat kind)
{
    static const TBytes wall = fixtures::DrawBrickWall(kSide, kSide).Pixels;
    static const TBytes dxt1 = [] {
        TBytes rgba = wall;
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return rgba;
    }();
    static const TBytes dxt3 = [] {
        TBytes rgba = wall;
        const TBytes glow = fixtures::DrawGlow(kSide, kSide).Pixels;
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = glow[i];
        return rgba;
    }();
    return kind == TTexFormat::DXT3 ? dxt3 : dxt1;
}

double Psnr(const TBytes& a, const TBytes& b, int firstChannel, int channels)
{
    double squared = 0;
    for (std::size_t p = 0; p < a.size(); p += 4)
        for (int c = firstChannel; c < firstChannel + channels; ++c) {
            const double d = double(a[p + std::size_t(c)]) - double(b[p + std::size_t(c)]);
            squared += d * d;
        }
    const double mse = squared / (double(a.size() / 4) * channels);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void ReportQuality(benchmark::State& state, TTexFormat kind, const TBytes& decoded)
{
    const TBytes& source = Source(kind);
    state.counters["PSNR_rgb"] = Psnr(decoded, source, 0, 3);
    if (kind == TTexFormat::DXT3) state.counters["PSNR_a"] = Psnr(decoded, source, 3, 1);
    state.counters["MP/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::size_t BlockBytes(TTexFormat kind)
{
    return std::size_t(TextureDataNeeded(kind, kSide, kSide));
}

// A dictionary with one 1024x1024 texture and the bitmaps that replace it.
struct TReplaceFiles {
    std::string Folder;
    TDictionary Dict;
    std::string Colour;
    std::string Alpha;
};

std::string SaveBitmap(const TBytes& rgba, bool alphaAsGrey, const std::string& path)
{
    QImage bitmap(kSide, kSide, QImage::Format_RGB888);
    for (int y = 0; y < kSide; ++y) {
        uchar* line = bitmap.scanLine(y);
        for (int x = 0; x < kSide; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * kSide + std::size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) line[x * 3 + c] = alphaAsGrey ? p[3] : p[c];
        }
    }
    if (!bitmap.save(QString::fromStdString(path), "BMP")) throw std::runtime_error("cannot save " + path);
    return path;
}

// The files for replacing with `rgba` (1024x1024; for DXT3 its alpha too).
TReplaceFiles MakeReplaceFiles(TTexFormat kind, const TBytes& rgba)
{
    const std::string pattern = fixtures::MakeScratchFolder("pelmora-replace-bench");
    TReplaceFiles files;
    files.Folder = pattern;
    fixtures::TFixtureDictionary fixture;
    const int compression = kind == TTexFormat::DXT3 ? 3 : 1;
    fixture.Textures = {fixtures::MakeDxtTexture("wall", kSide, kSide, compression, {TBytes(BlockBytes(kind), 0)})};
    files.Dict.FileName = pattern + "/wall.txd";
    fixtures::WriteFile(files.Dict.FileName, fixtures::WriteDictionary(fixture));
    ReadDict(files.Dict);
    files.Colour = SaveBitmap(rgba, false, pattern + "/colour.bmp");
    if (kind == TTexFormat::DXT3) files.Alpha = SaveBitmap(rgba, true, pattern + "/alpha.bmp");
    return files;
}

template <TTexFormat kKind>
void BM_ReplaceTextureInPlace(benchmark::State& state)
{
    const TReplaceFiles files = MakeReplaceFiles(kKind, Source(kKind));
    for (auto _ : state) ReplaceTextureInPlace(files.Dict, 0, TFormatSet::Basic, files.Colour, files.Alpha);
    TRgbaImage image;
    if (!GetTexture(files.Dict, 0, TFormatSet::Basic, image)) state.SkipWithError("cannot decode the result");
    ReportQuality(state, kKind, image.Pixels);
    fs::remove_all(files.Folder);
}

void Shape(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0); }

BENCHMARK(BM_ReplaceTextureInPlace<TTexFormat::DXT1>)->Name("ReplaceTextureInPlaceDXT1_1024")->Apply(Shape);
BENCHMARK(BM_ReplaceTextureInPlace<TTexFormat::DXT3>)->Name("ReplaceTextureInPlaceDXT3_1024")->Apply(Shape);

// ---- Smooth photographs ----------------------------------------------------
//
// Each photograph of photos1024/ (bench/fetch_pictures.sh) replaces a DXT1
// texture through `pelmora-cli replace` as users run it (start, read the
// bitmap, encode on all cores, write), timed in turns with libsquish's
// cluster fit encoding the same pixels on one thread: medians of three
// libsquish runs and of fifteen of ours. Photographs are where libsquish is
// cheapest, since many blocks hold few distinct colours. dB is our PSNR
// less cluster fit's, both through the standard decode (the command writes
// CompressToDXT's blocks).

double StandardPsnr(const TBytes& blocks, const TBytes& rgba)
{
    TBytes decoded(rgba.size(), 0);
    DecodeStandard(TTexFormat::DXT1, blocks.data(), decoded.data(), kSide, kSide);
    return Psnr(decoded, rgba, 0, 3);
}

void BM_ReplacePhoto(benchmark::State& state, const std::string& path)
{
    const bench::TBenchPicture photo = bench::LoadPicture(path, true);
    if (photo.Width != kSide || photo.Height != kSide) {
        state.SkipWithError("not a 1024x1024 picture");
        return;
    }
    const TReplaceFiles files = MakeReplaceFiles(TTexFormat::DXT1, photo.Rgba);
    TBytes squishBlocks(BlockBytes(TTexFormat::DXT1), 0);
    bench::TTurns turns;
    for (auto _ : state)
        turns = bench::TimeInTurns(
            3, 5,
            [&] {
                bench::SquishOneThread(photo.Rgba.data(), kSide, kSide, squish::kDxt1 | squish::kColourClusterFit,
                                       squishBlocks.data());
            },
            [&] {
                bench::RunProgram(PELMORA_CLI,
                                  {"replace", files.Dict.FileName, "--index", "0", "--color", files.Colour});
            });
    TBytes ours(BlockBytes(TTexFormat::DXT1), 0);
    CompressToDXT(photo.Rgba.data(), kSide, kSide, TTexFormat::DXT1, ours.data());
    state.counters["cluster_ms"] = turns.Reference * 1e3;
    state.counters["ours_ms"] = turns.Candidate * 1e3;
    state.counters["speedup"] = turns.SpeedUp();
    state.counters["dB"] = StandardPsnr(ours, photo.Rgba) - StandardPsnr(squishBlocks, photo.Rgba);
    fs::remove_all(files.Folder);
}

// One row per photograph: ReplacePhoto1024/NAME.
const bool kPhotosRegistered = [] {
    for (const std::string& path : bench::PictureFiles("photos1024"))
        benchmark::RegisterBenchmark(("ReplacePhoto1024/" + fs::path(path).stem().string()).c_str(), BM_ReplacePhoto,
                                     path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    return true;
}();

} // namespace
} // namespace pelmora
