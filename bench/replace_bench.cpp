// Replacing a 1024x1024 DXT1 and DXT3 texture: the whole replace (load the
// bitmaps, compress, write in place), the encoder bridge alone, and
// libsquish's cluster fit run block by block on one thread, the reference
// for both speed and quality.
//
// Quality is the PSNR of decode(encode(image)) against the source: colour
// over R, G and B, and for DXT3 also alpha. The source is the demo brick
// wall (grain, mortar lines, per-brick tints); DXT3 takes its alpha from
// the demo glow. Wall-clock time, since the bridge runs on all cores.

#include "containers/unitDictionary.h"
#include "imaging/unitImageProcess.h"
#include "replace/unitReplace.h"
#include "unitDemoPictures.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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

TBytes DecodeBlocks(TTexFormat kind, const TBytes& blocks)
{
    TBytes rgba(std::size_t(kSide) * kSide * 4, 0);
    (kind == TTexFormat::DXT3 ? DecodeDXT3 : DecodeDXT1)(blocks.data(), rgba.data(), kSide, kSide);
    return rgba;
}

std::size_t BlockBytes(TTexFormat kind)
{
    return std::size_t(TextureDataNeeded(kind, kSide, kSide));
}

template <TTexFormat kKind>
void BM_CompressToDXT(benchmark::State& state)
{
    const TBytes& source = Source(kKind);
    TBytes blocks(BlockBytes(kKind), 0);
    for (auto _ : state) {
        CompressToDXT(source.data(), kSide, kSide, kKind, blocks.data());
        benchmark::DoNotOptimize(blocks.data());
    }
    ReportQuality(state, kKind, DecodeBlocks(kKind, blocks));
}

// libsquish's cluster fit with the bridge's flags, one block at a time on
// the calling thread.
template <TTexFormat kKind>
void BM_SquishClusterFitOneThread(benchmark::State& state)
{
    const TBytes& source = Source(kKind);
    TBytes blocks(BlockBytes(kKind), 0);
    const int flags = squish::kColourClusterFit | (kKind == TTexFormat::DXT3 ? squish::kDxt3 : squish::kDxt1);
    const int blockBytes = kKind == TTexFormat::DXT3 ? 16 : 8;
    for (auto _ : state) {
        std::uint8_t* out = blocks.data();
        for (int by = 0; by < kSide / 4; ++by)
            for (int bx = 0; bx < kSide / 4; ++bx, out += blockBytes) {
                std::uint8_t pixels[64];
                for (int row = 0; row < 4; ++row) {
                    const std::size_t first = std::size_t(by * 4 + row) * kSide + std::size_t(bx) * 4;
                    std::memcpy(pixels + row * 16, &source[first * 4], 16);
                }
                squish::Compress(pixels, out, flags);
            }
        benchmark::DoNotOptimize(blocks.data());
    }
    ReportQuality(state, kKind, DecodeBlocks(kKind, blocks));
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

TReplaceFiles MakeReplaceFiles(TTexFormat kind)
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
    files.Colour = SaveBitmap(Source(kind), false, pattern + "/colour.bmp");
    if (kind == TTexFormat::DXT3) files.Alpha = SaveBitmap(Source(kind), true, pattern + "/alpha.bmp");
    return files;
}

template <TTexFormat kKind>
void BM_DoReplaceTex(benchmark::State& state)
{
    const TReplaceFiles files = MakeReplaceFiles(kKind);
    for (auto _ : state) benchmark::DoNotOptimize(DoReplaceTex(files.Dict, 0, files.Colour, files.Alpha));
    TRgbaImage image;
    if (!GetTexture(files.Dict, 0, image)) state.SkipWithError("cannot decode the result");
    ReportQuality(state, kKind, image.Pixels);
    fs::remove_all(files.Folder);
}

void Shape(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0); }

BENCHMARK(BM_DoReplaceTex<TTexFormat::DXT1>)->Name("DoReplaceTexDXT1_1024")->Apply(Shape);
BENCHMARK(BM_CompressToDXT<TTexFormat::DXT1>)->Name("CompressToDXT1_1024")->Apply(Shape);
BENCHMARK(BM_SquishClusterFitOneThread<TTexFormat::DXT1>)->Name("SquishClusterFitOneThreadDXT1_1024")->Apply(Shape);
BENCHMARK(BM_DoReplaceTex<TTexFormat::DXT3>)->Name("DoReplaceTexDXT3_1024")->Apply(Shape);
BENCHMARK(BM_CompressToDXT<TTexFormat::DXT3>)->Name("CompressToDXT3_1024")->Apply(Shape);
BENCHMARK(BM_SquishClusterFitOneThread<TTexFormat::DXT3>)->Name("SquishClusterFitOneThreadDXT3_1024")->Apply(Shape);

} // namespace
} // namespace pelmora
