/*
 * Tests the texture decoders from the single-value level up to whole dictionaries. That covers the
 * 565 colour expansion, the DXT colour and alpha palettes, the DXT1/3/5 block decoders, and the
 * palettised, raw 32-bit, raw 16-bit and luminance decoders. It also covers DecodeTexture's size
 * checks, GetTexture on dictionaries written by the fixture writer, DXT compression round trips,
 * and the preview's buffer reuse. The helpers build header windows and blocks byte by byte, and
 * every decoded image is 4 bytes per pixel, R, G, B, A, row-major. Each block decode path (scalar
 * and AVX2) is compared with ReferenceDecode, a plain composition of the per-block helpers, so the
 * fast paths have to match it byte for byte.
 */
#include "imaging/unitImageProcess.h"

#include "imaging/unitBlockCodec.h"
#include "imaging/unitBitmap.h"
#include "imaging/unitPreview.h"
#include "imaging/unitTextureReads.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace pelmora {

// Internal linkage in the namespace of TColor, where gtest's printer finds it.
static std::ostream& operator<<(std::ostream& out, const TColor& c)
{
    // The channels are widened to int so gtest prints numbers rather than raw char bytes.
    return out << "RGBA(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
}

namespace {

using fixtures::TBytes;
using testing::TTempDir;
using testing::WrittenDictionary;

constexpr TColor kRed{255, 0, 0, 255};
constexpr TColor kGreen{0, 255, 0, 255};
constexpr TColor kBlue{0, 0, 255, 255};
// The tests expect this colour from index 3 of a three-colour DXT1 block, and from DXT1
// compression of pixels with alpha below 128.
constexpr TColor kMagentaTransparent{255, 0, 255, 0};
// The decoders are expected to leave pixels outside whole 4x4 blocks at this value.
constexpr TColor kZero{0, 0, 0, 0};

// The byte offset is (y * width + x) * 4; for example, width 4 and pixel (1,2) start at byte 36.
TColor PixelAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A header window with just the fields the decoders read.
TTextureInfo MakeInfo(int compression, int depth, int width, int height, std::uint32_t rasterFormat = 0,
                      const std::string& name = "tex")
{
    // Every other header field stays zero, so a decoder that reads a field not set here sees 0.
    TTextureInfo texture;
    std::uint8_t* header = texture.RawHeader.data();
    // Names longer than NameSize are cut to fit the field.
    std::memcpy(header + THeaderOffset::Name, name.data(), std::min<std::size_t>(name.size(), THeaderOffset::NameSize));
    StoreU32(header + THeaderOffset::RasterFormat, rasterFormat);
    // Width and height are stored as 16-bit values, so sides above 65535 would wrap.
    StoreU16(header + THeaderOffset::Width, std::uint16_t(width));
    StoreU16(header + THeaderOffset::Height, std::uint16_t(height));
    header[THeaderOffset::Depth] = std::uint8_t(depth);
    header[THeaderOffset::Compression] = std::uint8_t(compression);
    return texture;
}

// Index rows are given as four 2-bit indices, leftmost pixel first.
std::uint8_t IndexRow(int x0, int x1, int x2, int x3) { return std::uint8_t(x0 | x1 << 2 | x2 << 4 | x3 << 6); }

// The 8-byte DXT colour block holds c0 little-endian at byte 0, c1 at byte 2, and the four
// index-row bytes at 4 to 7.
TBytes ColourBlock(std::uint16_t c0, std::uint16_t c1, std::array<std::uint8_t, 4> rows)
{
    TBytes block(8);
    StoreU16(block.data(), c0);
    StoreU16(block.data() + 2, c1);
    std::copy(rows.begin(), rows.end(), block.begin() + 4);
    return block;
}

void SetEntry(TBytes& palette, int index, TColor c)
{
    // A palette entry is 4 bytes, taken straight from the TColor's bytes in R, G, B, A order.
    // DecodePalette checks that order.
    std::memcpy(palette.data() + index * 4, &c, 4);
}

TBytes Dxt3Block(std::array<std::uint16_t, 4> alphaRows, const TBytes& colourBlock)
{
    // The four 16-bit alpha rows come first, four nibbles each, followed by the 8-byte colour
    // block at offset 8.
    TBytes block(16);
    for (int r = 0; r < 4; ++r) StoreU16(block.data() + 2 * r, alphaRows[std::size_t(r)]);
    std::copy(colourBlock.begin(), colourBlock.end(), block.begin() + 8);
    return block;
}

// The plain composition of the per-block helpers that the fast decoders
// must match byte for byte; `format` is DXT1, DXT3 or DXT5.
std::vector<std::uint8_t> ReferenceDecode(const TBytes& data, int width, int height, TTexFormat format)
{
    // The buffer is zero-filled because only whole blocks are written, and the decoders must leave
    // the rest at zero too.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0);
    // Integer division drops partial blocks; for example, width 13 gives 3 blocks across and
    // columns 12 onward stay zero.
    const int blocksWide = width / 4;
    const bool withAlpha = format != TTexFormat::DXT1;
    const int blockBytes = withAlpha ? 16 : 8;
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) {
            const std::uint8_t* block = data.data() + (std::size_t(by) * blocksWide + bx) * blockBytes;
            const std::uint8_t* colour = withAlpha ? block + 8 : block;
            // The first byte of a block is at row by * 4 and column bx * 4, times 4 bytes per
            // pixel.
            std::uint8_t* dest = pixels.data() + (std::size_t(by) * 4 * width + bx * 4) * 4;
            // Passing withAlpha as the four-colour flag makes DXT3 and DXT5 always use the
            // four-colour rule, while DXT1 picks its rule from the end points.
            WriteColorBlock(dest, colour, width, BuildBlockColors(colour, withAlpha));
            if (format == TTexFormat::DXT3) ApplyExplicitAlpha(dest, block, width);
            if (format == TTexFormat::DXT5) ApplyInterpolatedAlpha(dest, block, width);
        }
    return pixels;
}

