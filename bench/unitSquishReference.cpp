/*
 * Encodes an image's whole 4x4 blocks with libsquish one block at a time, writing 8 bytes a block
 * for DXT1 and 16 otherwise.
 */
#include "unitSquishReference.h"

#include <squish.h>

#include <cstddef>
#include <cstring>

namespace pelmora::bench {

void SquishOneThread(const std::uint8_t* rgba, int width, int height, int flags, std::uint8_t* out)
{
    const int blockBytes = (flags & squish::kDxt1) ? 8 : 16;
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < width / 4; ++bx, out += blockBytes) {
            // The block's four rows of 16 bytes are gathered into one packed 64-byte block, the
            // form squish::Compress reads.
            std::uint8_t pixels[64];
            for (int row = 0; row < 4; ++row)
                std::memcpy(pixels + row * 16, rgba + ((std::size_t(by) * 4 + row) * width + std::size_t(bx) * 4) * 4,
                            16);
            squish::Compress(pixels, out, flags);
        }
}

} // namespace pelmora::bench
