// The block encoder's image loop: block rows spread over all cores, each
// encoded by the per-block kernel (unitBlockEncodeKernel.cpp) of the chosen
// code path.

#include "imaging/unitBlockCodec.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

TBlockEncoders BlockEncoders(TCodecPath path)
{
#ifdef PELMORA_AVX2_PATH
    if (path == TCodecPath::Avx2) return avx2::KernelEncoders();
#endif
    (void)path;
    return scalar::KernelEncoders();
}

TEncodeRows ChooseEncodeRows(TTexFormat format, TCodecPath path)
{
    const TBlockEncoders encoders = BlockEncoders(path);
    switch (format) {
    case TTexFormat::DXT1: return encoders.DXT1;
    case TTexFormat::DXT3: return encoders.DXT3;
    case TTexFormat::DXT5: return encoders.DXT5;
    default: throw std::invalid_argument("the block encoder makes DXT1, DXT3 and DXT5 blocks only");
    }
}

} // namespace

void EncodeImage(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* output,
                 int threads, TCodecPath path)
{
    const TEncodeRows encodeRows = ChooseEncodeRows(format, path);
    const int blocksWide = std::max(width, 0) / kBlockSide;
    const int blocksHigh = std::max(height, 0) / kBlockSide;
    if (blocksWide == 0 || blocksHigh == 0) return;

    // Each thread takes the next block row until none is left, so a thread
    // slowed by other work holds up no one. Left to choose, a thread per
    // core, but only with a few thousand blocks each to pay for starting it.
    constexpr int kBlocksPerThread = 2048;
    if (threads <= 0)
        threads = std::min(int(std::max(1u, std::thread::hardware_concurrency())),
                           std::max(1, blocksWide * blocksHigh / kBlocksPerThread));
    threads = std::min(threads, blocksHigh);
    std::atomic<int> nextRow{0};
    const auto work = [&] {
        for (int row = nextRow++; row < blocksHigh; row = nextRow++) encodeRows(rgba, width, row, row + 1, output);
    };
    std::vector<std::thread> workers;
    try {
        for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to spare: this one does the rest.
    }
    work();
    for (std::thread& worker : workers) worker.join();
}

} // namespace pelmora
