#pragma once
// PNG files of RGBA pictures for the exports: 8-bit RGBA (colour type 6),
// each row filtered by the filter whose bytes look smallest, compressed
// with libdeflate, which at a like size takes a fraction of zlib's time.

#include "imaging/unitRgbaImage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace pelmora {

// Measured on 313 textures cut from photographs and game textures
// (PngLevel in bench/export_bench.cpp, CPU time of one thread): QImage's
// default, zlib level 6 and the export as it was, 1387 ms for 16.55 kB a
// file; libdeflate level 1 178 ms for 16.70 kB (0.9% larger), level 2
// 259 ms, level 4 335 ms for 16.31 kB.
constexpr int kPngDeflateLevel = 1;

class TPngWriter {
public:
    // `level`: libdeflate's, 1 (fastest) to 12 (smallest).
    explicit TPngWriter(int level = kPngDeflateLevel);
    ~TPngWriter();
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;

    // `image` (RGBA buffer layout) as a whole PNG file into `file`. Throws
    // std::runtime_error for a picture without pixels, as the other
    // encoders of the exports do.
    void Write(const TRgbaImage& image, std::vector<std::uint8_t>& file);

private:
    struct TFreeCompressor {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, TFreeCompressor> compressor_;
    // Kept from one picture to the next: the filtered rows (a filter byte
    // before each), and one row per filter kind.
    std::vector<std::uint8_t> filtered_;
    std::array<std::vector<std::uint8_t>, 5> trials_;
};

} // namespace pelmora
