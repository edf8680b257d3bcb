// Rewriting one texture of a big dictionary, against its reference: a
// plain copy of the same bytes written the same way (read, new file
// beside it, flushed, renamed over it). Sizes of 250 to 4,000 textures
// show how both grow with the file.

#include "containers/unitFile.h"
#include "replace/unitRewrite.h"
#include "unitFixtureWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

using fixtures::TBytes;

// A dictionary of `count` 64x64 DXT1 textures with their levels (2,752
// bytes of data each), in a scratch folder removed at exit.
std::string Dictionary(int count)
{
    static const std::string folder = [] {
        const std::string made = fixtures::MakeScratchFolder("pelmora-bench-rewrite");
        std::atexit([] { std::filesystem::remove_all(Dictionary(0)); });
        return made;
    }();
    if (count == 0) return folder;
    const std::string path = folder + "/dict" + std::to_string(count) + ".txd";
    if (!FileExists(path)) {
        fixtures::TFixtureDictionary dict;
        for (int i = 0; i < count; ++i) {
            std::vector<TBytes> levels;
            for (int side = 64; side >= 1; side /= 2)
                levels.emplace_back(std::size_t(std::max(1, side / 4) * std::max(1, side / 4) * 8), std::uint8_t(i));
            dict.Textures.push_back(fixtures::MakeDxtTexture("tex" + std::to_string(i), 64, 64, 1, levels));
        }
        fixtures::WriteFile(path, fixtures::WriteDictionary(dict));
    }
    return path;
}

TRgbaImage Picture()
{
    TRgbaImage picture{128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 200)};
    return picture;
}

void BM_RewriteOneTexture(benchmark::State& state)
{
    const std::string path = Dictionary(int(state.range(0)));
    const TRgbaImage picture = Picture();
    for (auto _ : state) {
        // Texture 0 resized to 128x128 with new levels: the dictionary
        // grows, and everything after the texture moves.
        const TRewriteResult result = RewriteDictionary(
            path, "",
            [&](TRewriteTarget& target, TRewriteResult& r) { RewriteTexture(target, 0, picture, nullptr, false, r.Warnings); },
            {});
        benchmark::DoNotOptimize(result.Writes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_RewriteOneTexture)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The reference: the file's bytes read and written as a new file beside
// it, flushed, renamed over it and the folder flushed, as the rewrite
// writes a dictionary.
void BM_CopyWholeFile(benchmark::State& state)
{
    const std::string path = Dictionary(int(state.range(0)));
    const std::string copy = path + ".new";
    for (auto _ : state) {
        const TBytes bytes = fixtures::ReadFile(path);
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAll(fd, copy, bytes.data(), bytes.size(), -1);
        ::fsync(fd);
        CloseChecked(fd, copy);
        std::rename(copy.c_str(), path.c_str());
        const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(folder);
        ::close(folder);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_CopyWholeFile)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmora
