// Exporting a 1,000-texture dictionary as TGA and as BMP, against writing
// the same files with plain large writes: the cost of decoding, building
// the file bytes and replacing each file whole (temporary name, rename).
// Then PNG beside TGA on textures of real pictures, against the PNG export
// as it was (one by one, QImage's default compression), and PNG's
// compression levels.
//
// Every iteration overwrites the files of the previous one, as the plain
// writes do (O_TRUNC). Wall-clock time, since the work is I/O.

#include "containers/unitDictionary.h"
#include "export/unitExport.h"
#include "export/unitFileWriter.h"
#include "export/unitPngWriter.h"
#include "imaging/unitImageProcess.h"
#include "imaging/unitTextureReads.h"
#include "unitBenchPictures.h"
#include "unitBigFixtures.h"
#include "unitTurns.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <stdexcept>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

struct TExportBench {
    std::string Folder;
    TDictionary Dict;
    std::vector<int> All;
};

// `fixture` written as NAME.txd into a scratch folder of its own, which is
// removed when the benchmarks end.
TExportBench MakeBench(const std::string& name, const fixtures::TFixtureDictionary& fixture)
{
    static std::vector<std::string> made;
    if (made.empty()) std::atexit([] {
        for (const std::string& folder : made) fs::remove_all(folder);
    });
    TExportBench b;
    b.Folder = fixtures::MakeScratchFolder("pelmora-" + name + "-bench");
    made.push_back(b.Folder);
    b.Dict.FileName = b.Folder + "/" + name + ".txd";
    fixtures::WriteFile(b.Dict.FileName, fixtures::WriteDictionary(fixture));
    ReadDict(b.Dict);
    b.All.resize(b.Dict.Textures.size());
    std::iota(b.All.begin(), b.All.end(), 0);
    return b;
}

const TExportBench& Bench()
{
    static const TExportBench bench = MakeBench("big", fixtures::BigDictionary());
    return bench;
}

std::string OutFolder(const char* name)
{
    const std::string folder = Bench().Folder + "/" + name;
    fs::create_directories(folder);
    return folder;
}

// Bytes of one exported file of a kBigTextureSide square texture.
constexpr std::size_t kSide = fixtures::kBigTextureSide;
constexpr std::size_t kTgaFileBytes = 18 + kSide * kSide * 4;
constexpr std::size_t kBmpFileBytes = 54 + kSide * kSide * 3; // rows of 64 pixels need no padding

void Report(benchmark::State& state, std::size_t fileBytes)
{
    const auto files = std::int64_t(Bench().All.size());
    state.SetBytesProcessed(state.iterations() * files * std::int64_t(fileBytes));
    state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
}

template <TExportKind kKind>
void BM_Export1000(benchmark::State& state)
{
    const TExportBench& bench = Bench();
    const std::string out = OutFolder(kKind == TExportKind::Tga ? "tga" : "bmp");
    const TAskOverwrite yes = [](const std::string&) { return true; };
    TExportSummary summary;
    for (auto _ : state) summary = ExportSelected(bench.Dict, bench.All, TFormatSet::Basic, out, kKind, yes);
    const bool tga = kKind == TExportKind::Tga;
    const std::size_t fileBytes = tga ? kTgaFileBytes : kBmpFileBytes;
    const std::string last = out + "/big00999" + (tga ? ".tga" : ".bmp");
    if (summary.Written != int(bench.All.size()) || fs::file_size(last) != fileBytes)
        state.SkipWithError("export did not write every file whole");
    Report(state, fileBytes);
}

// The floor: the same number of files of the same size, each one open,
// one write, close.
void BM_PlainWrite1000(benchmark::State& state)
{
    const std::size_t fileBytes = std::size_t(state.range(0));
    const std::string out = OutFolder(fileBytes == kTgaFileBytes ? "plain-tga" : "plain-bmp");
    const std::vector<std::uint8_t> bytes(fileBytes, 0x5A);
    const std::size_t files = Bench().All.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < files; ++i) {
            const std::string path = out + "/" + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0) {
                state.SkipWithError("plain write failed");
                return;
            }
        }
    }
    Report(state, fileBytes);
}

void Shape(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }

// ---- TGA against plain writes, in turns ---------------------------------------
//
// 300 DXT1 textures of 256x256 as TGA, each run into an empty folder after
// the previous run's files are gone and on disk (untimed), against writing
// as many files of the same size with one open, write and close each:
// in this process, and as processes of their own (pelmora-cli export
// against bench/plainWriteMain.cpp), which adds the command line's start.

constexpr int kTgaCount = 300, kTgaSide = 256;
constexpr std::size_t kTga256Bytes = 18 + std::size_t(kTgaSide) * kTgaSide * 4;

const TExportBench& TgaBench()
{
    static const TExportBench bench = MakeBench("tga300", fixtures::BigDictionary(kTgaCount, kTgaSide));
    return bench;
}

