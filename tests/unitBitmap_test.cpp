/*
 * Tests RgbaToBitmap, which turns a TRgbaImage's RGBA bytes into an RGB888 QImage, either copying
 * the colour or writing alpha into all three channels as grey. A width of 3 pixels makes each
 * row's 9 bytes need padding, and a pixel buffer of the wrong length throws std::invalid_argument.
 */
#include "imaging/unitBitmap.h"

#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// The preview picture: 3 pixels wide, so RGB888 rows carry padding.
TEST(RgbaToBitmap, ColourOrAlphaAsGreyRowByRow)
{
    TRgbaImage image{3, 2, {}};
    for (int i = 0; i < 6; ++i) {
        // Pixel i is (40i, 40i+1, 40i+2) with alpha 250-40i, so pixel 5 is (200, 201, 202) with
        // alpha 50.
        const std::uint8_t v = std::uint8_t(i * 40);
        image.Pixels.insert(image.Pixels.end(), {v, std::uint8_t(v + 1), std::uint8_t(v + 2), std::uint8_t(250 - v)});
    }
    const QImage colour = RgbaToBitmap(image, false);
    const QImage alpha = RgbaToBitmap(image, true);
    ASSERT_EQ(colour.format(), QImage::Format_RGB888);
    ASSERT_EQ(colour.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int v = (y * 3 + x) * 40;
            EXPECT_EQ(colour.pixel(x, y), qRgb(v, v + 1, v + 2)) << x << "," << y;
            EXPECT_EQ(alpha.pixel(x, y), qRgb(250 - v, 250 - v, 250 - v)) << x << "," << y;
        }
    // Removing one byte leaves 23 bytes instead of the 24 that 3x2 pixels need.
    image.Pixels.pop_back();
    EXPECT_THROW(RgbaToBitmap(image, false), std::invalid_argument);
}

} // namespace
} // namespace pelmora