// A DXT5 alpha block: end points, then pixel i's 3-bit index at bits 3i.
TBytes AlphaBlock(std::uint8_t a0, std::uint8_t a1, const std::array<int, 16>& indices)
{
    // Looping from pixel 15 down leaves pixel 0's index in the lowest three bits, as the format
    // stores it.
    std::uint64_t bits = 0;
    for (int i = 15; i >= 0; --i) bits = bits << 3 | std::uint64_t(indices[std::size_t(i)]);
    TBytes block{a0, a1};
    // The 48 index bits are written as six little-endian bytes after the two end points, making an
    // 8-byte block.
    for (int i = 0; i < 6; ++i) block.push_back(std::uint8_t(bits >> (8 * i)));
    return block;
}

// Each channel becomes value * 255 / max with integer division; for example, 5-bit 16 gives 16 *
// 255 / 31 = 131.6, which is stored as 131.
TEST(DecodeColor565, ExpandsChannelsByTruncatingDivision)
{
    const struct {
        std::uint16_t value;
        TColor expected;
    } cases[] = {
        {0xF800, kRed},
        {0x07E0, kGreen},
        {0x001F, kBlue},
        {0x0000, {0, 0, 0, 255}},
        {0xFFFF, {255, 255, 255, 255}},
        {16 << 11, {131, 0, 0, 255}}, // 16 * 255 / 31 = 131.6: dropped, not rounded
        {1 << 11, {8, 0, 0, 255}},
        {32 << 5, {0, 129, 0, 255}},  // 129.5
        {1 << 5, {0, 4, 0, 255}},
        {16, {0, 0, 131, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecodeColor565(c.value), c.expected);
    }
}

// When c0 > c1, c2 = (2c0 + c1) / 3 and c3 = (c0 + 2c1) / 3. Otherwise c2 is their average and c3
// is transparent magenta, unless the flag forces the thirds rule.
TEST(BuildBlockColors, ChoosesTheRuleByEndPointOrderUnlessFourColourOnly)
{
    const struct {
        const char* what;
        std::uint16_t c0, c1;
        bool fourColourOnly;
        TColor c2, c3;
    } cases[] = {
        {"c0 > c1: thirds", 0xF800, 0x001F, false, {170, 0, 85, 255}, {85, 0, 170, 255}},
        {"thirds drop the remainder", 1 << 11, 0, false, {5, 0, 0, 255}, {2, 0, 0, 255}},
        {"c0 < c1: average, transparent magenta", 0x001F, 0xF800, false, {127, 0, 127, 255}, kMagentaTransparent},
        {"c0 == c1: three-colour too", 0x07E0, 0x07E0, false, kGreen, kMagentaTransparent},
        {"four-colour only with c0 < c1", 0x001F, 0xF800, true, {85, 0, 170, 255}, {170, 0, 85, 255}},
        {"four-colour only with c0 == c1", 0x07E0, 0x07E0, true, kGreen, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBytes block = ColourBlock(c.c0, c.c1, {});
        const auto colors = BuildBlockColors(block.data(), c.fourColourOnly);
        EXPECT_EQ(colors[0], DecodeColor565(c.c0));
        EXPECT_EQ(colors[1], DecodeColor565(c.c1));
        EXPECT_EQ(colors[2], c.c2);
        EXPECT_EQ(colors[3], c.c3);
    }
}

TEST(DecodeDXT1, PlacesIndicesLowBitsFirstRowByRow)
{
    // With c0 blue below c1 red, this is a three-colour block: index 0 blue, 1 red, 2 average, 3
    // transparent.
    const TBytes block = ColourBlock(0x001F, 0xF800, {IndexRow(0, 1, 2, 3), IndexRow(3, 2, 1, 0), IndexRow(1, 1, 1, 1),
                                                      IndexRow(0, 3, 0, 3)});
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
    // Pixel x's index sits in bits 2x to 2x+1 of its row byte, so IndexRow(0, 1, 2, 3) gives blue,
    // red, average and transparent from left to right.
    DecodeDXT1(block.data(), pixels.data(), 4, 4);

    const TColor avg{127, 0, 127, 255};
    const TColor expected[4][4] = {{kBlue, kRed, avg, kMagentaTransparent},
                                   {kMagentaTransparent, avg, kRed, kBlue},
                                   {kRed, kRed, kRed, kRed},
                                   {kBlue, kMagentaTransparent, kBlue, kMagentaTransparent}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(PixelAt(pixels, 4, x, y), expected[y][x]);
        }
}

TEST(DecodeDXT3, AlwaysFourColourWithAlphaNibblesLowestFirst)
{
    // The same end points as the three-colour DXT1 block above.
    const TBytes block = Dxt3Block({0xF0F0, 0x0000, 0xFFFF, 0x4321},
                                   ColourBlock(0x001F, 0xF800, {IndexRow(0, 1, 2, 3), IndexRow(3, 3, 3, 3),
                                                                IndexRow(0, 0, 0, 0), IndexRow(2, 2, 2, 2)}));
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
    DecodeDXT3(block.data(), pixels.data(), 4, 4);

    EXPECT_EQ(PixelAt(pixels, 4, 0, 0), (TColor{0, 0, 255, 0}));
    EXPECT_EQ(PixelAt(pixels, 4, 1, 0), (TColor{255, 0, 0, 255}));
    // Even with c0 < c1, DXT3 uses thirds: index 2 is (2 * blue + red) / 3 = {85, 0, 170}.
    EXPECT_EQ(PixelAt(pixels, 4, 2, 0), (TColor{85, 0, 170, 0}));
    EXPECT_EQ(PixelAt(pixels, 4, 3, 0), (TColor{170, 0, 85, 255}));
    EXPECT_EQ(PixelAt(pixels, 4, 0, 1), (TColor{170, 0, 85, 0}));
    // Pixel (2,2) has colour index 0 (blue) and alpha nibble F from row word 0xFFFF.
    EXPECT_EQ(PixelAt(pixels, 4, 2, 2), (TColor{0, 0, 255, 255}));
    const std::uint8_t lastRowAlpha[4] = {1 * 17, 2 * 17, 3 * 17, 4 * 17};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(pixels, 4, x, 3).A, lastRowAlpha[x]) << "column " << x;
}

TEST(BuildAlphaPalette, EightValuesWhenFirstIsGreaterElseSixAndTheExtremes)
{
    const struct {
        std::uint8_t a0, a1;
        std::array<std::uint8_t, 8> alphas;
    } cases[] = {
        // Sevenths, remainder dropped: 6 * 255 / 7 = 218.57 gives 218.
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {10, 3, {10, 3, 9, 8, 7, 6, 5, 4}},
        // Fifths, then 0 and 255.
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {3, 10, {3, 10, 4, 5, 7, 8, 0, 255}},
        // Equal end points take the six-value rule.
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "a0 " << int(c.a0) << " a1 " << int(c.a1));
        EXPECT_EQ(BuildAlphaPalette(AlphaBlock(c.a0, c.a1, {}).data()), c.alphas);
    }
}

