// Importing 100 edited 256x256 pictures into a dictionary of 100 DXT1
// textures with full mip chains: the whole import (find and read the PNG
// pictures, decode the stored textures, compress, write in place), with
// and without rebuilding the smaller levels, beside the encoder alone on
// the same pictures, which shows its share of the whole.

#include "containers/unitDocument.h"
#include "imaging/unitImageProcess.h"
#include "imaging/unitMipmaps.h"
#include "imaging/unitRgbaImage.h"
#include "replace/unitImport.h"
#include "unitDemoPictures.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

using fixtures::TBytes;

constexpr int kTextures = 100;
constexpr int kSide = 256;

std::string Name(int i) { return "tex" + std::to_string(i); }

// The brick wall, tinted per texture so that no two pictures are alike.
TRgbaImage Picture(int i)
{
    TRgbaImage image{kSide, kSide, fixtures::DrawBrickWall(kSide, kSide).Pixels};
    for (std::size_t p = 0; p < image.Pixels.size(); p += 4) {
        image.Pixels[p] = std::uint8_t(image.Pixels[p] + i);
        image.Pixels[p + 3] = 255;
    }
    return image;
}

// A scratch folder with the dictionary (zero blocks at every level) and
// the folder of pictures, for the whole run.
const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string dir = fixtures::MakeScratchFolder("pelmora-bench-import");
        fixtures::TFixtureDictionary dict;
        std::filesystem::create_directories(dir + "/pictures");
        for (int i = 0; i < kTextures; ++i) {
            std::vector<TBytes> levels;
            // 256, 128, ... 4, then 2 and 1 in one block each.
            for (int side = kSide; side >= 1; side /= 2)
                levels.emplace_back(std::size_t(TextureDataNeeded(TTexFormat::DXT1, std::max(4, side), std::max(4, side))), 0);
            dict.Textures.push_back(fixtures::MakeDxtTexture(Name(i), kSide, kSide, 1, levels));
            const TRgbaImage picture = Picture(i);
            QImage(picture.Pixels.data(), kSide, kSide, QImage::Format_RGBA8888)
                .save(QString::fromStdString(dir + "/pictures/" + Name(i) + ".png"));
        }
        fixtures::WriteFile(dir + "/import.txd", fixtures::WriteDictionary(dict));
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return dir;
    }();
    return folder;
}

void BM_Import100Textures256(benchmark::State& state)
{
    const bool mips = state.range(0) != 0;
    const TWriteLock lock(TWriteLock::DocumentFiles(Folder() + "/import.txd"));
    TDocument doc;
    LoadDict(doc, Folder() + "/import.txd");
    int replaced = 0;
    for (auto _ : state) {
        const TImportPlan plan = PlanImport(doc, -1, Folder() + "/pictures", TFormatSet::Basic, mips);
        ApplyImport(plan, {}, lock);
        replaced = 0;
        for (const TImportItem& item : plan.Items) replaced += item.Outcome == TImportOutcome::Replaced;
    }
    if (replaced != kTextures) state.SkipWithError("not every texture was replaced");
    state.counters["textures/s"] = benchmark::Counter(kTextures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Import100Textures256)->ArgName("mips")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoder's share: CompressToDXT on the same 100 pictures, full size
// only (Arg 0) or with every smaller level halved and encoded too (Arg 1).
void BM_EncoderOnly100Textures256(benchmark::State& state)
{
    const bool mips = state.range(0) != 0;
    std::vector<TRgbaImage> pictures;
    for (int i = 0; i < kTextures; ++i) pictures.push_back(Picture(i));
    TBytes out(std::size_t(TextureDataNeeded(TTexFormat::DXT1, kSide, kSide)));
    for (auto _ : state) {
        for (const TRgbaImage& picture : pictures) {
            CompressToDXT(picture.Pixels.data(), kSide, kSide, TTexFormat::DXT1, out.data());
            for (TRgbaImage level = picture; mips && level.Width > 4;) {
                level = HalveImage(level);
                CompressToDXT(level.Pixels.data(), level.Width, level.Height, TTexFormat::DXT1, out.data());
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["textures/s"] = benchmark::Counter(kTextures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncoderOnly100Textures256)->ArgName("mips")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace pelmora
