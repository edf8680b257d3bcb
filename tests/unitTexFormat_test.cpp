/*
 * Tests how a texture's format is read from its raw header window. MakeHeader writes the platform,
 * raster word, a shared 32-bit field, the depth and the compression byte into a TTextureInfo, and
 * each test checks GetTexFormat or TextureFormat against a table. On platform 9 the format comes
 * from the 32-bit format field alone. On any other platform it comes from the compression byte,
 * the depth and the raster bits. Further tests cover which formats each TFormatSet holds, the
 * alpha flag and palette size in both layouts, a round trip of every FormatRows row on both
 * platforms, and the data size a texture needs.
 */
#include "containers/unitTexFormat.h"

#include "containers/unitDictionary.h"
#include "containers/unitFile.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::FourCC;

// A header window with the fields the format is read from. `field123` is
// the compression byte, or the flags byte on platform 9; `field112` is
// has-alpha, or the format field on platform 9.
TTextureInfo MakeHeader(std::uint32_t platform, std::uint32_t field112, int field123, int depth,
                        std::uint32_t raster)
{
    // Only these five fields are written, and the other header bytes stay as a default-built
    // TTextureInfo leaves them. Each case therefore varies only what the format readers look at.
    TTextureInfo texture;
    std::uint8_t* header = texture.RawHeader.data();
    StoreU32(header + THeaderOffset::Platform, platform);
    StoreU32(header + THeaderOffset::RasterFormat, raster);
    // One 32-bit slot serves both layouts, so `field112` is a has-alpha value or a format code
    // depending on `platform`.
    StoreU32(header + THeaderOffset::HasAlpha, field112);
    header[THeaderOffset::Depth] = std::uint8_t(depth);
    header[THeaderOffset::Compression] = std::uint8_t(field123);
    return texture;
}

TEST(GetTexFormat, OlderLayoutByCompressionDepthAndRasterKind)
{
    // Each row gives a compression byte, depth, raster word and the expected format and name.
    // Raster 0x8200 reads as Rgb565 just as 0x200 does, so its extra high bit does not change the
    // kind.
    const struct {
        int compression, depth;
        std::uint32_t raster;
        TTexFormat format;
        const char* name;
    } cases[] = {
        {0, 8, 0x2500, TTexFormat::Palette8, "Uncompressed"}, {0, 8, 0x4500, TTexFormat::Palette4, "Uncompressed"},
        {0, 32, 0x500, TTexFormat::Raw32, "Uncompressed"},    {0, 32, 0x600, TTexFormat::Raw32Opaque, "Uncompressed"},
        {0, 16, 0x200, TTexFormat::Rgb565, "Uncompressed"},   {0, 16, 0x100, TTexFormat::Argb1555, "Uncompressed"},
        {0, 16, 0x300, TTexFormat::Argb4444, "Uncompressed"}, {0, 16, 0xA00, TTexFormat::Xrgb1555, "Uncompressed"},
        {0, 16, 0x8200, TTexFormat::Rgb565, "Uncompressed"},  {0, 16, 0x500, TTexFormat::Unsupported, "Uncompressed"},
        {0, 16, 0, TTexFormat::Unsupported, "Uncompressed"},  {0, 8, 0x400, TTexFormat::Lum8, "Uncompressed"},
        {0, 8, 0x2400, TTexFormat::Palette8, "Uncompressed"}, // a palette bit wins over the luminance kind
        {0, 4, 0, TTexFormat::Unsupported, "Uncompressed"},   {1, 16, 0x200, TTexFormat::DXT1, "DXT1"},
        {1, 8, 0, TTexFormat::DXT1, "DXT1"},                  {3, 8, 0x300, TTexFormat::DXT3, "DXT3"},
        {2, 16, 0, TTexFormat::DXT2, "DXT2"},                 {4, 16, 0, TTexFormat::DXT4, "DXT4"},
        {5, 16, 0x300, TTexFormat::DXT5, "DXT5"},             {6, 16, 0, TTexFormat::Unsupported, "Unknown"},
        {9, 16, 0, TTexFormat::Unsupported, "Unknown"},       {255, 32, 0, TTexFormat::Unsupported, "Unknown"},
    };
    // Platform 8, and any platform but 9 (another console's 5), read the
    // older layout; the has-alpha field plays no part.
    for (const std::uint32_t platform : {8u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "platform " << platform << " compression " << c.compression
                                              << " depth " << c.depth);
            // The has-alpha slot is filled with FourCC("DXT3") on purpose. Compression 1 still
            // gives DXT1, so the older layout never takes the format from that field.
            const TTexFormatInfo info = GetTexFormat(MakeHeader(platform, FourCC("DXT3"), c.compression, c.depth, c.raster));
            EXPECT_EQ(info.Format, c.format);
            EXPECT_EQ(info.Name, c.name);
            // In the older layout the info is never marked D3D9, and Code repeats the compression
            // byte, even 255 for an unknown one.
            EXPECT_FALSE(info.D3D9);
            EXPECT_EQ(info.Code, std::uint32_t(c.compression));
        }
    }
}

TEST(GetTexFormat, Platform9ByItsFormatFieldWhateverTheFlagsSay)
{
    // `field` is either a four-character code or a small numeric format code, as the platform-9
    // format field holds.
    const struct {
        std::uint32_t field;
        std::uint32_t raster;
        TTexFormat format;
        const char* name;
    } cases[] = {
        {FourCC("DXT1"), 0x200, TTexFormat::DXT1, "DXT1"},
        {FourCC("DXT2"), 0x300, TTexFormat::DXT2, "DXT2"},
        {FourCC("DXT3"), 0x300, TTexFormat::DXT3, "DXT3"},
        {FourCC("DXT4"), 0x300, TTexFormat::DXT4, "DXT4"},
        {FourCC("DXT5"), 0x300, TTexFormat::DXT5, "DXT5"},
        {FourCC("ATI2"), 0x300, TTexFormat::Unsupported, "Unknown"},
        {FourCC("dxt1"), 0x200, TTexFormat::Unsupported, "Unknown"},
        {fixtures::kD3DA8R8G8B8, 0x500, TTexFormat::Raw32, "Uncompressed"},
        {fixtures::kD3DX8R8G8B8, 0x600, TTexFormat::Raw32Opaque, "Uncompressed"},
        {fixtures::kD3DP8, 0x2500, TTexFormat::Palette8, "Uncompressed"},
        {fixtures::kD3DP8, 0x4500, TTexFormat::Palette4, "Uncompressed"},
        {fixtures::kD3DR5G6B5, 0x200, TTexFormat::Rgb565, "Uncompressed"},
        {24, 0xA00, TTexFormat::Xrgb1555, "Uncompressed"},
        {25, 0x100, TTexFormat::Argb1555, "Uncompressed"},
        {26, 0x300, TTexFormat::Argb4444, "Uncompressed"},
        {50, 0x400, TTexFormat::Lum8, "Uncompressed"},
        {27, 0x300, TTexFormat::Unsupported, "Uncompressed"}, // A8R3G3B2: no decoder
        {0, 0, TTexFormat::Unsupported, "Uncompressed"},
        {1, 0, TTexFormat::Unsupported, "Uncompressed"},
    };
    // Each of the 19 rows is tried under 6 flag values and 3 depths, 342 headers in all.
    for (const auto& c : cases) {
        // Flags 0 to 15 and depths 8 and 32, which would pick other formats
        // in the older layout, change nothing.
        for (const int flags : {0, 1, 3, 8, 9, 15}) {
            for (const int depth : {8, 16, 32}) {
                SCOPED_TRACE(::testing::Message() << "field " << c.field << " flags " << flags << " depth " << depth);
                const TTexFormatInfo info = GetTexFormat(MakeHeader(kPlatformD3D9, c.field, flags, depth, c.raster));
                // On platform 9 the result always has D3D9 set and Code equal to the format field.
                // The codes are matched exactly: lowercase "dxt1" is Unknown. Numeric codes
                // without a decoder (27, 0, 1) are Unsupported but still named "Uncompressed".
                EXPECT_EQ(info, (TTexFormatInfo{c.format, c.name, true, c.field}));
            }
        }
    }
}

TEST(InFormatSet, BasicHoldsTheFourOldKindsAndAllEveryDecodedFormat)
{
    using F = TTexFormat;
    // These six formats are the only ones in Basic, and All holds them too.
    for (const F format : {F::DXT1, F::DXT3, F::Palette8, F::Palette4, F::Raw32, F::Raw32Opaque}) {
        EXPECT_TRUE(InFormatSet(format, TFormatSet::Basic)) << int(format);
        EXPECT_TRUE(InFormatSet(format, TFormatSet::All)) << int(format);
    }
    for (const F format : {F::DXT2, F::DXT4, F::DXT5, F::Rgb565, F::Xrgb1555, F::Argb1555, F::Argb4444, F::Lum8}) {
        EXPECT_FALSE(InFormatSet(format, TFormatSet::Basic)) << int(format);
        EXPECT_TRUE(InFormatSet(format, TFormatSet::All)) << int(format);
    }
    // Unsupported is outside even All, so All is not "any value of TTexFormat".
    EXPECT_FALSE(InFormatSet(F::Unsupported, TFormatSet::All));
}

TEST(TTextureInfo, AlphaFlagAndPaletteFollowTheLayout)
{
    // Platform 9: bit 0 of the flags byte, whatever the format field holds.
    EXPECT_TRUE(MakeHeader(kPlatformD3D9, FourCC("DXT3"), 0x09, 16, 0x300).HasAlpha());
    // The format field 22 is irrelevant here; flags 0x01 has bit 0 set.
    EXPECT_TRUE(MakeHeader(kPlatformD3D9, 22, 0x01, 32, 0x600).HasAlpha());
    // Flags 0x08 leaves bit 0 clear, so there is no alpha even though other flag bits are set.
    EXPECT_FALSE(MakeHeader(kPlatformD3D9, 1, 0x08, 16, 0x200).HasAlpha());
    // Older layout: a has-alpha field of exactly 1.
    EXPECT_TRUE(MakeHeader(8, 1, 1, 16, 0x200).HasAlpha());
    // Only the value 1 counts, so a has-alpha field of 2 reads as no alpha.
    EXPECT_FALSE(MakeHeader(8, 2, 1, 16, 0x200).HasAlpha());
    // Flags 0x09 would mean alpha on platform 9, but the older layout ignores the flags byte.
    EXPECT_FALSE(MakeHeader(8, 0, 0x09, 16, 0x200).HasAlpha());

    EXPECT_EQ(MakeHeader(kPlatformD3D9, fixtures::kD3DP8, 0, 8, 0x2500).PaletteBytes(), kPalette8Bytes);
    EXPECT_EQ(MakeHeader(kPlatformD3D9, fixtures::kD3DP8, 0, 8, 0x4500).PaletteBytes(), kPalette4Bytes);
    // A platform-9 DXT1 texture whose flags byte is 0 and depth 8 has no
    // palette, though the older layout would read one there.
    EXPECT_EQ(MakeHeader(kPlatformD3D9, FourCC("DXT1"), 0, 8, 0x2500).PaletteBytes(), 0);
    // In the older layout, compression 0, depth 8 and raster 0x2500 give Palette8 and its palette
    // size.
    EXPECT_EQ(MakeHeader(8, 0, 0, 8, 0x2500).PaletteBytes(), kPalette8Bytes);
    // 8-bit luminance has no palette.
    EXPECT_EQ(MakeHeader(8, 0, 0, 8, 0x400).PaletteBytes(), 0);
}

// Each row's header fields, written as a writer writes them on either
// platform, read back as that row's format.
TEST(FormatTable, RowsReadBackAsThemselvesOnBothPlatforms)
{
    for (const TFormatRow& row : FormatRows()) {
        SCOPED_TRACE(row.Label);
        // A row with 32 palette entries gets kRasterPal4, any other nonzero count gets
        // kRasterPal8, and 0 adds no palette bit.
        const std::uint32_t raster = row.RasterKind | (row.PaletteEntries == 32 ? kRasterPal4
                                                       : row.PaletteEntries ? kRasterPal8 : 0);
        // Platform-9 flags carry the alpha bit for rows with alpha and the compressed bit for
        // block rows.
        const int flags = (row.CarriesAlpha ? kFlagAlpha : 0) | (row.Block ? kFlagCompressed : 0);
        // The older layout stores CarriesAlpha (1 or 0) in the has-alpha slot, matching the
        // exactly-1 rule above.
        EXPECT_EQ(TextureFormat(MakeHeader(8, row.CarriesAlpha, row.Compression, row.Depth, raster)), row.Format);
        EXPECT_EQ(TextureFormat(MakeHeader(kPlatformD3D9, row.D3DFormat, flags, row.Depth, raster)), row.Format);
        // Pointer equality shows FindFormatRow returns the table's own row. Two rows sharing a
        // format would make one of them fail here.
        EXPECT_EQ(FindFormatRow(row.Format), &row);
    }
}

TEST(TextureDataNeeded, RoundsBlockSidesDownAndCountsPalettes)
{
    // Block formats count only whole 4x4 blocks: DXT1 at 8x5 gives 2 blocks of 8 bytes, 16 in all,
    // and DXT3 at 4x3 gives 0. Palette8 at 1x1 needs 1029 and at 5x3 needs 1043, which is 14 more
    // for 14 more pixels. Palette4 grows the same way from 133.
    const struct {
        TTexFormat format;
        int width, height;
        std::int64_t expected;
    } cases[] = {
        {TTexFormat::DXT1, 1, 1, 0},          {TTexFormat::DXT1, 3, 4, 0},
        {TTexFormat::DXT1, 4, 4, 8},          {TTexFormat::DXT1, 5, 5, 8},
        {TTexFormat::DXT1, 8, 5, 16},         {TTexFormat::DXT3, 4, 3, 0},
        {TTexFormat::DXT3, 5, 4, 16},         {TTexFormat::DXT3, 8, 8, 64},
        {TTexFormat::Raw32, 1, 1, 4},         {TTexFormat::Raw32, 3, 5, 60},
        {TTexFormat::Palette8, 1, 1, 1029},   {TTexFormat::Palette8, 5, 3, 1043},
        {TTexFormat::Palette4, 1, 1, 133},    {TTexFormat::Palette4, 4, 5, 152},
        {TTexFormat::Unsupported, 4, 4, 0},   {TTexFormat::Raw32, 65535, 65535, INT64_C(17179344900)},
        {TTexFormat::DXT2, 4, 4, 16},         {TTexFormat::DXT4, 8, 3, 0},
        {TTexFormat::DXT5, 5, 5, 16},         {TTexFormat::DXT5, 8, 8, 64},
        {TTexFormat::Rgb565, 1, 1, 2},        {TTexFormat::Argb4444, 3, 5, 30},
        {TTexFormat::Xrgb1555, 4, 4, 32},     {TTexFormat::Argb1555, 5, 1, 10},
        {TTexFormat::Lum8, 3, 5, 15},         {TTexFormat::Lum8, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.format) << " " << c.width << "x" << c.height);
        // Raw32 at 65535x65535 needs 17179344900 bytes, far above 32 bits, so the result must be
        // 64-bit.
        EXPECT_EQ(TextureDataNeeded(c.format, c.width, c.height), c.expected);
    }
}

} // namespace
} // namespace pelmora