TEST(DecodeDXT5, AlphaIndicesRowMajorLowBitsFirstOverAFourColourBlock)
{
    std::array<int, 16> indices{};
    // (i * 5) % 8 runs 0, 5, 2, 7, 4, 1, 6, 3 and repeats, so every index is used in a scattered
    // order.
    for (int i = 0; i < 16; ++i) indices[std::size_t(i)] = (i * 5) % 8;
    TBytes block = AlphaBlock(0, 255, indices);
    // End points in three-colour order, read with the four-colour rule.
    const TBytes colour = ColourBlock(0x001F, 0xF800, {IndexRow(0, 1, 2, 3), IndexRow(3, 2, 1, 0), {}, {}});
    block.insert(block.end(), colour.begin(), colour.end());
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
    DecodeDXT5(block.data(), pixels.data(), 4, 4);

    const std::array<std::uint8_t, 8> alphas = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(PixelAt(pixels, 4, i % 4, i / 4).A, alphas[std::size_t(indices[std::size_t(i)])]) << "pixel " << i;
    // Pixel 2 has colour index 2 ({85, 0, 170} under the four-colour rule) and alpha index 10 % 8
    // = 2. Pixel 4 has colour index 3 and alpha index 20 % 8 = 4.
    EXPECT_EQ(PixelAt(pixels, 4, 2, 0), (TColor{85, 0, 170, alphas[2]}));
    EXPECT_EQ(PixelAt(pixels, 4, 0, 1), (TColor{170, 0, 85, alphas[4]}));
}

TEST(DecodeBlocks, WholeBlocksInRowMajorOrderAndNothingBeyond)
{
    // Each block a different solid colour: index 0 everywhere.
    const std::uint16_t solid[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    TBytes dxt1, dxt3;
    for (std::uint16_t c : solid) {
        // c1 is 0, below every c0 here, so index 0 gives c0 and each block is a single solid
        // colour.
        const TBytes colour = ColourBlock(c, 0, {});
        dxt1.insert(dxt1.end(), colour.begin(), colour.end());
        // All alpha nibbles are F, so the DXT3 blocks decode fully opaque, the same as the DXT1
        // ones.
        const TBytes block = Dxt3Block({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, colour);
        dxt3.insert(dxt3.end(), block.begin(), block.end());
    }
    const struct {
        int width, height;
    } sizes[] = {{2, 2}, {3, 8}, {8, 3}, {6, 8}, {8, 8}, {11, 9}};
    for (const bool isDxt3 : {false, true}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << (isDxt3 ? "DXT3 " : "DXT1 ") << size.width << "x" << size.height);
            std::vector<std::uint8_t> pixels(std::size_t(size.width) * size.height * 4, 0);
            if (isDxt3)
                DecodeDXT3(dxt3.data(), pixels.data(), size.width, size.height);
            else
                DecodeDXT1(dxt1.data(), pixels.data(), size.width, size.height);
            const int blocksWide = size.width / 4;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    // A pixel is covered only inside the whole-block area; pixels past it must
                    // keep the zero the buffer started with.
                    const bool covered = x < blocksWide * 4 && y < size.height / 4 * 4;
                    // Block numbers run row-major; for example, at width 8, pixel (5,6) is in
                    // block (6 / 4) * 2 + 5 / 4 = 3.
                    const TColor expected = covered ? DecodeColor565(solid[(y / 4) * blocksWide + x / 4]) : kZero;
                    ASSERT_EQ(PixelAt(pixels, size.width, x, y), expected) << "pixel " << x << "," << y;
                }
        }
    }
}

// Each decode path, pinned, against the helpers on whole images of random
// blocks; DecodeDXT1/DecodeDXT3 use whichever path was chosen.
class DecodePathTest : public ::testing::TestWithParam<TCodecPath> {};

TEST_P(DecodePathTest, MatchesTheHelpersOnWholeImagesOfRandomBlocks)
{
    // The test is skipped rather than failed when this processor cannot run the path.
    if (!CodecPathSupported(GetParam())) GTEST_SKIP() << "this processor cannot run the path";
    const TBlockDecoders decoders = BlockDecoders(GetParam());
    // The fixed seed makes the random blocks the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240601);
    const struct {
        int width, height;
    } sizes[] = {{4, 4}, {8, 4}, {13, 10}, {64, 64}, {3, 17}};
    // Guard bytes past the image are set to 0xAB, so any write beyond width * height * 4 shows up.
    constexpr std::size_t kGuard = 64;
    const struct {
        TTexFormat format;
        TImageDecoder decode;
    } formats[] = {{TTexFormat::DXT1, decoders.DXT1}, {TTexFormat::DXT3, decoders.DXT3}, {TTexFormat::DXT5, decoders.DXT5}};
    for (const auto& [format, decode] : formats) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << int(format) << " " << size.width << "x" << size.height);
            TBytes data(std::size_t(TextureDataNeeded(format, size.width, size.height)));
            for (std::uint8_t& b : data) b = std::uint8_t(random());
            // Every fourth block gets equal end points, the three-colour
            // edge of DXT1 and the six-value edge of DXT5 alpha.
            const std::size_t blockBytes = format == TTexFormat::DXT1 ? 8 : 16;
            const std::size_t colourAt = format == TTexFormat::DXT1 ? 0 : 8;
            // Copying c0 over c1 in blocks 0, 4, 8 and so on forces equal end points. For DXT3 and
            // DXT5, the colour block starts at byte 8 of each block.
            for (std::size_t at = colourAt; at < data.size(); at += 4 * blockBytes)
                std::memcpy(data.data() + at + 2, data.data() + at, 2);
            // Starting at block 1, every fourth DXT5 block gets a1 equal to a0.
            for (std::size_t at = blockBytes; format == TTexFormat::DXT5 && at < data.size(); at += 4 * blockBytes)
                data[at + 1] = data[at];

            const std::size_t imageBytes = std::size_t(size.width) * size.height * 4;
            std::vector<std::uint8_t> pixels(imageBytes + kGuard, 0);
            std::fill(pixels.begin() + std::ptrdiff_t(imageBytes), pixels.end(), 0xAB);
            decode(data.data(), pixels.data(), size.width, size.height);

            EXPECT_TRUE(std::all_of(pixels.begin() + std::ptrdiff_t(imageBytes), pixels.end(),
                                    [](std::uint8_t b) { return b == 0xAB; }));
            // The guard is dropped so the pixel buffer can be compared with the reference by size
            // and contents.
            pixels.resize(imageBytes);
            EXPECT_EQ(pixels, ReferenceDecode(data, size.width, size.height, format));
        }
    }
}

// The name generator gives the instances readable names, "Scalar" and "Avx2".
INSTANTIATE_TEST_SUITE_P(Paths, DecodePathTest, ::testing::Values(TCodecPath::Scalar, TCodecPath::Avx2),
                         [](const auto& info) { return info.param == TCodecPath::Scalar ? "Scalar" : "Avx2"; });

TEST(DecodeBlocks, ChosenPathIsTheFastestSupported)
{
    // AVX2 is expected whenever the processor supports it, scalar otherwise.
    const TCodecPath best = CodecPathSupported(TCodecPath::Avx2) ? TCodecPath::Avx2 : TCodecPath::Scalar;
    EXPECT_EQ(ChosenBlockDecoders().DXT1, BlockDecoders(best).DXT1);
    EXPECT_EQ(ChosenBlockDecoders().DXT3, BlockDecoders(best).DXT3);
    EXPECT_EQ(ChosenBlockDecoders().DXT5, BlockDecoders(best).DXT5);
}

TEST(DecodePalette, EntriesInStoredOrderIndexedPerPixel)
{
    // The palette is 256 entries of 4 bytes, each byte i * 7 cut to 8 bits; entry 5 is then
    // overwritten.
    TBytes palette8(1024, 0);
    for (int i = 0; i < 1024; ++i) palette8[std::size_t(i)] = std::uint8_t(i * 7);
    SetEntry(palette8, 5, {10, 20, 30, 40});
    TBytes data = palette8;
    // The 4-byte field between the palette and the indices has to be skipped, whatever its value.
    data.insert(data.end(), {6, 0, 0, 0});         // stored index size, skipped
    data.insert(data.end(), {5, 0, 255, 5, 5, 1}); // 3 x 2
    std::vector<std::uint8_t> pixels(3 * 2 * 4, 0);
    DecodePalette8(data.data(), pixels.data(), 3, 2);

    EXPECT_EQ(PixelAt(pixels, 3, 0, 0), (TColor{10, 20, 30, 40}));
    // Index 0 reads bytes 0 to 3: 0, 7, 14, 21. Index 255 reads bytes 1020 to 1023.
    EXPECT_EQ(PixelAt(pixels, 3, 1, 0), (TColor{0, 7, 14, 21}));
    EXPECT_EQ(PixelAt(pixels, 3, 2, 0), (TColor{palette8[1020], palette8[1021], palette8[1022], palette8[1023]}));
    EXPECT_EQ(PixelAt(pixels, 3, 0, 1), (TColor{10, 20, 30, 40}));
    EXPECT_EQ(PixelAt(pixels, 3, 1, 1), (TColor{10, 20, 30, 40}));
    // Index 1 reads bytes 4 to 7: 28, 35, 42 and 49.
    EXPECT_EQ(PixelAt(pixels, 3, 2, 1), (TColor{28, 35, 42, 49}));
}

TEST(DecodePalette, FourBitPaletteHasThirtyTwoEntriesAndOthersStayZero)
{
    // 128 bytes give 32 entries; each pixel still takes one index byte.
    TBytes data(128, 0);
    SetEntry(data, 0, {1, 2, 3, 4});
    SetEntry(data, 31, {200, 150, 100, 50});
    data.insert(data.end(), {4, 0, 0, 0});
    data.insert(data.end(), {31, 32, 0, 255});
    std::vector<std::uint8_t> pixels(2 * 2 * 4, 0);
    DecodePalette4(data.data(), pixels.data(), 2, 2);

    EXPECT_EQ(PixelAt(pixels, 2, 0, 0), (TColor{200, 150, 100, 50}));
    // Indices 32 and 255 have no entry and must leave the pixel at zero.
    EXPECT_EQ(PixelAt(pixels, 2, 1, 0), kZero) << "index 32 has no entry";
    EXPECT_EQ(PixelAt(pixels, 2, 0, 1), (TColor{1, 2, 3, 4}));
    EXPECT_EQ(PixelAt(pixels, 2, 1, 1), kZero);
}

TEST(CopyRaw32, StoredBlueGreenRedAlphaBecomesRedGreenBlueAlpha)
{
    const TBytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 4 extra 0xEE bytes must survive, showing only width * height pixels are written.
    TBytes pixels(stored.size() + 4, 0xEE);
    CopyRaw32(stored.data(), pixels.data(), 3, 1);
    EXPECT_EQ(pixels, (TBytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 0xEE, 0xEE, 0xEE, 0xEE}));
    // X8R8G8B8: the fourth byte is unused, every pixel opaque.
    CopyRaw32Opaque(stored.data(), pixels.data(), 3, 1);
    EXPECT_EQ(pixels, (TBytes{3, 2, 1, 255, 7, 6, 5, 255, 11, 10, 9, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(DecodeRaw16, WidensEachKindsChannelsByRepeatingTheirBits)
{
    const struct {
        TTexFormat format;
        std::uint16_t word;
        TColor expected;
    } cases[] = {
        {TTexFormat::Rgb565, 0xF800, {255, 0, 0, 255}},
        {TTexFormat::Rgb565, 0x07E0, {0, 255, 0, 255}},
        {TTexFormat::Rgb565, 0x8410, {0x84, 0x82, 0x84, 255}}, // 10000, 100000, 10000
        {TTexFormat::Xrgb1555, 0x7C00, {255, 0, 0, 255}},
        {TTexFormat::Xrgb1555, 0x8001, {0, 0, 8, 255}}, // the top bit is unused
        {TTexFormat::Argb1555, 0x8000 | 0x03E0, {0, 255, 0, 255}},
        {TTexFormat::Argb1555, 0x001F, {0, 0, 255, 0}},
        {TTexFormat::Argb4444, 0x1234, {0x22, 0x33, 0x44, 0x11}},
        {TTexFormat::Argb4444, 0xF00F, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.format) << " word " << std::hex << c.word);
        TBytes stored(2);
        StoreU16(stored.data(), c.word);
        std::vector<std::uint8_t> pixel(8, 0xEE);
        DecodeRaw16(stored.data(), pixel.data(), 1, 1, c.format);
        EXPECT_EQ(PixelAt(pixel, 1, 0, 0), c.expected);
        // Byte 4 is past the single pixel, so it must keep its 0xEE.
        EXPECT_EQ(pixel[4], 0xEE);
    }
}

TEST(DecodeLuminance8, GreyAndOpaque)
{
    const TBytes stored = {0, 128, 255};
    std::vector<std::uint8_t> pixels(12, 0);
    DecodeLuminance8(stored.data(), pixels.data(), 3, 1);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

// For each format, one byte short must throw, and the exact size must decode.
TEST(DecodeTexture, RefusesDataShorterThanTheHeaderNeedsAndDecodesExactData)
{
    const struct {
        int compression, depth;
        std::uint32_t raster;
        int width, height;
        const char* label;
    } cases[] = {
        {1, 16, 0x200, 8, 5, "DXT1"},
        {3, 16, 0x300, 4, 8, "DXT3"},
        {0, 32, 0x500, 3, 2, "32-bit uncompressed"},
        {0, 8, 0x2500, 3, 2, "8-bit palettised"},
        {0, 8, 0x4500, 3, 2, "32-colour palettised"},
        {5, 16, 0x300, 8, 4, "DXT5"},
        {2, 16, 0x300, 4, 4, "DXT2"},
        {0, 16, 0x100, 3, 2, "16-bit 1555"},
        {0, 8, 0x400, 3, 2, "8-bit luminance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TTextureInfo texture = MakeInfo(c.compression, c.depth, c.width, c.height, c.raster, "r\xF6" "ad");
        const std::int64_t needed = TextureDataNeeded(TextureFormat(texture), c.width, c.height);
        const TBytes exact(std::size_t(needed), 0x11);
        const TBytes shortData(exact.begin(), exact.end() - 1);

        TRgbaImage image;
        try {
            DecodeTexture(texture, shortData, "town.txd", image);
            ADD_FAILURE() << "short data accepted";
        } catch (const TPelmoraError& e) {
            EXPECT_EQ(std::string(e.what()), "town.txd: texture 'r\xC3\xB6" "ad' holds " + std::to_string(needed - 1) +
                                                 " data bytes but a " + std::to_string(c.width) + "x" +
                                                 std::to_string(c.height) + " " + c.label + " texture needs " +
                                                 std::to_string(needed));
        }
        // A throw must leave the image untouched and empty.
        EXPECT_TRUE(image.Pixels.empty());

        ASSERT_TRUE(DecodeTexture(texture, exact, "town.txd", image));
        EXPECT_EQ(image.Width, c.width);
        EXPECT_EQ(image.Height, c.height);
        EXPECT_EQ(image.Pixels.size(), std::size_t(c.width) * c.height * 4);

        // An image that held another texture: the same pixels, zero past
        // the whole blocks.
        TRgbaImage reused{1, 1, TBytes(4096, 0xEE)};
        ASSERT_TRUE(DecodeTexture(texture, exact, "town.txd", reused));
        EXPECT_EQ(reused.Pixels, image.Pixels);
    }
}

TEST(DecodeTexture, UnsupportedFormatsGiveFalseAndAnEmptyImage)
{
    // Unknown compressions, and uncompressed depths or raster kinds
    // without a decoder.
    for (const auto& [compression, depth] : {std::pair{6, 16}, {9, 32}, {0, 16}, {0, 24}}) {
        SCOPED_TRACE(::testing::Message() << "compression " << compression << " depth " << depth);
        // The image starts non-empty to show that a refusal clears both its size and its pixels.
        TRgbaImage image{4, 4, std::vector<std::uint8_t>(64, 1)};
        EXPECT_FALSE(DecodeTexture(MakeInfo(compression, depth, 4, 4), TBytes(4096, 0x22), "a.txd", image));
        EXPECT_EQ(image.Width, 0);
        EXPECT_TRUE(image.Pixels.empty());
    }
}

TEST(DecodeTexture, ZeroSideGivesAnEmptyImage)
{
    TRgbaImage image;
    // A zero side is accepted with empty data. The other side, height 16, is still recorded, but
    // no pixels are made.
    EXPECT_TRUE(DecodeTexture(MakeInfo(0, 8, 0, 16, 0x2500), TBytes{}, "a.txd", image));
    EXPECT_EQ(image.Height, 16);
    EXPECT_TRUE(image.Pixels.empty());
}

class GetTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixtures::TFixtureDictionary fixture;
        // 8x8 DXT1: four solid blocks red, green, blue, white.
        TBytes blocks;
        for (std::uint16_t c : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
            const TBytes block = ColourBlock(c, 0, {});
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
        // The first level is 4 blocks of 8 bytes for 8x8. The two extra 8-byte levels are present
        // but not decoded, as the 8x8 checks show.
        fixture.Textures.push_back(fixtures::MakeDxtTexture("wall", 8, 8, 1, {blocks, TBytes(8, 0), TBytes(8, 0)}));
        TBytes palette(1024, 0);
        SetEntry(palette, 5, {10, 20, 30, 40});
        fixture.Textures.push_back(fixtures::MakePalette8Texture("sky", 2, 1, palette, {5, 0}));
        // With every palette byte set to 9, entry 31 is {9, 9, 9, 9}; raster 0x4500 makes it a
        // 32-entry palette.
        fixtures::TFixtureTexture pal4 = fixtures::MakePalette8Texture("dot", 1, 1, TBytes(128, 9), {31});
        pal4.RasterFormat = 0x4500;
        fixture.Textures.push_back(pal4);
        fixture.Textures.push_back(fixtures::MakeDxtTexture("pad", 4, 4, 5, {TBytes(16, 0)}));
        // This 64x64 DXT1 texture needs 2048 bytes but carries only 8, which sets up the refusal
        // test.
        fixture.Textures.push_back(fixtures::MakeDxtTexture("torn", 64, 64, 1, {TBytes(8, 0)}));

        dict_.FileName = dir_.File("town.txd");
        fixtures::WriteFile(dict_.FileName, fixtures::WriteDictionary(fixture));
        ReadDict(dict_);
        ASSERT_EQ(dict_.Textures.size(), 5u);
    }

    TTempDir dir_;
    TDictionary dict_;
};

TEST_F(GetTextureTest, DecodesTheTexturesDataRegion)
{
    TRgbaImage image;
    ASSERT_TRUE(GetTexture(dict_, 0, TFormatSet::Basic, image));
    ASSERT_EQ(image.Pixels.size(), 8u * 8 * 4);
    EXPECT_EQ(PixelAt(image.Pixels, 8, 0, 0), kRed);
    // Pixel (7,3) lies in the top-right block, which is green; pixel (3,4) lies in the bottom-left
    // block, which is blue.
    EXPECT_EQ(PixelAt(image.Pixels, 8, 7, 3), kGreen);
    EXPECT_EQ(PixelAt(image.Pixels, 8, 3, 4), kBlue);
    EXPECT_EQ(PixelAt(image.Pixels, 8, 7, 7), (TColor{255, 255, 255, 255}));

    ASSERT_TRUE(GetTexture(dict_, 1, TFormatSet::Basic, image));
    EXPECT_EQ(PixelAt(image.Pixels, 2, 0, 0), (TColor{10, 20, 30, 40}));
    // Pixel 1 uses index 0, whose palette entry was left at zero.
    EXPECT_EQ(PixelAt(image.Pixels, 2, 1, 0), kZero);

    ASSERT_TRUE(GetTexture(dict_, 2, TFormatSet::Basic, image));
    EXPECT_EQ(PixelAt(image.Pixels, 1, 0, 0), (TColor{9, 9, 9, 9}));
}

TEST_F(GetTextureTest, NoTextureTouchesNothing)
{
    TRgbaImage image{1, 1, {1, 2, 3, 4}};
    // Index -1 means no texture: the call succeeds and leaves the image as it was.
    EXPECT_TRUE(GetTexture(dict_, -1, TFormatSet::Basic, image));
    EXPECT_EQ(image.Pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(GetTextureTest, RefusesIndicesOutsideTheDictionaryAndShortData)
{
    TRgbaImage image;
    // Index 5 equals the texture count, so it is out of range, like -2.
    EXPECT_THROW(GetTexture(dict_, 5, TFormatSet::Basic, image), TPelmoraError);
    EXPECT_THROW(GetTexture(dict_, -2, TFormatSet::Basic, image), TPelmoraError);
    try {
        GetTexture(dict_, 4, TFormatSet::Basic, image);
        ADD_FAILURE() << "a 64x64 DXT1 texture with 8 data bytes was decoded";
    } catch (const TPelmoraError& e) {
        EXPECT_EQ(std::string(e.what()),
                  dict_.FileName + ": texture 'torn' holds 8 data bytes but a 64x64 DXT1 texture needs 2048");
    }
}

TEST_F(GetTextureTest, FormatOutsideTheSetDoesNotReadTheFile)
{
    TRgbaImage image;
    // TFormatSet::All includes DXT5, so this call decodes from the file while it still exists.
    ASSERT_TRUE(GetTexture(dict_, 3, TFormatSet::All, image)) << "DXT5 with every format";
    EXPECT_EQ(image.Pixels.size(), 4u * 4 * 4);

    std::filesystem::remove(dict_.FileName);
    // With the file gone, a format outside the set must give false and an empty image without
    // opening the file. Index 0, which needs the file, throws instead.
    EXPECT_FALSE(GetTexture(dict_, 3, TFormatSet::Basic, image));
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_THROW(GetTexture(dict_, 0, TFormatSet::Basic, image), TPelmoraError);
}

TBytes RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    TBytes bytes(count);
    for (std::uint8_t& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// Each platform-9 texture holds the same data as a texture of the older
// layout and must decode to the same pixels (X8R8G8B8 to opaque ones), or be
// refused like it when the dictionary takes the basic formats only.
TEST(GetTexture, Platform9TexturesDecodeLikeTheirOlderTwins)
{
    using fixtures::AsD3D9;
    using fixtures::FourCC;
    using fixtures::TFixtureTexture;
    // Index 40 is beyond the 32 entries.
    TFixtureTexture pal4 = fixtures::MakePalette8Texture("pal4", 3, 2, RandomBytes(128, 5), {0, 31, 7, 8, 9, 40});
    pal4.RasterFormat = 0x4500;
    TFixtureTexture dxt1NoFlags = AsD3D9(fixtures::MakeDxtTexture("dxt1-8", 8, 4, 1, {RandomBytes(16, 6)}), FourCC("DXT1"));
    // Zero compression flags and depth 8 must still decode as DXT1, like the older twin.
    dxt1NoFlags.Compression = 0; // no flags and depth 8: still no palette
    dxt1NoFlags.Depth = 8;
    const auto raw16 = [](const char* name, std::uint32_t raster) {
        TFixtureTexture texture = fixtures::MakeDxtTexture(name, 4, 4, 0, {RandomBytes(32, 7)});
        texture.RasterFormat = raster;
        return texture;
    };
    TFixtureTexture lum8 = fixtures::MakeDxtTexture("l8", 4, 2, 0, {RandomBytes(8, 8)});
    lum8.RasterFormat = 0x400;
    lum8.Depth = 8;
    const struct {
        const char* label;
        TFixtureTexture older;
        TFixtureTexture d3d9;
        bool basic; // in the basic set
        bool opaque;
    } cases[] = {
        {"DXT1", fixtures::MakeDxtTexture("dxt1", 8, 8, 1, {RandomBytes(32, 1)}), {}, true, false},
        {"DXT3", fixtures::MakeDxtTexture("dxt3", 8, 4, 3, {RandomBytes(32, 2)}), {}, true, false},
        {"A8R8G8B8", fixtures::MakeRaw32Texture("argb", 3, 2, RandomBytes(24, 3)), {}, true, false},
        {"X8R8G8B8", fixtures::MakeRaw32Texture("xrgb", 3, 2, RandomBytes(24, 4)), {}, true, true},
        {"P8", fixtures::MakePalette8Texture("pal8", 3, 2, RandomBytes(1024, 5), {0, 255, 7, 8, 9, 10}), {}, true, false},
        {"P8 of 32 entries", pal4, {}, true, false},
        {"DXT1, flags 0, depth 8", fixtures::MakeDxtTexture("dxt1-8", 8, 4, 1, {RandomBytes(16, 6)}), dxt1NoFlags,
         true, false},
        {"DXT5", fixtures::MakeDxtTexture("dxt5", 4, 4, 5, {RandomBytes(16, 7)}), {}, false, false},
        {"DXT2", fixtures::MakeDxtTexture("dxt2", 4, 4, 2, {RandomBytes(16, 9)}), {}, false, false},
        {"DXT4", fixtures::MakeDxtTexture("dxt4", 4, 4, 4, {RandomBytes(16, 10)}), {}, false, false},
        {"R5G6B5", raw16("565", 0x200), {}, false, false},
        {"X1R5G5B5", raw16("555", 0xA00), {}, false, false},
        {"A1R5G5B5", raw16("1555", 0x100), {}, false, false},
        {"A4R4G4B4", raw16("4444", 0x300), {}, false, false},
        {"L8", lum8, {}, false, false},
    };
    // These are matched to cases by position. A 0 means the case brings its own platform-9
    // texture.
    const std::uint32_t formats[] = {FourCC("DXT1"), FourCC("DXT3"), fixtures::kD3DA8R8G8B8, fixtures::kD3DX8R8G8B8,
                                     fixtures::kD3DP8, fixtures::kD3DP8, 0, FourCC("DXT5"), FourCC("DXT2"),
                                     FourCC("DXT4"), fixtures::kD3DR5G6B5, 24, 25, 26, 50};
    fixtures::TFixtureDictionary fixture;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fixture.Textures.push_back(cases[i].older);
        // Each older texture sits at 2i, with its platform-9 twin at 2i + 1.
        fixture.Textures.push_back(formats[i] ? AsD3D9(cases[i].older, formats[i]) : cases[i].d3d9);
    }
    TTempDir dir;
    TDictionary dict = WrittenDictionary(fixture, dir.File("twins.txd"));
    ASSERT_EQ(dict.Textures.size(), 2 * std::size(cases));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        TRgbaImage older, d3d9;
        EXPECT_EQ(GetTexture(dict, int(2 * i), TFormatSet::Basic, older), cases[i].basic);
        EXPECT_EQ(GetTexture(dict, int(2 * i + 1), TFormatSet::Basic, d3d9), cases[i].basic);
        ASSERT_TRUE(GetTexture(dict, int(2 * i), TFormatSet::All, older));
        ASSERT_TRUE(GetTexture(dict, int(2 * i + 1), TFormatSet::All, d3d9));
        EXPECT_FALSE(older.Pixels.empty());
        if (cases[i].opaque)
            for (std::size_t a = 3; a < older.Pixels.size(); a += 4) older.Pixels[a] = 255;
        EXPECT_EQ(d3d9.Pixels, older.Pixels);
        EXPECT_EQ(d3d9.Width, older.Width);
    }
}

// Colours on one line through RGB space vary smoothly across the image, the
// case block compression keeps well; alpha follows its own pattern.
TBytes SmoothPicture(int width, int height, bool withAlpha)
{
    TBytes rgba(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For example, x = 3 and y = 2 give t = 6 and the colour {46, 194, 63}. At 64x32, t
            // stays at or below 109, so no channel wraps.
            const int t = (2 * x + 3 * y) / 2;
            std::uint8_t* p = rgba.data() + (std::size_t(y) * width + x) * 4;
            p[0] = std::uint8_t(40 + t);
            p[1] = std::uint8_t(200 - t);
            p[2] = std::uint8_t(60 + t / 2);
            // The alpha pattern does not depend on the colour, so alpha fit and colour fit are
            // tested separately.
            p[3] = withAlpha ? std::uint8_t((x * 37 + y * 71) % 256) : 255;
        }
    return rgba;
}

// Round trip through libsquish and our decoders: colour channels within 8
// (RGB565 keeps steps of 8 and 4; on this picture the fit stays within 4),
// DXT3 alpha within 8 (the nearest of 16 levels), DXT1 alpha below 128
// transparent and everything else opaque.
TEST(CompressToDXT, RoundTripsThroughTheDecoders)
{
    constexpr int kColourTolerance = 8;
    constexpr int kAlphaTolerance = 8;
    constexpr std::size_t kGuard = 32;
    const struct {
        int width, height;
    } sizes[] = {{4, 4}, {8, 8}, {7, 3}, {9, 5}, {64, 32}};
    const struct {
        TTexFormat format;
        bool withAlpha;
        const char* what;
    } kinds[] = {{TTexFormat::DXT1, false, "DXT1 opaque"},
                 {TTexFormat::DXT1, true, "DXT1 with alpha"},
                 {TTexFormat::DXT3, true, "DXT3"}};
    for (const auto& kind : kinds) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << kind.what << " " << size.width << "x" << size.height);
            const TBytes source = SmoothPicture(size.width, size.height, kind.withAlpha);
            const std::size_t needed = std::size_t(TextureDataNeeded(kind.format, size.width, size.height));
            // Guard bytes of 0xCD past the needed size catch any write beyond the last block.
            TBytes blocks(needed + kGuard, 0xCD);
            CompressToDXT(source.data(), size.width, size.height, kind.format, blocks.data());
            EXPECT_TRUE(std::all_of(blocks.begin() + std::ptrdiff_t(needed), blocks.end(),
                                    [](std::uint8_t b) { return b == 0xCD; }))
                << "wrote past " << needed << " bytes";

            std::vector<std::uint8_t> pixels(source.size(), 0);
            if (kind.format == TTexFormat::DXT3)
                DecodeDXT3(blocks.data(), pixels.data(), size.width, size.height);
            else
                DecodeDXT1(blocks.data(), pixels.data(), size.width, size.height);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
                    const TColor got = PixelAt(pixels, size.width, x, y);
                    const TColor want = PixelAt(source, size.width, x, y);
                    // Pixels outside whole blocks must decode to zero. Transparent DXT1 pixels
                    // come back as index 3's transparent magenta.
                    if (x >= size.width / 4 * 4 || y >= size.height / 4 * 4) {
                        ASSERT_EQ(got, kZero);
                    } else if (kind.format == TTexFormat::DXT1 && want.A < 128) {
                        ASSERT_EQ(got, kMagentaTransparent);
                    } else {
                        ASSERT_NEAR(got.R, want.R, kColourTolerance);
                        ASSERT_NEAR(got.G, want.G, kColourTolerance);
                        ASSERT_NEAR(got.B, want.B, kColourTolerance);
                        if (kind.format == TTexFormat::DXT3)
                            ASSERT_NEAR(got.A, want.A, kAlphaTolerance);
                        else
                            ASSERT_EQ(got.A, 255);
                    }
                }
        }
    }
}

// The preview keeps its buffers from one texture to the next: each picture
// is still exactly the texture's, whatever size and view came before.
TEST_F(GetTextureTest, PreviewReusingItsBuffersShowsEachTextureWhole)
{
    TPreview preview;
    // The order moves between 8x8, 2x1 and 1x1 textures and both views, so each Show runs on
    // buffers sized for the previous one.
    for (const auto& [index, alphaOnly] : {std::pair{0, false}, {1, false}, {0, true}, {0, false}, {2, true}, {1, true}}) {
        ASSERT_TRUE(preview.Show(dict_, index, TFormatSet::Basic, alphaOnly)) << index;
        TRgbaImage fresh;
        ASSERT_TRUE(GetTexture(dict_, index, TFormatSet::Basic, fresh));
        // A fresh decode turned into a bitmap is the reference for each picture.
        EXPECT_EQ(preview.Picture(), RgbaToBitmap(fresh, alphaOnly)) << index << " " << alphaOnly;
    }
    // DXT5 is outside the basic set, so Show returns false.
    EXPECT_FALSE(preview.Show(dict_, 3, TFormatSet::Basic, false)); // DXT5 is not in the basic set
}

// Real dictionaries made by other tools: with every format, every texture
// decodes, and block textures match the helper composition; with the basic
// set, the others are reported unsupported.
TEST(GetTexture, RealSampleFiles)
{
    PELMORA_REQUIRE_SAMPLES();
    for (const char* name : {"d3d8/LOADSC1.TXD", "d3d8/menu.txd", "d3d8/gloss.txd", "d3d8/frontend.txd",
                             "d3d8/pad.txd", "d3d8/particle.txd", "d3d9/bars.txd", "d3d9/hud.txd"}) {
        SCOPED_TRACE(name);
        TDictionary dict;
        dict.FileName = testing::SamplePath(name);
        ReadDict(dict);
        ASSERT_FALSE(dict.Textures.empty());
        for (int i = 0; i < int(dict.Textures.size()); ++i) {
            SCOPED_TRACE(TextureName(dict.Textures[std::size_t(i)]));
            const TTexFormat format = TextureFormat(dict.Textures[std::size_t(i)]);
            TRgbaImage image;
            // With the basic set, GetTexture must return true exactly for formats that InFormatSet
            // places in that set.
            ASSERT_EQ(GetTexture(dict, i, TFormatSet::Basic, image), InFormatSet(format, TFormatSet::Basic));
            ASSERT_TRUE(GetTexture(dict, i, TFormatSet::All, image));
            if (format == TTexFormat::DXT1 || format == TTexFormat::DXT3 || format == TTexFormat::DXT5) {
                // Block formats are also checked byte for byte against ReferenceDecode applied to
                // the texture's raw data.
                EXPECT_EQ(image.Pixels, ReferenceDecode(ReadTextureData(dict, i), image.Width, image.Height, format));
            }
        }
    }
}

} // namespace
} // namespace pelmora
