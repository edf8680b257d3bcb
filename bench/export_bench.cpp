// Exporting a 1,000-texture dictionary as TGA and as BMP, against writing
// the same files with plain large writes: the cost of decoding, building
// the file bytes and replacing each file whole (temporary name, rename).
//
// Every iteration overwrites the files of the previous one, as the plain
// writes do (O_TRUNC). Wall-clock time, since the work is I/O.

#include "containers/unitDictionary.h"
#include "export/unitExport.h"
#include "unitBigFixtures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

struct TExportBench {
    std::string Folder;
    TDictionary Dict;
    std::vector<int> All;
};

const TExportBench& Bench()
{
    static const TExportBench bench = [] {
        const std::string pattern = fixtures::MakeScratchFolder("pelmora-export-bench");
        std::atexit([] { fs::remove_all(Bench().Folder); });
        TExportBench b;
        b.Folder = pattern;
        b.Dict.FileName = pattern + "/big.txd";
        fixtures::WriteFile(b.Dict.FileName, fixtures::WriteDictionary(fixtures::BigDictionary()));
        ReadDict(b.Dict);
        b.All.resize(b.Dict.Textures.size());
        std::iota(b.All.begin(), b.All.end(), 0);
        return b;
    }();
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
    for (auto _ : state) summary = ExportSelected(bench.Dict, bench.All, out, kKind, yes);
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

BENCHMARK(BM_Export1000<TExportKind::Tga>)->Name("ExportTga1000")->Apply(Shape);
BENCHMARK(BM_PlainWrite1000)->Name("PlainWriteTgaBytes1000")->Arg(kTgaFileBytes)->Apply(Shape);
BENCHMARK(BM_Export1000<TExportKind::Texture>)->Name("ExportBmp1000")->Apply(Shape);
BENCHMARK(BM_PlainWrite1000)->Name("PlainWriteBmpBytes1000")->Arg(kBmpFileBytes)->Apply(Shape);

} // namespace
} // namespace pelmora
