/*
 * Tests palette quantisation. QuantiseImage picks a palette of at most the given number of entries
 * plus one index per pixel, with or without dithering, and MapToPalette indexes a picture into a
 * palette it is given. Pictures are built from a per-pixel function. Shown expands indices back
 * into RGBA, so results can be compared with the source exactly or by PSNR over visible pixels.
 * The cases cover exactness when the colours fit, closeness with exact alpha when they do not,
 * dithering over a ramp, and argument limits.
 */
#include "imaging/unitQuantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

namespace pelmora {
namespace {

using TPixel = std::array<std::uint8_t, 4>;

// Calls pixel once per pixel in row order. The random picture below depends on that order to come
// out the same on every run.
TRgbaImage Picture(int width, int height, const std::function<TPixel(int, int)>& pixel)
{
    TRgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width * height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(&image.Pixels[std::size_t(y * width + x) * 4], pixel(x, y).data(), 4);
    return image;
}

// The picture as the palette and indices show it.
TRgbaImage Shown(const TRgbaImage& image, const std::vector<TPaletteEntry>& palette, const std::vector<std::uint8_t>& indices)
{
    // A wrong index count or an out-of-range index is recorded as a failure. The pixel is left
    // zero rather than read past the palette.
    TRgbaImage shown{image.Width, image.Height, std::vector<std::uint8_t>(image.Pixels.size())};
    EXPECT_EQ(indices.size(), image.Pixels.size() / 4);
    for (std::size_t i = 0; i < indices.size() && i * 4 < shown.Pixels.size(); ++i) {
        EXPECT_LT(indices[i], palette.size()) << i;
        if (indices[i] < palette.size()) std::memcpy(&shown.Pixels[i * 4], palette[indices[i]].data(), 4);
    }
    return shown;
}

// PSNR of channels [firstChannel, firstChannel + channels) of `shown`
// against `wanted`, over the pixels `wanted` shows (alpha above 0).
double Psnr(const TRgbaImage& shown, const TRgbaImage& wanted, int firstChannel, int channels)
{
    // Pixels with zero alpha in wanted are skipped. samples counts channels, not pixels.
    double error = 0, samples = 0;
    for (std::size_t i = 0; i < wanted.Pixels.size(); i += 4) {
        if (wanted.Pixels[i + 3] == 0) continue;
        for (int c = firstChannel; c < firstChannel + channels; ++c) {
            const double d = double(shown.Pixels[i + std::size_t(c)]) - wanted.Pixels[i + std::size_t(c)];
            error += d * d;
        }
        samples += channels;
    }
    // Example: one visible pixel off by 1 in each of three channels gives error 3 and samples 3,
    // so the result is 10*log10(65025), about 48.1 dB. A zero error returns infinity.
    return error == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / error);
}

// A picture of at most as many distinct RGBA values as the palette holds
// comes back exactly, hidden colours of transparent pixels included.
TEST(QuantiseImage, PictureOfFewColoursIsKeptExactly)
{
    // Every case has no more distinct RGBA values than Colours. The 16-colour case has 4 red
    // values times 4 alphas, and the 256-colour case is unique for each (x, y) of 16x16.
    struct {
        const char* Fault;
        int Colours;
        TRgbaImage Picture;
    } const cases[] = {
        {"one colour", 1, Picture(3, 5, [](int, int) { return TPixel{9, 8, 7, 255}; })},
        {"16 colours, four alphas, into 16", 16,
         Picture(8, 8, [](int x, int y) { return TPixel{std::uint8_t(x % 4 * 60), 0, 9, std::uint8_t(y % 4 * 85)}; })},
        {"transparent pixels of different colours stay apart", 2,
         Picture(2, 1, [](int x, int) { return TPixel{std::uint8_t(x * 255), 0, 0, 0}; })},
        {"256 colours into 256", 256,
         Picture(16, 16, [](int x, int y) { return TPixel{std::uint8_t(x * 16), std::uint8_t(y * 16), 77, std::uint8_t(x ^ y)}; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        // With every colour in the palette there is no error to spread, so dithering must be exact
        // too.
        for (const bool dither : {false, true}) {
            const TQuantised q = QuantiseImage(c.Picture, c.Colours, dither);
            EXPECT_LE(q.Palette.size(), std::size_t(c.Colours));
            EXPECT_EQ(Shown(c.Picture, q.Palette, q.Indices).Pixels, c.Picture.Pixels);
        }
    }
}

// More colours than entries: every index within the palette, and the
// visible picture close to what it was; alpha that takes few values (a
// cut-out) stays exact, so that no visible pixel turns transparent.
TEST(QuantiseImage, ManyColoursKeepColourCloseAndFewAlphasExact)
{
    // A fixed seed keeps the noisy blue channel the same on every run.
    std::mt19937 random(3);
    const TRgbaImage picture = Picture(64, 64, [&](int x, int y) {
        // Pixels within radius 20 of the centre (20 squared is 400) are opaque and the rest are
        // transparent: two alpha values.
        const std::uint8_t alpha = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 400 ? 255 : 0;
        return TPixel{std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(128 + random() % 16), alpha};
    });
    for (const int colours : {16, 256}) {
        SCOPED_TRACE(colours);
        const TQuantised q = QuantiseImage(picture, colours, false);
        // There are more colours than entries, so the palette is expected to be filled to its full
        // size.
        EXPECT_EQ(q.Palette.size(), std::size_t(colours));
        const TRgbaImage shown = Shown(picture, q.Palette, q.Indices);
        EXPECT_GT(Psnr(shown, picture, 0, 3), colours == 16 ? 24.0 : 36.0);
        // Alpha is compared at every pixel, transparent ones included, so no pixel may change
        // visibility.
        for (std::size_t i = 3; i < shown.Pixels.size(); i += 4) ASSERT_EQ(shown.Pixels[i], picture.Pixels[i]) << i;
    }
}

// Dithering keeps a smooth ramp's local average where a plain mapping
// bands: over each run of 8 pixels the dithered mean is nearer the ramp's.
TEST(QuantiseImage, DitherKeepsTheLocalAverageOfARamp)
{
    // A grey ramp from 0 to 255 across 256 columns, to be squeezed into 4 entries.
    const TRgbaImage ramp = Picture(256, 8, [](int x, int) { return TPixel{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x), 255}; });
    // For each row and each run of 8 columns, this takes the absolute difference between the shown
    // red sum and the ramp's sum, divided by 8. That is the run's mean error, and the result is
    // the total over all runs.
    const auto runError = [&ramp](const TQuantised& q) {
        const TRgbaImage shown = Shown(ramp, q.Palette, q.Indices);
        double error = 0;
        for (int y = 0; y < ramp.Height; ++y)
            for (int x0 = 0; x0 < ramp.Width; x0 += 8) {
                double sum = 0, wanted = 0;
                for (int x = x0; x < x0 + 8; ++x) {
                    sum += shown.Pixels[std::size_t(y * ramp.Width + x) * 4];
                    wanted += x;
                }
                error += std::abs(sum - wanted) / 8;
            }
        return error;
    };
    // Dithering must more than halve the banding error of plain mapping.
    EXPECT_LT(runError(QuantiseImage(ramp, 4, true)), runError(QuantiseImage(ramp, 4, false)) / 2);
}

TEST(MapToPalette, NearestEntryOfTheGivenPalette)
{
    const std::vector<TPaletteEntry> palette = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 0}};
    const TRgbaImage picture = Picture(4, 1, [](int x, int) {
        const TPixel pixels[] = {{10, 10, 10, 255}, {200, 220, 240, 255}, {250, 5, 5, 10}, {0, 0, 0, 255}};
        return pixels[x];
    });
    // Nearness counts alpha. (10,10,10,255) goes to black, (200,220,240,255) to white, and
    // (250,5,5,10) to the transparent red entry 2, not to an opaque entry.
    EXPECT_EQ(MapToPalette(picture, palette, false), (std::vector<std::uint8_t>{0, 1, 2, 0}));
    // Dithered indices are only checked for count.
    EXPECT_EQ(MapToPalette(picture, palette, true).size(), 4u);
}

TEST(QuantiseImage, RefusesPalettesOfNoneOrMoreThan256Entries)
{
    const TRgbaImage picture = Picture(1, 1, [](int, int) { return TPixel{1, 2, 3, 4}; });
    // Palette sizes of 0 or above 256, and an empty palette for MapToPalette, are refused with
    // invalid_argument. An empty picture is accepted and gives an empty palette and empty indices.
    EXPECT_THROW(QuantiseImage(picture, 0, false), std::invalid_argument);
    EXPECT_THROW(QuantiseImage(picture, 257, false), std::invalid_argument);
    EXPECT_THROW(MapToPalette(picture, {}, false), std::invalid_argument);
    const TQuantised empty = QuantiseImage(TRgbaImage{}, 16, false);
    EXPECT_TRUE(empty.Palette.empty());
    EXPECT_TRUE(empty.Indices.empty());
}

} // namespace
} // namespace pelmora
