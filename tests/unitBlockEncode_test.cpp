// The block encoder behind CompressToDXT, measured through the decode the
// hardware does (DecodeStandard) and against libsquish's cluster fit.

#include "imaging/unitBlockCodec.h"
#include "imaging/unitImageProcess.h"
#include "unitDemoPictures.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }

// One 4x4 block: encodes `pixels` (64 bytes) as DXT1 or DXT3 and decodes
// it as the hardware does.
TBytes RoundTrip(const TBytes& pixels, TTexFormat format)
{
    TBytes blocks(std::size_t(TextureDataNeeded(format, 4, 4)), 0);
    EncodeImage(pixels.data(), 4, 4, format, blocks.data(), 1);
    TBytes decoded(64, 0);
    DecodeStandard(format, blocks.data(), decoded.data(), 4, 4);
    return decoded;
}

double RgbSquares(const TBytes& a, const TBytes& b)
{
    double sum = 0;
    for (std::size_t p = 0; p < a.size(); p += 4)
        for (std::size_t c = 0; c < 3; ++c) sum += (double(a[p + c]) - b[p + c]) * (double(a[p + c]) - b[p + c]);
    return sum;
}

TBytes Flat(int r, int g, int b, int a = 255)
{
    TBytes pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)});
    return pixels;
}

int SquishKind(TTexFormat format)
{
    return format == TTexFormat::DXT1 ? squish::kDxt1 : format == TTexFormat::DXT3 ? squish::kDxt3 : squish::kDxt5;
}

double AlphaSquares(const TBytes& a, const TBytes& b)
{
    double sum = 0;
    for (std::size_t p = 3; p < a.size(); p += 4) sum += (double(a[p]) - b[p]) * (double(a[p]) - b[p]);
    return sum;
}

// libsquish's cluster fit of one block, decoded as the hardware does.
TBytes SquishRoundTrip(const TBytes& pixels, TTexFormat format)
{
    std::uint8_t block[16];
    squish::Compress(pixels.data(), block, squish::kColourClusterFit | SquishKind(format));
    TBytes decoded(64, 0);
    DecodeStandard(format, block, decoded.data(), 4, 4);
    return decoded;
}

// Every colour that 565 can hold comes back exactly from a flat block, and
// every other flat colour within the nearest interpolated value (at most 2
// per channel here, since thirds of steps of 8 lie at most 1.4 apart).
TEST(EncodeImage, FlatBlocksKeepExactColoursExactly)
{
    for (const TTexFormat format : {TTexFormat::DXT1, TTexFormat::DXT3, TTexFormat::DXT5}) {
        SCOPED_TRACE(int(format));
        for (int r = 0; r < 32; ++r)
            for (int g = 0; g < 64; g += 3)
                for (int b = 0; b < 32; b += 5) {
                    const TBytes pixels = Flat(Expand5(r), Expand6(g), Expand5(b));
                    ASSERT_EQ(RoundTrip(pixels, format), pixels) << r << " " << g << " " << b;
                }
        for (int v = 0; v < 256; ++v) {
            const TBytes pixels = Flat(v, 255 - v, (v * 7) % 256);
            const TBytes decoded = RoundTrip(pixels, format);
            for (std::size_t i = 0; i < 64; i += 4)
                for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(decoded[i + c], pixels[i + c], 2) << "value " << v;
        }
    }
}

// Two colours that 565 can hold, in any arrangement, come back exactly;
// so do blocks of two such colours and the thirds between them, as the
// hardware shows them (a four-colour block read back and encoded again).
TEST(EncodeImage, TwoColourBlocksComeBackExactly)
{
    std::mt19937 random(11);
    for (const bool thirds : {false, true})
        for (int trial = 0; trial < 500; ++trial) {
            int colours[4][3];
            for (int end = 0; end < 2; ++end)
                colours[end][0] = Expand5(int(random() % 32)), colours[end][1] = Expand6(int(random() % 64)),
                colours[end][2] = Expand5(int(random() % 32));
            for (int c = 0; c < 3; ++c) {
                colours[2][c] = (2 * colours[0][c] + colours[1][c] + 1) / 3;
                colours[3][c] = (colours[0][c] + 2 * colours[1][c] + 1) / 3;
            }
            TBytes pixels;
            for (int i = 0; i < 16; ++i) {
                const int* c = colours[thirds ? (i < 4 ? i : random() % 4) : random() % 2];
                pixels.insert(pixels.end(), {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255});
            }
            for (const TTexFormat format : {TTexFormat::DXT1, TTexFormat::DXT3, TTexFormat::DXT5})
                ASSERT_EQ(RoundTrip(pixels, format), pixels) << "thirds " << thirds << ", trial " << trial;
        }
}

// Random blocks, blocks of a few close colours (as smooth photographs have:
// two within 24 levels, or up to six within 7) and blocks of a picture: in
// total no worse than libsquish's cluster fit, in DXT1 (both colour rules),
// DXT3 and DXT5, and the close colours on their own no worse either.
TEST(EncodeImage, AtLeastClusterFitQualityOnRandomAndRealBlocks)
{
    std::mt19937 random(5);
    std::vector<std::vector<TBytes>> kinds(4);
    for (int trial = 0; trial < 300; ++trial) {
        TBytes pixels(64);
        for (auto& byte : pixels) byte = std::uint8_t(random());
        for (std::size_t i = 3; i < 64; i += 4) pixels[i] = 255;
        kinds[0].push_back(pixels);
    }
    for (int trial = 0; trial < 400; ++trial) {
        const bool two = trial % 2;
        const int colours = two ? 2 : 3 + trial % 4, reach = two ? 1 + trial % 24 : 1 + trial % 7;
        std::vector<TBytes> palette;
        const int base[3] = {int(random() % 240), int(random() % 240), int(random() % 240)};
        for (int c = 0; c < colours; ++c) {
            TBytes colour(4, 255);
            for (std::size_t k = 0; k < 3; ++k) colour[k] = std::uint8_t(base[k] + int(random() % std::uint32_t(reach + 1)));
            palette.push_back(colour);
        }
        TBytes pixels;
        for (int i = 0; i < 16; ++i) {
            const TBytes& colour = palette[i < colours ? std::size_t(i) : random() % std::size_t(colours)];
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
        kinds[two ? 1 : 2].push_back(pixels);
    }
    const fixtures::TPicture wall = fixtures::DrawBrickWall(64, 64);
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            TBytes pixels(64);
            for (int row = 0; row < 4; ++row) std::memcpy(&pixels[std::size_t(row) * 16], wall.At(bx * 4, by * 4 + row), 16);
            kinds[3].push_back(pixels);
        }
    for (const TTexFormat format : {TTexFormat::DXT1, TTexFormat::DXT3, TTexFormat::DXT5}) {
        double ours[4] = {}, squish[4] = {};
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            for (const TBytes& pixels : kinds[kind]) {
                ours[kind] += RgbSquares(RoundTrip(pixels, format), pixels);
                squish[kind] += RgbSquares(SquishRoundTrip(pixels, format), pixels);
            }
        EXPECT_LE(ours[0] + ours[1] + ours[2] + ours[3], squish[0] + squish[1] + squish[2] + squish[3]) << int(format);
        for (const std::size_t close : {1, 2}) EXPECT_LE(ours[close], squish[close]) << int(format) << " " << close;
    }
}

// DXT1: alpha below 128 takes the transparent index, the rest keeps its
// colours (two that 565 can hold); a block with nothing opaque is all
// transparent.
TEST(EncodeImage, CutOutBlocksTakeTheTransparentIndex)
{
    TBytes pixels;
    for (int i = 0; i < 16; ++i) {
        const bool light = i % 2 == 0;
        pixels.insert(pixels.end(), {std::uint8_t(light ? Expand5(25) : Expand5(3)), std::uint8_t(Expand6(light ? 50 : 9)),
                                     std::uint8_t(Expand5(light ? 12 : 30)), std::uint8_t(i % 3 == 0 ? 127 : 128 + i)});
    }
    TBytes block(8);
    EncodeImage(pixels.data(), 4, 4, TTexFormat::DXT1, block.data(), 1);
    TBytes decoded(64);
    DecodeStandard(TTexFormat::DXT1, block.data(), decoded.data(), 4, 4);
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (i % 3 == 0) {
            EXPECT_EQ(decoded[4 * i + 3], 0);
        } else {
            EXPECT_EQ(decoded[4 * i + 3], 255);
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(decoded[4 * i + c], pixels[4 * i + c]);
        }
    }
    EncodeImage(Flat(10, 20, 30, 5).data(), 4, 4, TTexFormat::DXT1, block.data(), 1);
    DecodeDXT1(block.data(), decoded.data(), 4, 4);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(decoded[4 * i + 3], 0);
}

// DXT3 alpha is the nearest of the 16 levels n * 17, for every value.
TEST(EncodeImage, Dxt3AlphaRoundsToTheNearestLevel)
{
    for (int base = 0; base < 256; base += 16) {
        TBytes pixels;
        for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {50, 60, 70, std::uint8_t(base + i)});
        const TBytes decoded = RoundTrip(pixels, TTexFormat::DXT3);
        for (std::size_t i = 0; i < 16; ++i) {
            const int alpha = base + int(i);
            const int level = decoded[4 * i + 3];
            EXPECT_EQ(level % 17, 0);
            EXPECT_LE(std::abs(level - alpha), 8) << alpha;
        }
    }
}

// Every size from 1x1 to 9x9: exactly TextureDataNeeded bytes written, each
// block the encoding of its own 4x4 pixels.
TEST(EncodeImage, EveryOddSizeWritesWholeBlocksOnly)
{
    constexpr std::size_t kGuard = 16;
    const fixtures::TPicture wall = fixtures::DrawBrickWall(9, 9);
    for (const TTexFormat format : {TTexFormat::DXT1, TTexFormat::DXT3, TTexFormat::DXT5})
        for (int width = 1; width <= 9; ++width)
            for (int height = 1; height <= 9; ++height) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height);
                TBytes rgba;
                for (int y = 0; y < height; ++y)
                    rgba.insert(rgba.end(), wall.At(0, y), wall.At(0, y) + 4 * width);
                const auto needed = std::size_t(TextureDataNeeded(format, width, height));
                TBytes out(needed + kGuard, 0xCD);
                CompressToDXT(rgba.data(), width, height, format, out.data());
                EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(needed), out.end(),
                                        [](std::uint8_t b) { return b == 0xCD; }));
                const std::size_t blockBytes = format == TTexFormat::DXT1 ? 8 : 16;
                for (int by = 0; by < height / 4; ++by)
                    for (int bx = 0; bx < width / 4; ++bx) {
                        TBytes pixels;
                        for (int row = 0; row < 4; ++row) {
                            const auto at = rgba.begin() + (std::ptrdiff_t(by * 4 + row) * width + bx * 4) * 4;
                            pixels.insert(pixels.end(), at, at + 16);
                        }
                        TBytes alone(blockBytes);
                        EncodeImage(pixels.data(), 4, 4, format, alone.data(), 1);
                        const auto at = out.begin() + std::ptrdiff_t((by * (width / 4) + bx) * blockBytes);
                        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), at)) << "block " << bx << "," << by;
                    }
            }
}

