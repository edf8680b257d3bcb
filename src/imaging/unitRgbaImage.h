#pragma once
// The RGBA buffer every decoder fills and every writer reads: width x
// height pixels of 4 bytes R, G, B, A, rows top to bottom, no padding.

#include <cstdint>
#include <vector>

namespace pelmora {

constexpr int kPixelBytes = 4;

// A decoded texture.
struct TRgbaImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // Width * Height * 4 bytes, zero where nothing was decoded
};

} // namespace pelmora
