#include "export/unitPngWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace pelmora {
namespace {

constexpr int kBytesPerPixel = 4;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG's numbers are big-endian.
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

// Appends a chunk of `type` with `size` bytes of data, which `fill` writes
// at the pointer it gets, then the chunk's CRC over type and data.
template <typename TFill>
void AppendChunk(std::vector<std::uint8_t>& file, const char* type, std::size_t size, TFill fill)
{
    const std::size_t start = file.size();
    file.resize(start + 12 + size);
    std::memcpy(&file[start + 4], type, 4);
    size = fill(&file[start + 8]);
    file.resize(start + 12 + size);
    PutU32(&file[start], std::uint32_t(size));
    PutU32(&file[start + 8 + size], std::uint32_t(libdeflate_crc32(0, &file[start + 4], 4 + size)));
}

// The predictor of the Paeth filter: of left, up and upper left, the one
// nearest to left + up - upper left.
inline int Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The row's bytes as each filter kind (0 none, 1 sub, 2 up, 3 average,
// 4 Paeth) gives them against the row above (zeros above the first).
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
               std::array<std::vector<std::uint8_t>, 5>& trials)
{
    std::uint8_t* none = trials[0].data();
    std::uint8_t* sub = trials[1].data();
    std::uint8_t* up = trials[2].data();
    std::uint8_t* average = trials[3].data();
    std::uint8_t* paeth = trials[4].data();
    std::memcpy(none, row, bytes);
    for (std::size_t i = 0; i < kBytesPerPixel; ++i) {
        sub[i] = row[i];
        up[i] = std::uint8_t(row[i] - above[i]);
        average[i] = std::uint8_t(row[i] - above[i] / 2);
        paeth[i] = std::uint8_t(row[i] - above[i]);
    }
    for (std::size_t i = kBytesPerPixel; i < bytes; ++i) {
        const int left = row[i - kBytesPerPixel], top = above[i], corner = above[i - kBytesPerPixel];
        sub[i] = std::uint8_t(row[i] - left);
        up[i] = std::uint8_t(row[i] - top);
        average[i] = std::uint8_t(row[i] - (left + top) / 2);
        paeth[i] = std::uint8_t(row[i] - Paeth(left, top, corner));
    }
}

// The filter kind whose bytes, read as signed, sum to the least in size:
// the usual guess at what compresses best.
int CheapestFilter(const std::array<std::vector<std::uint8_t>, 5>& trials, std::size_t bytes)
{
    int best = 0;
    unsigned bestSum = ~0u;
    for (int kind = 0; kind < 5; ++kind) {
        unsigned sum = 0;
        const std::uint8_t* p = trials[std::size_t(kind)].data();
        for (std::size_t i = 0; i < bytes; ++i) sum += unsigned(std::abs(int(std::int8_t(p[i]))));
        if (sum < bestSum) bestSum = sum, best = kind;
    }
    return best;
}

} // namespace

void TPngWriter::TFreeCompressor::operator()(libdeflate_compressor* compressor) const
{
    libdeflate_free_compressor(compressor);
}

TPngWriter::TPngWriter(int level) : compressor_(libdeflate_alloc_compressor(level))
{
    if (!compressor_) throw std::bad_alloc();
}

TPngWriter::~TPngWriter() = default;

void TPngWriter::Write(const TRgbaImage& image, std::vector<std::uint8_t>& file)
{
    constexpr int kMaxSide = 0x7FFFFFFF / kBytesPerPixel;
    if (image.Width <= 0 || image.Height <= 0 || image.Width > kMaxSide || image.Height > kMaxSide ||
        image.Pixels.size() < std::size_t(image.Width) * std::size_t(image.Height) * kBytesPerPixel)
        throw std::runtime_error("cannot encode a " + std::to_string(image.Width) + " x " +
                                    std::to_string(image.Height) + " picture as PNG");
    const std::size_t rowBytes = std::size_t(image.Width) * kBytesPerPixel;
    filtered_.resize((rowBytes + 1) * std::size_t(image.Height));
    for (auto& trial : trials_) trial.resize(rowBytes);
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    for (int y = 0; y < image.Height; ++y) {
        const std::uint8_t* row = &image.Pixels[std::size_t(y) * rowBytes];
        FilterRow(row, y > 0 ? row - rowBytes : zeros.data(), rowBytes, trials_);
        const int kind = CheapestFilter(trials_, rowBytes);
        std::uint8_t* out = &filtered_[std::size_t(y) * (rowBytes + 1)];
        out[0] = std::uint8_t(kind);
        std::memcpy(out + 1, trials_[std::size_t(kind)].data(), rowBytes);
    }

    file.assign(std::begin(kSignature), std::end(kSignature));
    AppendChunk(file, "IHDR", 13, [&](std::uint8_t* data) {
        PutU32(data, std::uint32_t(image.Width));
        PutU32(data + 4, std::uint32_t(image.Height));
        data[8] = 8; // bits per channel
        data[9] = 6; // RGBA
        data[10] = data[11] = data[12] = 0; // deflate, adaptive filters, not interlaced
        return std::size_t(13);
    });
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), filtered_.size());
    AppendChunk(file, "IDAT", bound, [&](std::uint8_t* data) {
        return libdeflate_zlib_compress(compressor_.get(), filtered_.data(), filtered_.size(), data, bound);
    });
    AppendChunk(file, "IEND", 0, [](std::uint8_t*) { return std::size_t(0); });
}

} // namespace pelmora