void PlainWrites(const std::string& folder, int count, std::size_t fileBytes)
{
    const std::vector<std::uint8_t> bytes(fileBytes, 0x5A);
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0)
            throw std::runtime_error("plain write failed");
    }
}

void ReportTurns(benchmark::State& state, const bench::TTurns& turns)
{
    state.counters["plain_ms"] = turns.Reference * 1e3;
    state.counters["export_ms"] = turns.Candidate * 1e3;
    state.counters["ratio"] = turns.Ratio();
    state.counters["ratio_min"] = turns.LeastRatio;
    state.counters["ratio_max"] = turns.MostRatio;
}

// kProcesses: both as processes of their own.
template <bool kProcesses>
void BM_TgaAgainstPlain(benchmark::State& state)
{
    const TExportBench& bench = TgaBench();
    const std::string plain = bench.Folder + "/plain", out = bench.Folder + "/tga";
    const auto prepare = [&] {
        fs::remove_all(plain);
        fs::remove_all(out);
        fs::create_directories(plain);
        fs::create_directories(out);
        ::sync();
    };
    const TAskOverwrite yes = [](const std::string&) { return true; };
    bench::TTurns turns;
    for (auto _ : state)
        turns = bench::TimeInTurns(
            9, 1,
            [&] {
                if constexpr (kProcesses)
                    bench::RunProgram(PELMORA_PLAIN_WRITE,
                                      {plain, std::to_string(kTgaCount), std::to_string(kTga256Bytes)});
                else
                    PlainWrites(plain, kTgaCount, kTga256Bytes);
            },
            [&] {
                if constexpr (kProcesses)
                    bench::RunProgram(PELMORA_CLI, {"export", bench.Dict.FileName, "--as", "tga", "--out", out});
                else
                    ExportSelected(bench.Dict, bench.All, TFormatSet::Basic, out, TExportKind::Tga, yes);
            },
            prepare);
    if (fs::file_size(out + "/big00299.tga") != kTga256Bytes) state.SkipWithError("export did not write every file whole");
    ReportTurns(state, turns);
}

// ---- PNG against TGA on real pictures ---------------------------------------
//
// A dictionary of 128x128 textures cut from the benchmark pictures (DXT1
// from the photographs and terrain, DXT3 from the textures with alpha),
// else the synthetic 1,000-texture one. PNG's cost and size depend on the
// content, which synthetic blocks do not have.

constexpr int kTile = 128;

void AddTiles(const std::vector<bench::TBenchPicture>& pictures, bool dxt3, fixtures::TFixtureDictionary& dict)
{
    const TTexFormat format = dxt3 ? TTexFormat::DXT3 : TTexFormat::DXT1;
    for (const bench::TBenchPicture& p : pictures)
        for (int y = 0; y + kTile <= p.Height; y += kTile)
            for (int x = 0; x + kTile <= p.Width; x += kTile) {
                std::vector<std::uint8_t> tile;
                for (int row = 0; row < kTile; ++row) {
                    const auto at = p.Rgba.begin() + (std::ptrdiff_t(y + row) * p.Width + x) * 4;
                    tile.insert(tile.end(), at, at + kTile * 4);
                }
                fixtures::TBytes blocks(std::size_t(TextureDataNeeded(format, kTile, kTile)));
                CompressToDXT(tile.data(), kTile, kTile, format, blocks.data());
                dict.Textures.push_back(fixtures::MakeDxtTexture(
                    "tile" + std::to_string(dict.Textures.size()), kTile, kTile, dxt3 ? 3 : 1, {blocks}));
            }
}

const TExportBench& RealBench()
{
    static const TExportBench bench = [] {
        fixtures::TFixtureDictionary fixture;
        AddTiles(bench::LoadPictures("opaque", true), false, fixture);
        AddTiles(bench::LoadPictures("alpha", false), true, fixture);
        if (fixture.Textures.empty()) fixture = fixtures::BigDictionary();
        return MakeBench("real", fixture);
    }();
    return bench;
}

std::uintmax_t FolderBytes(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
    return bytes;
}

void ReportFiles(benchmark::State& state, const std::string& folder)
{
    const auto bytes = FolderBytes(folder);
    const auto files = double(RealBench().All.size());
    state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kB/file"] = double(bytes) / files / 1000;
}

template <TExportKind kKind>
void BM_ExportReal(benchmark::State& state)
{
    const TExportBench& bench = RealBench();
    const std::string out = bench.Folder + (kKind == TExportKind::Png ? "/png" : "/tga");
    fs::create_directories(out);
    const TAskOverwrite yes = [](const std::string&) { return true; };
    TExportSummary summary;
    for (auto _ : state) summary = ExportSelected(bench.Dict, bench.All, TFormatSet::Basic, out, kKind, yes);
    if (summary.Written != int(bench.All.size())) state.SkipWithError("export did not write every file");
    ReportFiles(state, out);
}

