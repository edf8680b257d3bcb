// Decode throughput of the pixel decoders, and of libsquish's own
// decompressor on the same block data for comparison.
//
// Inputs are random bytes (fixed seed), built before the timed loop: for
// block formats every colour block is equally likely to use either colour
// rule, the hardest case for a decoder that branches on it. Wall-clock time
// is measured because libsquish spreads DecompressImage over OpenMP threads.

#include "imaging/unitBlockCodec.h"
#include "imaging/unitImageProcess.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes RandomBytes(std::int64_t count)
{
    std::mt19937 random(7);
    TBytes bytes(std::size_t(count), 0);
    for (std::uint8_t& b : bytes) b = std::uint8_t(random());
    return bytes;
}

void ReportPixels(benchmark::State& state, int side)
{
    const double pixels = double(side) * side * double(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(pixels) * 4);
}

// The first block as the per-block helpers decode it, to check the fast
// decoder's output once after the timed loop.
bool FirstBlockMatchesHelpers(TTexFormat format, const TBytes& data, const TBytes& pixels, int side)
{
    TBytes expected(std::size_t(side) * 4 * 4, 0);
    const bool dxt3 = format == TTexFormat::DXT3;
    const std::uint8_t* colour = data.data() + (dxt3 ? 8 : 0);
    WriteColorBlock(expected.data(), colour, side, BuildBlockColors(colour, dxt3));
    if (dxt3) ApplyExplicitAlpha(expected.data(), data.data(), side);
    for (int row = 0; row < 4; ++row) {
        const std::size_t at = std::size_t(row) * side * 4;
        if (std::memcmp(expected.data() + at, pixels.data() + at, 16) != 0) return false;
    }
    return true;
}

using TDecoder = void (*)(const std::uint8_t*, std::uint8_t*, int, int) noexcept;

template <TTexFormat kFormat, TDecoder kDecode>
void BM_Decode(benchmark::State& state)
{
    const int side = int(state.range(0));
    const TBytes data = RandomBytes(TextureDataNeeded(kFormat, side, side));
    TBytes pixels(std::size_t(side) * side * 4, 0);
    for (auto _ : state) {
        kDecode(data.data(), pixels.data(), side, side);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ReportPixels(state, side);
    if constexpr (kFormat == TTexFormat::DXT1 || kFormat == TTexFormat::DXT3)
        if (!FirstBlockMatchesHelpers(kFormat, data, pixels, side)) state.SkipWithError("decoded pixels are wrong");
}

template <TTexFormat kFormat>
void BM_SquishDecompress(benchmark::State& state)
{
    const int side = int(state.range(0));
    const TBytes data = RandomBytes(TextureDataNeeded(kFormat, side, side));
    TBytes pixels(std::size_t(side) * side * 4, 0);
    const int flags = kFormat == TTexFormat::DXT3 ? squish::kDxt3 : squish::kDxt1;
    for (auto _ : state) {
        squish::DecompressImage(pixels.data(), side, side, data.data(), flags);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ReportPixels(state, side);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(256)->Arg(2048)->UseRealTime(); }

BENCHMARK(BM_Decode<TTexFormat::DXT1, DecodeDXT1>)->Name("DecodeDXT1")->Apply(Sizes);
BENCHMARK(BM_SquishDecompress<TTexFormat::DXT1>)->Name("SquishDecompressDXT1")->Apply(Sizes);
BENCHMARK(BM_Decode<TTexFormat::DXT3, DecodeDXT3>)->Name("DecodeDXT3")->Apply(Sizes);
BENCHMARK(BM_SquishDecompress<TTexFormat::DXT3>)->Name("SquishDecompressDXT3")->Apply(Sizes);
BENCHMARK(BM_Decode<TTexFormat::Palette8, DecodePalette8>)->Name("DecodePalette8")->Apply(Sizes);
BENCHMARK(BM_Decode<TTexFormat::Raw32, CopyRaw32>)->Name("CopyRaw32")->Apply(Sizes);

} // namespace
} // namespace pelmora
