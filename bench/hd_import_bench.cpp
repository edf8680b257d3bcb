// An HD pack imported (unitHdPack): pelmora-cli import pack.img --from up
// --resize --mips as users run it, beside the encoding alone of the same
// pictures with their levels (pelmora_encode_pack), each a process of its
// own run in turns, at 200 entries and at three times as many: wall-clock
// and CPU seconds and peak memory of each, and the import's time over the
// encoder's. The packs are made in the build folder once and kept.

#include "unitHdPack.h"
#include "unitTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pelmora {
namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TRuns {
    std::vector<double> Seconds, CpuSeconds, PeakBytes;

    void Add(const bench::TProgramUsage& usage)
    {
        Seconds.push_back(usage.Seconds);
        CpuSeconds.push_back(usage.CpuSeconds);
        PeakBytes.push_back(usage.PeakBytes);
    }
    void Report(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "_s"] = Median(Seconds);
        state.counters[prefix + "_cpu_s"] = Median(CpuSeconds);
        state.counters[prefix + "_cores"] = Median(CpuSeconds) / Median(Seconds);
        state.counters[prefix + "_MiB"] = Median(PeakBytes) / (1 << 20);
    }
};

// The encoder's run: its own timing of the encoding (it reads the pictures
// between batches), and its process's peak memory.
bench::TProgramUsage EncodeAlone(const std::string& folder, int entries)
{
    const std::string out = folder + "/encoded.txt";
    bench::TProgramUsage usage = bench::RunProgram(PELMORA_ENCODE_PACK, {folder, std::to_string(entries), out});
    std::ifstream(out) >> usage.Seconds >> usage.CpuSeconds;
    return usage;
}

void BM_HdImport(benchmark::State& state)
{
    const int entries = int(state.range(0));
    const std::string folder =
        bench::MakeHdPack(std::string(PELMORA_BENCH_DATA) + "/hd-pack-" + std::to_string(entries), entries);
    const std::string img = folder + "/work.img";
    TRuns imports, encodes;
    for (auto _ : state) {
        for (const char* extension : {".img", ".dir"})
            std::filesystem::copy_file(folder + "/pack" + extension, folder + "/work" + extension,
                                       std::filesystem::copy_options::overwrite_existing);
        encodes.Add(EncodeAlone(folder, entries));
        imports.Add(bench::RunProgram(PELMORA_CLI, {"import", img, "--from", folder + "/up", "--resize", "--mips"}));
        state.SetIterationTime(imports.Seconds.back());
    }
    imports.Report(state, "import");
    encodes.Report(state, "encode");
    state.counters["import_over_encode"] = Median(imports.Seconds) / Median(encodes.Seconds);
}
BENCHMARK(BM_HdImport)->ArgName("entries")->Arg(200)->Arg(600)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace pelmora
