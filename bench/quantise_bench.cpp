// The palette quantiser against libimagequant (pngquant's library, the
// reference of the tests and benchmarks only): quality and time side by
// side on the same pictures, in one run.
//
// Pictures: the photographs and game textures bench/fetch_pictures.sh
// fetches (opaque/, alpha/), cut to 256x256 at their centre, at 256 and at
// 16 colours; and every palettised texture of the real samples, decoded,
// at its own palette's colours (256, or 16 for a 4-bit one). No dithering
// on either side. libimagequant runs at its default speed (4), on one
// thread (its OpenMP loops are held to one), as ours does.
//
// Counters, pooled over the set: PSNR_rgb (colour over every pixel),
// PSNR_seen (colour weighted by alpha / 255: what shows over a
// background), PSNR_a (alpha). Each iteration quantises the next picture
// of the set, so the time is the time per picture.

#include "containers/unitDictionary.h"
#include "imaging/unitTextureReads.h"
#include "imaging/unitQuantise.h"
#include "unitBenchPictures.h"

#include <benchmark/benchmark.h>
#include <libimagequant.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using bench::TBenchPicture;

constexpr int kSide = 256;

// libimagequant's loops on one thread, as ours run.
const bool kOneThread = [] {
    omp_set_num_threads(1);
    return true;
}();

TBenchPicture Centre(const TBenchPicture& p)
{
    const int side = std::min({kSide, p.Width, p.Height});
    TBenchPicture cut{p.Name, side, side, {}};
    const int x0 = (p.Width - side) / 2, y0 = (p.Height - side) / 2;
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* row = &p.Rgba[(std::size_t(y0 + y) * std::size_t(p.Width) + std::size_t(x0)) * 4];
        cut.Rgba.insert(cut.Rgba.end(), row, row + std::size_t(side) * 4);
    }
    return cut;
}

struct TSet {
    std::vector<TBenchPicture> Pictures;
    std::vector<int> Colours; // per picture
};

TSet Fetched(const char* sub, bool opaque, int colours)
{
    TSet set;
    for (const TBenchPicture& p : bench::LoadPictures(sub, opaque)) {
        set.Pictures.push_back(Centre(p));
        set.Colours.push_back(colours);
    }
    return set;
}

// Every palettised texture of the samples, decoded.
TSet SampleTextures()
{
    TSet set;
    for (const char* file : {"d3d8/particle.txd", "d3d8/MISC.TXD", "d3d8/frontend.txd"}) {
        TDictionary dict;
        dict.FileName = std::string(PELMORA_SAMPLES_DIR) + "/" + file;
        try {
            ReadDict(dict);
        } catch (const std::exception&) {
            continue;
        }
        for (int i = 0; i < int(dict.Textures.size()); ++i) {
            const TTextureInfo& t = dict.Textures[std::size_t(i)];
            TRgbaImage image;
            if (!t.PaletteBytes() || !GetTexture(dict, i, TFormatSet::Basic, image)) continue;
            // An opaque texture shows its palette's alpha as 255.
            if (!t.HasAlpha())
                for (std::size_t a = 3; a < image.Pixels.size(); a += 4) image.Pixels[a] = 255;
            set.Pictures.push_back({TextureName(t), image.Width, image.Height, std::move(image.Pixels)});
            set.Colours.push_back(TextureFormat(t) == TTexFormat::Palette4 ? 16 : 256);
        }
    }
    return set;
}

const TSet& Set(int which)
{
    static const TSet sets[] = {Fetched("opaque", true, 256), Fetched("alpha", false, 256),
                                Fetched("opaque", true, 16),  Fetched("alpha", false, 16), SampleTextures()};
    return sets[which];
}

// A picture as a palette and indices, by either quantiser.
struct TPaletted {
    std::vector<TPaletteEntry> Palette;
    std::vector<std::uint8_t> Indices;
};

TPaletted Ours(const TBenchPicture& p, int colours)
{
    TQuantised q = QuantiseImage(TRgbaImage{p.Width, p.Height, p.Rgba}, colours, false);
    return {std::move(q.Palette), std::move(q.Indices)};
}

TPaletted Reference(const TBenchPicture& p, int colours)
{
    TPaletted out;
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, colours);
    liq_image* image = liq_image_create_rgba(attr, p.Rgba.data(), p.Width, p.Height, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_set_dithering_level(result, 0);
        out.Indices.resize(std::size_t(p.Width) * std::size_t(p.Height));
        liq_write_remapped_image(result, image, out.Indices.data(), out.Indices.size());
        const liq_palette* palette = liq_get_palette(result);
        for (unsigned i = 0; i < palette->count; ++i)
            out.Palette.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b, palette->entries[i].a});
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return out;
}

struct TSquares {
    double Rgb = 0, Seen = 0, SeenWeight = 0, Alpha = 0, Pixels = 0;
};

void AddSquares(TSquares& s, const TBenchPicture& p, const TPaletted& q)
{
    for (std::size_t i = 0; i < q.Indices.size(); ++i) {
        const std::uint8_t* want = &p.Rgba[i * 4];
        const TPaletteEntry& got = q.Palette[q.Indices[i]];
        const double seen = want[3] / 255.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double d = double(want[c]) - got[c];
            s.Rgb += d * d;
            s.Seen += seen * d * d;
        }
        s.SeenWeight += 3 * seen;
        s.Alpha += (double(want[3]) - got[3]) * (double(want[3]) - got[3]);
        s.Pixels += 1;
    }
}

double Psnr(double squares, double samples)
{
    return squares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}

template <TPaletted (*kQuantise)(const TBenchPicture&, int)>
void BM_Quantise(benchmark::State& state)
{
    const TSet& set = Set(int(state.range(0)));
    if (set.Pictures.empty()) {
        state.SkipWithError("no pictures: run bench/fetch_pictures.sh (and keep the samples beside the project)");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kQuantise(set.Pictures[next], set.Colours[next]));
        next = (next + 1) % set.Pictures.size();
    }
    TSquares s;
    for (std::size_t i = 0; i < set.Pictures.size(); ++i) AddSquares(s, set.Pictures[i], kQuantise(set.Pictures[i], set.Colours[i]));
    state.counters["PSNR_rgb"] = Psnr(s.Rgb, 3 * s.Pixels);
    state.counters["PSNR_seen"] = Psnr(s.Seen, s.SeenWeight);
    state.counters["PSNR_a"] = Psnr(s.Alpha, s.Pixels);
    state.counters["pictures"] = double(set.Pictures.size());
}

// Sets: 0 opaque at 256 colours, 1 alpha at 256, 2 opaque at 16, 3 alpha at
// 16, 4 the samples' palettised textures at their own count.
BENCHMARK(BM_Quantise<Ours>)->Name("Quantise/ours")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantise<Reference>)->Name("Quantise/libimagequant")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmora
