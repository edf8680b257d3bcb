#pragma once
// libsquish, the reference encoder of the benchmarks, as they run it.

#include <cstdint>

namespace pelmora::bench {

// Whole 4x4 blocks of an RGBA image encoded by libsquish with `flags`
// (squish::kDxt1 | squish::kColourClusterFit, ...), block by block on the
// calling thread: its CompressImage would spread over all cores.
void SquishOneThread(const std::uint8_t* rgba, int width, int height, int flags, std::uint8_t* out);

} // namespace pelmora::bench
