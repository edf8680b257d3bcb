#include "imaging/unitBitmap.h"

#include <QImage>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace pelmora {

QImage RgbaToBitmap(const TRgbaImage& image, bool alphaOnly)
{
    QImage bitmap;
    RgbaToBitmap(image, alphaOnly, bitmap);
    return bitmap;
}

void RgbaToBitmap(const TRgbaImage& image, bool alphaOnly, QImage& bitmap)
{
    const std::size_t count = std::size_t(std::max(image.Width, 0)) * std::size_t(std::max(image.Height, 0));
    if (image.Pixels.size() < count * kPixelBytes)
        throw std::invalid_argument("RGBA buffer smaller than its width and height");
    if (bitmap.width() != image.Width || bitmap.height() != image.Height || bitmap.format() != QImage::Format_RGB888)
        bitmap = QImage(image.Width, image.Height, QImage::Format_RGB888);
    if (bitmap.isNull()) return;
    // Rows of RGB888 may be padded to 4 bytes, hence one scan line at a time.
    // Each pixel is stored as four bytes, R, G, B and one the next pixel
    // overwrites, which compilers turn into one move; the last pixel of a
    // row gets its three bytes alone.
    const std::size_t rowBytes = std::size_t(image.Width) * kPixelBytes;
    for (int y = 0; y < image.Height; ++y) {
        const std::uint8_t* source = image.Pixels.data() + std::size_t(y) * rowBytes;
        uchar* dest = bitmap.scanLine(y);
        const auto pixel = [&](int x) {
            std::uint32_t rgba;
            std::memcpy(&rgba, source + std::size_t(x) * kPixelBytes, 4);
            static_assert(std::endian::native == std::endian::little, "R is the low byte, A the high one");
            return alphaOnly ? (rgba >> 24) * 0x010101u : rgba;
        };
        int x = 0;
        for (; x + 1 < image.Width; ++x) {
            const std::uint32_t value = pixel(x);
            std::memcpy(dest + 3 * x, &value, 4);
        }
        if (x < image.Width) {
            const std::uint32_t value = pixel(x);
            std::memcpy(dest + 3 * x, &value, 3);
        }
    }
}

} // namespace pelmora
