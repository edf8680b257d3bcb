// Finding textures by name across an archive of many dictionaries.

#include "containers/unitFind.h"
#include "unitBigFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelmora {
namespace {

constexpr int kTextures = fixtures::kFindDictionaryCount * fixtures::kFindTexturesPerDictionary;

// A scratch folder holding find.img and find.dir (700 dictionaries of 10
// textures) for the whole run.
const std::string& FindArchive()
{
    static const std::string img = [] {
        const std::string folder = fixtures::MakeScratchFolder("pelmora-bench-find");
        const fixtures::TFixtureArchive archive = fixtures::ManyDictionariesArchive();
        fixtures::WriteFile(folder + "/find.img", archive.Img);
        fixtures::WriteFile(folder + "/find.dir", archive.Dir);
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(FindArchive()).parent_path()); });
        return folder + "/find.img";
    }();
    return img;
}

// `pattern` over every texture of the archive: "*" hits all 7,000, the
// other pattern none, so reporting hits is measured apart from matching.
void BM_Find7000TexturesInArchive(benchmark::State& state, const char* pattern, int expectedHits)
{
    int hits = 0, faults = 0;
    for (auto _ : state) {
        hits = 0;
        faults = FindTextures(pattern, FindArchive(), [&hits](const TTextureHit&) { ++hits; },
                              [](const std::string&) {});
    }
    if (hits != expectedHits || faults != 0) state.SkipWithError("wrong hit count");
    state.counters["textures/s"] = benchmark::Counter(double(kTextures), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_Find7000TexturesInArchive, all, "*", kTextures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find7000TexturesInArchive, none, "*wall?", 0)->Unit(benchmark::kMillisecond);

// The reference: reading every byte of the same archive once.
void BM_ReadWholeArchive(benchmark::State& state)
{
    std::vector<char> bytes(std::filesystem::file_size(FindArchive()));
    for (auto _ : state) {
        std::ifstream in(FindArchive(), std::ios::binary);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadWholeArchive)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmora
