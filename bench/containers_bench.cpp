// Reading dictionaries and listing archive directories.

#include "containers/unitDocument.h"
#include "unitBigFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

// A scratch folder holding big.txd, big.img and big.dir for the whole run.
const std::string& BigFolder()
{
    static const std::string folder = [] {
        const std::string pattern = fixtures::MakeScratchFolder("pelmora-bench");
        fixtures::WriteBig(pattern);
        // Registered inside the initializer, so the scratch folder is removed at process exit only
        // once it has been made.
        std::atexit([] { std::filesystem::remove_all(BigFolder()); });
        return pattern;
    }();
    return folder;
}

void BM_ReadDict1000Textures(benchmark::State& state)
{
    TDictionary dict;
    dict.FileName = BigFolder() + "/big.txd";
    // Each iteration rereads the whole dictionary into the same object, so the count checked after
    // the loop comes from the last read.
    for (auto _ : state) {
        ReadDict(dict);
        benchmark::DoNotOptimize(dict.Textures.data());
    }
    // Checked after timing, so a wrong count marks the run as an error instead of reporting a
    // rate.
    if (dict.Textures.size() != std::size_t(fixtures::kBigTextureCount)) state.SkipWithError("wrong texture count");
    // The iteration-invariant rate multiplies by iterations and divides by time: 1000 textures, 10
    // iterations, 0.5 s gives 20000/s.
    state.counters["textures/s"] =
        benchmark::Counter(double(dict.Textures.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadDict1000Textures)->Unit(benchmark::kMillisecond);

void BM_ListArchive20000Entries(benchmark::State& state)
{
    const std::string img = BigFolder() + "/big.img";
    TDocument doc;
    for (auto _ : state) {
        // Passing false keeps the first entry unopened, so only listing the archive directory is
        // timed.
        LoadDict(doc, img, /*openFirstEntry=*/false);
        benchmark::DoNotOptimize(doc.DictItems.data());
    }
    if (doc.Archive.Count != fixtures::kBigDirEntryCount) state.SkipWithError("wrong entry count");
    state.counters["entries/s"] =
        benchmark::Counter(double(doc.Archive.Count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListArchive20000Entries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmora
