// The cost of the transaction every write runs as. An in-place write of a
// 1024x1024 DXT1 texture's data (512 KiB) into a 64 MiB file through the
// transaction (rollback journal written, flushed and removed) against the
// same bytes written and flushed with nothing around them; and compact of
// a 64 MiB archive with holes without and with an undo journal (which
// keeps the old .img itself rather than a copy of its bytes).

#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "replace/unitJournal.h"
#include "replace/unitRewrite.h"
#include "unitFixtureWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

using fixtures::TBytes;

constexpr std::size_t kFileBytes = std::size_t(64) << 20;
constexpr std::int64_t kAt = std::int64_t(40) << 20;
constexpr std::size_t kTextureBytes = std::size_t(512) << 10;

std::string Folder()
{
    static const std::string folder = [] {
        const std::string made = fixtures::MakeScratchFolder("pelmora-bench-transaction");
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return made;
    }();
    return folder;
}

std::string BigFile()
{
    const std::string path = Folder() + "/big.img";
    if (!FileExists(path)) fixtures::WriteFile(path, TBytes(kFileBytes, 0x33));
    return path;
}

void BM_InPlaceWriteThroughTheTransaction(benchmark::State& state)
{
    const std::string path = BigFile();
    std::vector<TFileWrite> writes(1);
    writes[0].Path = path;
    writes[0].Ranges.push_back({kAt, TBytes(kTextureBytes, 0x44)});
    const TWriteLock lock({path});
    for (auto _ : state) {
        writes[0].Ranges[0].Bytes[0] ^= 1;  // a change every time
        WriteFiles(lock, writes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTextureBytes));
}
BENCHMARK(BM_InPlaceWriteThroughTheTransaction)->Unit(benchmark::kMillisecond);

// The reference: the same bytes written at the same place and flushed.
void BM_InPlaceWritePlain(benchmark::State& state)
{
    const std::string path = BigFile();
    TBytes bytes(kTextureBytes, 0x44);
    for (auto _ : state) {
        bytes[0] ^= 1;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        WriteAll(fd, path, bytes.data(), bytes.size(), kAt);
        if (::fdatasync(fd) != 0) state.SkipWithError("fdatasync failed");
        CloseChecked(fd, path);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTextureBytes));
}
BENCHMARK(BM_InPlaceWritePlain)->Unit(benchmark::kMillisecond);

// A version 1 archive of 64 entries of 1 MiB, every other one preceded by
// a hole of 1 MiB: compact moves almost every entry.
void WriteArchiveWithHoles(const std::string& img)
{
    std::vector<fixtures::TFixtureEntry> entries;
    for (int i = 0; i < 96; ++i)
        entries.push_back({(i % 3 == 2 ? "hole" : "entry") + std::to_string(i) + ".dff", TBytes(std::size_t(1) << 20, std::uint8_t(i))});
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive(entries);
    TBytes dir;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (i % 3 != 2) dir.insert(dir.end(), archive.Dir.begin() + std::ptrdiff_t(i * 32), archive.Dir.begin() + std::ptrdiff_t(i * 32 + 32));
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(ChangeExt(img, ".dir"), dir);
}

void BM_Compact(benchmark::State& state)
{
    const bool undo = state.range(0) != 0;
    const std::string img = Folder() + "/holes.img", journal = Folder() + "/compact.undo";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(journal);
        std::filesystem::remove(journal + ".old");
        WriteArchiveWithHoles(img);
        state.ResumeTiming();
        const TWriteLock lock(TWriteLock::DocumentFiles(img));
        const TCompactPlan plan = PlanCompact(img);
        TWriteOptions options;
        if (undo) options.JournalPath = journal;
        WriteFiles(lock, plan.Writes, options);
    }
    state.SetLabel(undo ? "with --undo" : "without --undo");
}
BENCHMARK(BM_Compact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmora
