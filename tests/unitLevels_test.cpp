#include "replace/unitLevels.h"

#include "containers/unitFile.h"
#include "imaging/unitMipmaps.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TRgbaImage Image(int width, int height, std::vector<std::uint8_t> pixels)
{
    return {width, height, std::move(pixels)};
}

TEST(HalveImage, BoxAverageWithAlphaWeightedColour)
{
    struct {
        const char* Fault;
        TRgbaImage Source;
        TRgbaImage Expected;
    } const cases[] = {
        {"plain average of opaque pixels",
         Image(2, 2, {0, 0, 0, 255, 100, 0, 0, 255, 0, 200, 0, 255, 0, 0, 40, 255}),
         Image(1, 1, {25, 50, 10, 255})},
        {"transparent pixels lend no colour (no dark fringe around cut-outs)",
         Image(2, 2, {0, 0, 0, 0, 200, 100, 50, 255, 0, 0, 0, 0, 0, 0, 0, 0}),
         Image(1, 1, {200, 100, 50, 64})},
        {"all transparent: the plain colour average",
         Image(2, 1, {100, 0, 0, 0, 200, 0, 0, 0}), Image(1, 1, {150, 0, 0, 0})},
        {"a side of 1 stays 1; an odd side drops its last column",
         Image(3, 1, {10, 0, 0, 255, 30, 0, 0, 255, 255, 255, 255, 255}), Image(1, 1, {20, 0, 0, 255})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        const TRgbaImage half = HalveImage(c.Source);
        EXPECT_EQ(half.Width, c.Expected.Width);
        EXPECT_EQ(half.Height, c.Expected.Height);
        EXPECT_EQ(half.Pixels, c.Expected.Pixels);
    }
}

TEST(EncodeTexture, RebuildsOnlyLevelsWhoseStoredSizeFitsTheirSides)
{
    // 16x16 DXT1: level 1 is 8x8 (32 bytes), 2 is 4x4 (8), 3 is 2x2 (one
    // block, 8), 4 is 1x1 but stored with a wrong size.
    TTextureInfo texture;
    StoreU16(texture.RawHeader.data() + THeaderOffset::Width, 16);
    StoreU16(texture.RawHeader.data() + THeaderOffset::Height, 16);
    StoreU32(texture.RawHeader.data() + THeaderOffset::DataSize, 128);
    texture.DataOffset = 1000;
    texture.SmallerLevels = {{2000, 32}, {3000, 8}, {4000, 8}, {5000, 16}};
    const TFormatRow& codec = *FindLevelCodec(TTexFormat::DXT1);
    TRgbaImage picture{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)};

    const TEncodedTexture plain = EncodeTexture(codec, texture, picture, false);
    ASSERT_EQ(plain.Ranges.size(), 1u);
    EXPECT_EQ(plain.Ranges[0].Offset, 1000);
    EXPECT_EQ(plain.Ranges[0].Bytes.size(), 128u);
    EXPECT_EQ(plain.Levels.Rebuilt, 0);
    EXPECT_EQ(plain.Levels.Left, 4);

    const TEncodedTexture mips = EncodeTexture(codec, texture, picture, true);
    ASSERT_EQ(mips.Ranges.size(), 4u);
    EXPECT_EQ(mips.Levels.Rebuilt, 3);
    EXPECT_EQ(mips.Levels.Left, 1);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(mips.Ranges[i].Offset, texture.SmallerLevels[i - 1].Offset);
        EXPECT_EQ(std::int64_t(mips.Ranges[i].Bytes.size()), texture.SmallerLevels[i - 1].Size);
        const TRgbaImage level = DecodeLevel(codec, mips.Ranges[i].Bytes.data(), MipSide(16, int(i)), MipSide(16, int(i)));
        EXPECT_EQ(level.Pixels, std::vector<std::uint8_t>(level.Pixels.size(), 255)) << "level " << i;
    }
    EXPECT_EQ(SmallerLevelBytes(codec, 1, 1), 8);
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::DXT3), 2, 8), 32);
    // Uncompressed levels are whole pixels; palettes have no codec.
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::Argb1555), 3, 1), 6);
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::DXT5), 2, 2), 16);
    EXPECT_EQ(FindLevelCodec(TTexFormat::Palette8), nullptr);
    EXPECT_EQ(FindLevelCodec(TTexFormat::Lum8), nullptr);
}

} // namespace
} // namespace pelmora
