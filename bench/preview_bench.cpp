// What a click on a texture costs before the window paints: reading its
// data from the file, decoding it and turning it into the preview picture
// (RgbaToBitmap), for a 2048x2048 DXT1 and DXT3 texture, in colour and as
// the alpha view. The goal is one frame, 16 ms.

#include "containers/unitDictionary.h"
#include "imaging/unitPreview.h"
#include "unitFixtureWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

constexpr int kSide = 2048;

// A dictionary of one 2048x2048 DXT1 and one DXT3 texture of random blocks.
const TDictionary& PreviewDict()
{
    static const TDictionary dict = [] {
        const std::string folder = fixtures::MakeScratchFolder("pelmora-preview-bench");
        std::atexit([] { fs::remove_all(fs::path(PreviewDict().FileName).parent_path()); });
        std::mt19937 random(3);
        fixtures::TFixtureDictionary fixture;
        for (const int compression : {1, 3}) {
            const TTexFormat format = compression == 1 ? TTexFormat::DXT1 : TTexFormat::DXT3;
            fixtures::TBytes blocks(std::size_t(TextureDataNeeded(format, kSide, kSide)));
            for (auto& b : blocks) b = std::uint8_t(random());
            fixture.Textures.push_back(fixtures::MakeDxtTexture(compression == 1 ? "dxt1" : "dxt3", kSide, kSide,
                                                                compression, {blocks}));
        }
        TDictionary d;
        d.FileName = folder + "/preview.txd";
        fixtures::WriteFile(d.FileName, fixtures::WriteDictionary(fixture));
        ReadDict(d);
        return d;
    }();
    return dict;
}

// Args: texture index (0 DXT1, 1 DXT3), alpha view (0 or 1).
void BM_Preview2048(benchmark::State& state)
{
    const TDictionary& dict = PreviewDict();
    const int index = int(state.range(0));
    const bool alphaOnly = state.range(1) != 0;
    TPreview preview; // the window's, kept from click to click
    for (auto _ : state) {
        if (!preview.Show(dict, index, TFormatSet::Basic, alphaOnly)) state.SkipWithError("cannot decode the texture");
        benchmark::DoNotOptimize(preview.Picture().constBits());
    }
}

BENCHMARK(BM_Preview2048)
    ->Name("Preview2048")
    ->ArgNames({"dxt3", "alpha"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace pelmora