// The same bytes on every run, for every number of threads and both code
// paths.
TEST(EncodeImage, BitExactAcrossRunsThreadsAndPaths)
{
    constexpr int kSide = 256;
    fixtures::TPicture picture = fixtures::DrawBrickWall(kSide, kSide);
    const fixtures::TPicture glow = fixtures::DrawGlow(kSide, kSide);
    for (std::size_t i = 3; i < picture.Pixels.size(); i += 4) picture.Pixels[i] = glow.Pixels[i];
    for (const TTexFormat format : {TTexFormat::DXT1, TTexFormat::DXT3, TTexFormat::DXT5}) {
        SCOPED_TRACE(int(format));
        const auto bytes = std::size_t(TextureDataNeeded(format, kSide, kSide));
        TBytes first(bytes);
        CompressToDXT(picture.Pixels.data(), kSide, kSide, format, first.data());
        for (const TCodecPath path : {TCodecPath::Scalar, TCodecPath::Avx2}) {
            if (!CodecPathSupported(path)) continue;
            for (const int threads : {1, 2, 3, 8}) {
                TBytes again(bytes, 0);
                EncodeImage(picture.Pixels.data(), kSide, kSide, format, again.data(), threads, path);
                EXPECT_EQ(again, first) << "threads " << threads << (path == TCodecPath::Avx2 ? " AVX2" : " scalar");
            }
        }
    }
}

// DXT5 alpha: blocks whose alphas one mode holds exactly come back exactly
// (a flat alpha, 255 among them; any two alphas, next to each other or far
// apart; 0 and 255 with anything, the eight values between two end points);
// random and soft alphas in total no worse than libsquish.
TEST(EncodeImage, Dxt5AlphaExactWherePossibleAndAtLeastLibsquish)
{
    const auto withAlphas = [](const std::array<int, 16>& alphas) {
        TBytes pixels = Flat(90, 60, 30);
        for (int i = 0; i < 16; ++i) pixels[std::size_t(4 * i + 3)] = std::uint8_t(alphas[std::size_t(i)]);
        return pixels;
    };
    const std::array<std::uint8_t, 8> eight = StandardAlphaPalette(200, 61);
    std::array<int, 16> exact{};
    for (int i = 0; i < 16; ++i) exact[std::size_t(i)] = eight[std::size_t(i % 8)];
    const std::array<int, 16> exactCases[] = {
        {}, {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77},
        {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {40, 41, 41, 40, 41, 41, 41, 41, 40, 40, 40, 41, 41, 40, 41, 41},
        {3, 3, 250, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 250},
        {0, 255, 0, 255, 130, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}, exact,
    };
    for (const auto& alphas : exactCases) {
        const TBytes pixels = withAlphas(alphas);
        EXPECT_EQ(AlphaSquares(RoundTrip(pixels, TTexFormat::DXT5), pixels), 0) << alphas[4];
    }

    // Soft edges with 0 and 255 take the six-value mode (a0 <= a1).
    TBytes block(16);
    EncodeImage(withAlphas({0, 0, 0, 0, 255, 255, 255, 255, 100, 110, 120, 130, 0, 255, 105, 125}).data(), 4, 4,
                TTexFormat::DXT5, block.data(), 1);
    EXPECT_LE(block[0], block[1]);

    std::mt19937 random(9);
    double ours = 0, squish = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::array<int, 16> alphas{};
        const int low = int(random() % 256), span = int(random() % 256);
        for (int& a : alphas) a = trial % 2 ? int(random() % 256) : std::min(255, low + int(random() % (span + 1)));
        if (trial % 5 == 0) alphas[0] = 0, alphas[1] = 255;
        const TBytes pixels = withAlphas(alphas);
        ours += AlphaSquares(RoundTrip(pixels, TTexFormat::DXT5), pixels);
        squish += AlphaSquares(SquishRoundTrip(pixels, TTexFormat::DXT5), pixels);
    }
    EXPECT_LE(ours, squish);
}

// The bridge writes block formats only: any other is refused, never
// written as blocks.
TEST(CompressToDXT, RefusesFormatsThatAreNotBlockFormats)
{
    TBytes pixels = Flat(1, 2, 3), out(64);
    for (const TTexFormat format : {TTexFormat::Raw32, TTexFormat::Palette8, TTexFormat::Rgb565, TTexFormat::Unsupported})
        EXPECT_THROW(CompressToDXT(pixels.data(), 4, 4, format, out.data()), std::invalid_argument) << int(format);
}

} // namespace
} // namespace pelmora