// The PNG export as it was: one texture after the other, QImage's default
// compression.
void ExportPngOneByOneDefault(const TExportBench& bench, const std::string& out)
{
    for (const int index : bench.All) {
        TRgbaImage image;
        GetTexture(bench.Dict, index, TFormatSet::Basic, image);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(image.Pixels.data(), image.Width, image.Height, image.Width * 4, QImage::Format_RGBA8888)
            .save(&buffer, "PNG");
        WriteWholeFile(out + "/tile" + std::to_string(index) + ".png", bytes.constData(), std::size_t(bytes.size()));
    }
}

void BM_PngOneByOneDefault(benchmark::State& state)
{
    const TExportBench& bench = RealBench();
    const std::string out = bench.Folder + "/png-before";
    fs::create_directories(out);
    for (auto _ : state) ExportPngOneByOneDefault(bench, out);
    ReportFiles(state, out);
}

// The goal's measure: the PNG export against the export as it was, timed in
// turns (medians of five rounds), and the files' size against the old ones.
void BM_PngSpeedUp(benchmark::State& state)
{
    const TExportBench& bench = RealBench();
    const std::string before = bench.Folder + "/png-before", now = bench.Folder + "/png";
    fs::create_directories(before);
    fs::create_directories(now);
    const TAskOverwrite yes = [](const std::string&) { return true; };
    bench::TTurns turns;
    for (auto _ : state)
        turns = bench::TimeInTurns(
            5, 1, [&] { ExportPngOneByOneDefault(bench, before); },
            [&] { ExportSelected(bench.Dict, bench.All, TFormatSet::Basic, now, TExportKind::Png, yes); });
    state.counters["before_ms"] = turns.Reference * 1e3;
    state.counters["ours_ms"] = turns.Candidate * 1e3;
    state.counters["speedup"] = turns.SpeedUp();
    state.counters["size_ratio"] = double(FolderBytes(now)) / double(FolderBytes(before));
}

// One thread's PNG encoding of the decoded textures at libdeflate level
// state.range(0), for choosing the export's setting; the reference row is
// the export as it was, QImage at its default (zlib level 6).
void BM_PngLevel(benchmark::State& state)
{
    const TExportBench& bench = RealBench();
    std::vector<TRgbaImage> images(bench.All.size());
    for (const int index : bench.All) GetTexture(bench.Dict, index, TFormatSet::Basic, images[std::size_t(index)]);
    const int level = int(state.range(0));
    TPngWriter writer(std::max(level, 1));
    std::vector<std::uint8_t> file;
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const TRgbaImage& image : images) {
            if (level == 0) {
                QByteArray qt;
                QBuffer buffer(&qt);
                buffer.open(QIODevice::WriteOnly);
                QImage(image.Pixels.data(), image.Width, image.Height, image.Width * 4, QImage::Format_RGBA8888)
                    .save(&buffer, "PNG");
                bytes += double(qt.size());
            } else {
                writer.Write(image, file);
                bytes += double(file.size());
            }
        }
    }
    state.counters["files/s"] = benchmark::Counter(double(images.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kB/file"] = bytes / double(images.size()) / 1000;
}

BENCHMARK(BM_Export1000<TExportKind::Tga>)->Name("ExportTga1000")->Apply(Shape);
BENCHMARK(BM_PlainWrite1000)->Name("PlainWriteTgaBytes1000")->Arg(kTgaFileBytes)->Apply(Shape);
BENCHMARK(BM_Export1000<TExportKind::Texture>)->Name("ExportBmp1000")->Apply(Shape);
BENCHMARK(BM_PlainWrite1000)->Name("PlainWriteBmpBytes1000")->Arg(kBmpFileBytes)->Apply(Shape);
BENCHMARK(BM_TgaAgainstPlain<false>)->Name("ExportTga300x256/vs_plain")->Iterations(1)->Apply(Shape);
BENCHMARK(BM_TgaAgainstPlain<true>)->Name("CliExportTga300x256/vs_plain")->Iterations(1)->Apply(Shape);
BENCHMARK(BM_ExportReal<TExportKind::Tga>)->Name("ExportRealTga")->Apply(Shape);
BENCHMARK(BM_ExportReal<TExportKind::Png>)->Name("ExportRealPng")->Apply(Shape);
BENCHMARK(BM_PngOneByOneDefault)->Name("ExportRealPngOneByOneDefault")->Apply(Shape);
BENCHMARK(BM_PngSpeedUp)->Name("ExportRealPng/speedup")->Iterations(1)->Apply(Shape);
// Arg: libdeflate's level, 0 for QImage's default.
BENCHMARK(BM_PngLevel)->Name("PngLevel")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Apply(Shape);

} // namespace
} // namespace pelmora
