/*
 * Tests mipmap halving and the encoding of a texture's full-size level together with its smaller
 * levels. HalveImage is checked against a table of tiny images. EncodeTexture is given a
 * TTextureInfo built by writing the width, height, raster kind and data size straight into its raw
 * header, plus a list of smaller levels as offset/size pairs. The returned ranges are then
 * checked: the first is the full level at DataOffset, and each later one is a smaller level whose
 * stored size matches what SmallerLevelBytes computes for its sides. The palettised test also
 * checks that every smaller level indexes into the palette the full level chose.
 */
#include "replace/unitLevels.h"

#include "containers/unitFile.h"
#include "imaging/unitCodecs.h"
#include "imaging/unitMipmaps.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelmora {
namespace {

// Builds a TRgbaImage from its sides and row-major RGBA bytes, four per pixel.
TRgbaImage Image(int width, int height, std::vector<std::uint8_t> pixels)
{
    return {width, height, std::move(pixels)};
}

// Worked numbers for the table below. Opaque case: R is (0+100+0+0)/4 = 25, G is 200/4 = 50, B is
// 40/4 = 10. Cut-out case: alpha 255/4 = 63.75 comes out as 64, and only the opaque pixel gives
// colour, so the result is 200,100,50. All transparent: (100+200)/2 = 150. The 3x1 case averages
// only the first two pixels, (10+30)/2 = 20, and the white third pixel is dropped.
TEST(HalveImage, BoxAverageWithAlphaWeightedColour)
{
    // Fault names the case, so SCOPED_TRACE marks which row failed.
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
    // The first three sizes match SmallerLevelBytes for 8x8, 4x4 and 2x2. The last is 16 where a
    // 1x1 DXT1 level needs 8, so that level must be left alone.
    texture.SmallerLevels = {{2000, 32}, {3000, 8}, {4000, 8}, {5000, 16}};
    const TFormatRow& codec = *FindLevelCodec(TTexFormat::DXT1);
    // All-white opaque pixels survive DXT1 exactly, so each rebuilt level must decode back to all
    // 255.
    TRgbaImage picture{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)};

    // Without rebuilding, only the full level's 128 bytes (16x16 is 4x4 blocks of 8) are written,
    // and all four smaller levels count as left.
    const TEncodedTexture plain = EncodeTexture(codec, texture, picture, false);
    ASSERT_EQ(plain.Ranges.size(), 1u);
    EXPECT_EQ(plain.Ranges[0].Offset, 1000);
    EXPECT_EQ(plain.Ranges[0].Bytes.size(), 128u);
    EXPECT_EQ(plain.Levels.Rebuilt, 0);
    EXPECT_EQ(plain.Levels.Left, 4);

    // With rebuilding, three levels fit and are written after the full one, giving four ranges.
    // The mis-sized fourth level is the one left.
    const TEncodedTexture mips = EncodeTexture(codec, texture, picture, true);
    ASSERT_EQ(mips.Ranges.size(), 4u);
    EXPECT_EQ(mips.Levels.Rebuilt, 3);
    EXPECT_EQ(mips.Levels.Left, 1);
    // Ranges[i] pairs with SmallerLevels[i - 1], and level i has sides MipSide(16, i), that is 8,
    // 4 and 2.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(mips.Ranges[i].Offset, texture.SmallerLevels[i - 1].Offset);
        EXPECT_EQ(std::int64_t(mips.Ranges[i].Bytes.size()), texture.SmallerLevels[i - 1].Size);
        const TRgbaImage level = DecodeLevel(codec, mips.Ranges[i].Bytes.data(), MipSide(16, int(i)), MipSide(16, int(i)));
        EXPECT_EQ(level.Pixels, std::vector<std::uint8_t>(level.Pixels.size(), 255)) << "level " << i;
    }
    // A 1x1 DXT1 level still takes one whole 8-byte block. DXT3 at 2x8 is one block across and two
    // down, at 16 bytes each, which is 32.
    EXPECT_EQ(SmallerLevelBytes(codec, 1, 1), 8);
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::DXT3), 2, 8), 32);
    // Uncompressed levels are whole pixels; palettised ones pad their rows
    // to 4 bytes; luminance has no codec.
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::Argb1555), 3, 1), 6);
    // A 2x2 DXT5 level rounds up to one 16-byte block.
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::DXT5), 2, 2), 16);
    const TFormatRow& pal4 = *FindLevelCodec(TTexFormat::Palette4);
    // Palette levels take one byte per index, with each row padded to at least 4 bytes: 2x2 is 2
    // rows of 4, which is 8, and 1x1 is 4. Palette8 at 8x4 needs no padding: 8 times 4 is 32.
    EXPECT_EQ(SmallerLevelBytes(pal4, 2, 2), 8);
    EXPECT_EQ(SmallerLevelBytes(pal4, 1, 1), 4);
    EXPECT_EQ(SmallerLevelBytes(*FindLevelCodec(TTexFormat::Palette8), 8, 4), 32);
    EXPECT_EQ(FindLevelCodec(TTexFormat::Lum8), nullptr);
}

// Palettised levels share the palette the full-size level chose: each
// smaller level's indices, padded rows skipped, point into it, and the
// first, whose pixels are colours of the picture, shows them exactly.
// 8x4 with levels 4x2, 2x1 (a padded row) and 1x1.
TEST(EncodeTexture, PalettisedLevelsShareTheFullSizePalette)
{
    // Both palettised formats run through the same checks. Palette4 has fewer palette entries but
    // the same one-byte indices.
    for (const TTexFormat format : {TTexFormat::Palette8, TTexFormat::Palette4}) {
        const TFormatRow& codec = *FindLevelCodec(format);
        SCOPED_TRACE(codec.Label);
        // Each palette entry is 4 bytes.
        const int paletteBytes = codec.PaletteEntries * 4;
        TTextureInfo texture;
        StoreU16(texture.RawHeader.data() + THeaderOffset::Width, 8);
        StoreU16(texture.RawHeader.data() + THeaderOffset::Height, 4);
        StoreU32(texture.RawHeader.data() + THeaderOffset::RasterFormat, codec.AlphaRasterKind);
        // The full level holds the palette, then a 4-byte field, then 8x4 = 32 index bytes.
        StoreU32(texture.RawHeader.data() + THeaderOffset::DataSize, std::uint32_t(paletteBytes + 4 + 32));
        // Level sizes: 4x2 is 2 rows of 4, which is 8; 2x1 pads its one row to 4; 1x1 is 4.
        texture.SmallerLevels = {{2000, 8}, {3000, 4}, {4000, 4}};
        // Four colours, one of them half transparent, in 2x2 squares: the
        // first halving keeps them.
        const std::uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {10, 20, 30, 255}};
        // The colour at (x, y) is colours[(x/2 + y/2) % 4]. Each 2x2 square is therefore one
        // colour, and the picture has exactly four.
        TRgbaImage picture{8, 4, std::vector<std::uint8_t>(8 * 4 * 4)};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                std::memcpy(&picture.Pixels[std::size_t(y * 8 + x) * 4], colours[(x / 2 + y / 2) % 4], 4);

        const TEncodedTexture encoded = EncodeTexture(codec, texture, picture, true);
        ASSERT_EQ(encoded.Ranges.size(), 4u);
        // Without rebuilt levels asked for too: the new palette's indices
        // must reach every level.
        const TEncodedTexture unasked = EncodeTexture(codec, texture, picture, false);
        ASSERT_EQ(unasked.Ranges.size(), 4u);
        // The palette is new either way, so the smaller levels must be rewritten with identical
        // bytes whether or not rebuilding was asked for.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(unasked.Ranges[i].Bytes, encoded.Ranges[i].Bytes) << i;
        const std::vector<std::uint8_t>& full = encoded.Ranges[0].Bytes;
        ASSERT_EQ(full.size(), std::size_t(paletteBytes + 4 + 32));
        // The field after the palette holds the index count, 32.
        EXPECT_EQ(LoadU32(&full[std::size_t(paletteBytes)]), 32u);
        TRgbaImage shown{8, 4, std::vector<std::uint8_t>(8 * 4 * 4)};
        // Four colours fit any palette, so decoding the full level must give the picture back byte
        // for byte.
        CodecOf(format).Decode(full.data(), shown.Pixels.data(), 8, 4);
        EXPECT_EQ(shown.Pixels, picture.Pixels);
        // The expected level sides come from halving the picture the same way EncodeTexture does,
        // one level per step.
        TRgbaImage level = picture;
        for (std::size_t i = 1; i < 4; ++i) {
            level = HalveImage(level);
            const std::vector<std::uint8_t>& indices = encoded.Ranges[i].Bytes;
            ASSERT_EQ(std::int64_t(indices.size()), texture.SmallerLevels[i - 1].Size) << i;
            for (int y = 0; y < level.Height; ++y)
                for (int x = 0; x < level.Width; ++x) {
                    // Indices are found with a row stride of max(width, 4), so the padding bytes
                    // of short rows are skipped.
                    const std::uint8_t index = indices[std::size_t(y * std::max(level.Width, 4) + x)];
                    ASSERT_LT(index, 4) << "level " << i; // the picture's four colours are the palette
                    // Only the first level is compared colour by colour. Halving 8x4 to 4x2
                    // averages uniform 2x2 squares, so its pixels are exactly the picture's
                    // colours, while deeper levels mix colours that the palette need not hold.
                    if (i == 1) {
                        EXPECT_EQ(0, std::memcmp(&full[std::size_t(index) * 4],
                                                 &level.Pixels[std::size_t(y * level.Width + x) * 4], 4))
                            << "pixel " << x << "," << y;
                    }
                }
        }
    }
}

} // namespace
} // namespace pelmora
