// The demo files made at build time are what the window opens first and
// what the window and command-line tests lean on: they must hold the
// textures they promise, in the formats they promise, with real pictures.

#include "unitDemo.h"

#include "containers/unitDocument.h"
#include "imaging/unitBlockCodec.h"
#include "imaging/unitImageProcess.h"
#include "imaging/unitTextureReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelmora {
namespace {

// Built at build time. The table below must follow the order of the demo dictionary, since the
// textures are compared by index.
const std::string kDemoDir = PELMORA_DEMO_DIR;

// Unsupported marks a texture that GetTexture cannot decode with the basic format set. The other
// three say what AlphaKind finds in the decoded pixels.
enum class TAlpha { Opaque, OneBit, Smooth, Unsupported };

struct TDemoTexture {
    const char* Name;
    int Width, Height, Depth, Compression, MipCount;
    TAlpha Alpha;
};

// Each row gives the name, size, depth, compression number, mip count and alpha kind that the
// texture at the same index must have.
constexpr TDemoTexture kDemoTextures[] = {
    {"brickwall", 128, 128, 16, 1, 8, TAlpha::Opaque},
    {"sprite", 64, 64, 16, 1, 1, TAlpha::OneBit},
    {"glow", 128, 64, 16, 3, 8, TAlpha::Smooth},
    {"palette_sky", 64, 64, 8, 0, 1, TAlpha::Opaque},
    {"raw32_badge", 64, 32, 32, 0, 1, TAlpha::Smooth},
    {"banner", 256, 64, 16, 1, 1, TAlpha::Opaque},
    {"tiles", 64, 64, 16, 1, 1, TAlpha::Opaque},
    {"dxt5_unsupported", 64, 64, 16, 5, 1, TAlpha::Unsupported},
    {"rgb565_unsupported", 32, 32, 16, 0, 1, TAlpha::Unsupported},
};

// How the decoded alpha channel looks: all 255, only 0 and 255 (both
// present), or with values in between.
TAlpha AlphaKind(const TRgbaImage& image)
{
    // Starting at index 3 and stepping by 4 visits only alpha bytes. A picture with every alpha at
    // 0 sets only clear and is reported as Opaque, since OneBit needs both 0 and 255.
    bool clear = false, between = false, opaque = false;
    for (std::size_t i = 3; i < image.Pixels.size(); i += 4) {
        const std::uint8_t a = image.Pixels[i];
        clear |= a == 0;
        opaque |= a == 255;
        between |= a != 0 && a != 255;
    }
    if (between) return TAlpha::Smooth;
    return clear && opaque ? TAlpha::OneBit : TAlpha::Opaque;
}

TEST(DemoFiles, DictionaryHoldsEachKindOfTexture)
{
    TDocument doc;
    LoadDict(doc, kDemoDir + "/demo.txd");
    // The dictionary must hold exactly as many textures as the table has rows, or the loop below
    // would compare the wrong ones.
    ASSERT_EQ(doc.Dict.Textures.size(), std::size(kDemoTextures));
    for (std::size_t i = 0; i < std::size(kDemoTextures); ++i) {
        const TDemoTexture& want = kDemoTextures[i];
        const TTextureInfo& t = doc.Dict.Textures[i];
        SCOPED_TRACE(want.Name);
        EXPECT_EQ(TextureName(t), want.Name);
        EXPECT_EQ(t.Width(), want.Width);
        EXPECT_EQ(t.Height(), want.Height);
        EXPECT_EQ(t.Depth(), want.Depth);
        EXPECT_EQ(t.Compression(), want.Compression);
        EXPECT_EQ(t.MipCount(), want.MipCount);

        TRgbaImage image;
        const bool decoded = GetTexture(doc.Dict, int(i), TFormatSet::Basic, image);
        // The two unsupported textures must fail to decode, and every other texture must succeed.
        EXPECT_EQ(decoded, want.Alpha != TAlpha::Unsupported);
        if (decoded) {
            EXPECT_EQ(AlphaKind(image), want.Alpha);
        }
    }
    // Only the sprite is checked for an alpha name.
    EXPECT_EQ(AlphaName(doc.Dict.Textures[1]), "spritemask");
}

TEST(DemoFiles, ArchiveListsItsDictionariesByDirectoryPosition)
{
    TDocument doc;
    LoadDict(doc, kDemoDir + "/demo.img");
    // Dictionaries sit at directory positions 1, 3 and 5 of the six entries; the other positions
    // hold entries that are not dictionaries.
    const std::vector<TDictItem> want{{"world.txd", 1}, {"HUD.TXD", 3}, {"vehicle.txd", 5}};
    EXPECT_EQ(doc.DictItems, want);
    EXPECT_EQ(doc.Archive.Count, 6);

    const std::vector<std::vector<std::string>> names{
        {"brickwall", "tiles", "palette_sky"},
        {"sprite", "glow", "raw32_badge"},
        {"banner", "dxt5_unsupported", "rgb565_unsupported"},
    };
    for (int item = 0; item < 3; ++item) {
        SCOPED_TRACE(want[std::size_t(item)].Text);
        // OpenDictItem takes the index into DictItems, not the directory position, and replaces
        // doc.Dict with that entry's textures.
        OpenDictItem(doc, item);
        std::vector<std::string> got;
        for (const TTextureInfo& t : doc.Dict.Textures) got.push_back(TextureName(t));
        EXPECT_EQ(got, names[std::size_t(item)]);
        TRgbaImage image;
        // The first texture of each dictionary is one that decodes with the basic set.
        EXPECT_TRUE(GetTexture(doc.Dict, 0, TFormatSet::Basic, image));
    }
}

TEST(EncodeMipChain, EachLevelIsTheHalvedPictureInWholeBlocks)
{
    // Left half red, right half blue: halving keeps the split until the
    // 1x1 level averages it to purple.
    fixtures::TPicture picture(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* px = picture.At(x, y);
            px[x < 8 ? 0 : 2] = 255;
            px[3] = 255;
        }
    // Five levels are asked for, so the chain runs from 16x8 down to 1x1.
    const std::vector<fixtures::TBytes> levels = fixtures::EncodeMipChain(picture, TTexFormat::DXT1, 5);
    // 16x8, 8x4, then 4x2, 2x1 and 1x1 each kept as one whole block.
    const std::vector<std::size_t> sizes{64, 16, 8, 8, 8};
    ASSERT_EQ(levels.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(levels[i].size(), sizes[i]) << "level " << i;

    std::vector<std::uint8_t> level1(8 * 4 * 4);
    // Pixel 0 of the 8x4 level must decode to pure red. Bytes 28 to 31 are pixel 7, the end of the
    // first row, which must be pure blue.
    DecodeDXT1(levels[1].data(), level1.data(), 8, 4);
    EXPECT_EQ(DecodeColor565(0xF800), (TColor{level1[0], level1[1], level1[2], level1[3]}));
    EXPECT_EQ(DecodeColor565(0x001F), (TColor{level1[28], level1[29], level1[30], level1[31]}));

    std::vector<std::uint8_t> last(4 * 4 * 4);
    // The 1x1 level is one block, so it decodes as 4x4 and only its first pixel is checked: red
    // and blue each near half, with no green.
    DecodeDXT1(levels[4].data(), last.data(), 4, 4);
    EXPECT_NEAR(last[0], 128, 8);
    EXPECT_EQ(last[1], 0);
    EXPECT_NEAR(last[2], 128, 8);
}

} // namespace
} // namespace pelmora
