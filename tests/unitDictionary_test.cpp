#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using fixtures::TFixtureTexture;
using testing::TTempDir;

TFixtureDictionary ThreeTextures()
{
    TFixtureDictionary dict;
    TFixtureTexture wall = fixtures::MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0x11), TBytes(8, 0x22), TBytes(8, 0x33)});
    wall.AlphaName = "wallmask";
    dict.Textures.push_back(wall);
    dict.Textures.push_back(fixtures::MakePalette8Texture("sky", 2, 2, TBytes(1024, 0x44), TBytes{1, 2, 3, 4}));
    dict.Textures.push_back(fixtures::MakeRaw32Texture("badge", 2, 1, TBytes(8, 0x55)));
    return dict;
}

TDictionary ReadBytes(const TTempDir& dir, const TBytes& bytes)
{
    TDictionary dict;
    dict.FileName = dir.File("test.txd");
    fixtures::WriteFile(dict.FileName, bytes);
    ReadDict(dict);
    return dict;
}

TEST(ReadDict, RecordsEveryTextureWithItsDataRegion)
{
    TTempDir dir;
    const TFixtureDictionary fixture = ThreeTextures();
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));

    ASSERT_EQ(dict.Count, 3);
    ASSERT_EQ(dict.Textures.size(), 3u);
    EXPECT_EQ(TextureName(dict.Textures[0]), "wall");
    EXPECT_EQ(AlphaName(dict.Textures[0]), "wallmask");
    EXPECT_EQ(TextureName(dict.Textures[1]), "sky");
    EXPECT_EQ(TextureName(dict.Textures[2]), "badge");
    // The first window holds the count at 8..11.
    EXPECT_EQ(dict.Textures[0].Int32At(THeaderOffset::TexCount), 3);
    EXPECT_EQ(dict.Textures[0].DataOffset, 16 + 128);
    EXPECT_EQ(dict.Textures[0].DataSize(), 32);
    // A palettised texture's data region starts 4 bytes before the window's
    // end and covers palette, size field and index bytes.
    EXPECT_EQ(dict.Textures[1].DataOffset, fixtures::TextureWindowOffset(fixture, 1) + 124);
    EXPECT_EQ(dict.Textures[1].DataSize(), 1028 + 4);
    EXPECT_EQ(dict.Textures[2].DataOffset, fixtures::TextureWindowOffset(fixture, 2) + 128);
    EXPECT_EQ(dict.Textures[2].DataSize(), 8);
    EXPECT_EQ(ReadTextureData(dict, 2), TBytes(8, 0x55));
    EXPECT_EQ(ReadTextureData(dict, 0), TBytes(32, 0x11));
}

TEST(ReadDict, FollowsTheChunkSizeOverExtensionData)
{
    TTempDir dir;
    TFixtureDictionary fixture = ThreeTextures();
    fixture.Textures[0].Extension = TBytes(16, 0xEE);
    fixture.Textures[1].Extension = TBytes(40, 0xEE);
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));

    ASSERT_EQ(dict.Textures.size(), 3u);
    EXPECT_EQ(TextureName(dict.Textures[2]), "badge");
    EXPECT_EQ(dict.Textures[2].DataOffset, fixtures::TextureWindowOffset(fixture, 2) + 128);
}

TEST(ReadDict, FallsBackToTheLastLevelWhenTheChunkSizeDisagrees)
{
    const TFixtureDictionary fixture = ThreeTextures();
    const std::int64_t window0 = fixtures::TextureWindowOffset(fixture, 0);
    for (const std::uint32_t badSize : {0u, 100u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        SCOPED_TRACE(badSize);
        TTempDir dir;
        TBytes bytes = fixtures::WriteDictionary(fixture);
        StoreU32(bytes.data() + window0 + THeaderOffset::TotalSize1, badSize);
        const TDictionary dict = ReadBytes(dir, bytes);
        ASSERT_EQ(dict.Textures.size(), 3u);
        EXPECT_EQ(TextureName(dict.Textures[2]), "badge");
    }
}

TEST(ReadDict, ReadsThirtyTwoEntryPalettes)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    TFixtureTexture small = fixtures::MakePalette8Texture("pal4", 4, 2, TBytes(128, 0x66), TBytes(8, 3));
    small.RasterFormat = 0x4500;
    fixture.Textures = {small, fixtures::MakeRaw32Texture("after", 1, 1, TBytes(4, 0x77))};
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));

    ASSERT_EQ(dict.Textures.size(), 2u);
    EXPECT_EQ(dict.Textures[0].PaletteBytes(), 128);
    EXPECT_EQ(dict.Textures[0].DataSize(), 128 + 4 + 8);
    EXPECT_EQ(TextureName(dict.Textures[1]), "after");
    EXPECT_EQ(ReadTextureData(dict, 1), TBytes(4, 0x77));
}

TEST(ReadDict, ReadsAtTheDictionaryOffset)
{
    TTempDir dir;
    TBytes bytes(4096, 0xAB);
    const TBytes dictBytes = fixtures::WriteDictionary(ThreeTextures());
    bytes.insert(bytes.end(), dictBytes.begin(), dictBytes.end());
    TDictionary dict;
    dict.FileName = dir.File("archive.img");
    dict.Offset = 4096;
    fixtures::WriteFile(dict.FileName, bytes);
    ReadDict(dict);
    ASSERT_EQ(dict.Textures.size(), 3u);
    EXPECT_EQ(dict.Textures[0].DataOffset, 4096 + 144);
    EXPECT_EQ(ReadTextureData(dict, 2), TBytes(8, 0x55));
}

TEST(ReadDict, MissingFileListsNothingAndReportsNothing)
{
    TDictionary dict;
    dict.FileName = "/nonexistent/folder/none.txd";
    dict.Textures.resize(2);
    EXPECT_NO_THROW(ReadDict(dict));
    EXPECT_TRUE(dict.Textures.empty());
}

// Hostile files: each row patches one field of a valid dictionary and says
// how many textures stay listed and what the message names.
struct THostileCase {
    const char* Name;
    std::int64_t Offset;        // where to patch; negative counts from the end
    std::uint32_t Value;        // the 32-bit value written there
    std::size_t Listed;         // textures listed after the fault
    const char* Message;        // part of the error text ("" = no error)
};

std::int64_t Window(int index) { return fixtures::TextureWindowOffset(ThreeTextures(), index); }

TEST(ReadDict, HostileSizesAndCounts)
{
    const THostileCase cases[] = {
        {"count zero", 24, 0, 0, ""},
        {"count -1", 24, 0xFFFFFFFF, 0, "count -1 is negative"},
        {"count 0x7FFFFFFF", 24, 0x7FFFFFFF, 0, "more than the file can hold"},
        {"one texture with device id 2", 24, 0x00020001, 0, "count 131073 is more than the file can hold"},
        {"data past the end", Window(0) + 124, 0x7FFFFFF0, 1, "texture 0 'wall' data needs 2147483632 bytes"},
        {"negative data size", Window(0) + 124, 0x80000000, 1, "texture 0 'wall' has a negative data size"},
        {"mip size 0xFFFFFFFF", Window(0) + 128 + 32, 0xFFFFFFFF, 1, "texture 0 'wall' mip level 1"},
        {"palette index size past the end", Window(1) + 124 + 1024, 0x7FFFFFF0, 2, "texture 1 'sky'"},
        {"palette index size overflows", Window(1) + 124 + 1024, 0xFFFFFFFF, 2, "more than a file can hold"},
        {"last texture past the end", Window(2) + 124, 40, 3, "texture 2 'badge' data needs 40 bytes"},
    };
    for (const THostileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TBytes bytes = fixtures::WriteDictionary(ThreeTextures());
        StoreU32(bytes.data() + c.Offset, c.Value);
        TDictionary dict;
        dict.FileName = dir.File("hostile.txd");
        fixtures::WriteFile(dict.FileName, bytes);
        if (*c.Message == 0) {
            EXPECT_NO_THROW(ReadDict(dict));
        } else {
            try {
                ReadDict(dict);
                ADD_FAILURE() << "no error";
            } catch (const TPelmoraError& e) {
                EXPECT_NE(std::string(e.what()).find(dict.FileName + ": "), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(dict.Textures.size(), c.Listed);
    }
}

TEST(ReadDict, FileCutAnywhereGivesAnErrorNamingTheFile)
{
    const TBytes whole = fixtures::WriteDictionary(ThreeTextures());
    TTempDir dir;
    for (std::size_t cut = 0; cut + 24 < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TDictionary dict;
        dict.FileName = dir.File("cut.txd");
        fixtures::WriteFile(dict.FileName, TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        try {
            ReadDict(dict);
            ADD_FAILURE() << "a cut file read without an error";
        } catch (const TPelmoraError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(dict.FileName + ": ", 0), 0u) << e.what();
        }
        EXPECT_LE(dict.Textures.size(), 3u);
    }
}

TEST(ReadDict, RejectsPositionsBeyondTwoGigabytes)
{
    TTempDir dir;
    TDictionary dict;
    dict.FileName = dir.File("x.txd");
    fixtures::WriteFile(dict.FileName, fixtures::WriteDictionary(ThreeTextures()));
    dict.Offset = INT32_MAX - 8;
    EXPECT_THROW(ReadDict(dict), TPelmoraError);
    EXPECT_TRUE(dict.Textures.empty());
}

TEST(NameRule, RemovesEveryNul)
{
    const std::uint8_t field[8] = {'a', 'b', 0, 'c', 'd', 0, 0, 0};
    EXPECT_EQ(NameFromField(field, 8), "abcd");
    const std::uint8_t empty[4] = {};
    EXPECT_EQ(NameFromField(empty, 4), "");
    EXPECT_EQ(ReplaceAll("x--y--", "--", "+"), "x+y+");
    EXPECT_EQ(ReplaceAll("aaa", "a", "a!"), "a!a!a!");
}

TEST(InfoText, ShowsTheHeaderFacts)
{
    TTempDir dir;
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(ThreeTextures()));
    EXPECT_EQ(InfoText(dict.Textures[0]),
              "Name: wall\nAlpha?: False\nAlphaName: wallmask\nDimentions: 8x8\nType: 16bit\nIdent: 21\n"
              "Compression: DXT1\nMipMaps: 3\nTexCount: 3\nTotalSize1: 172\nTotalSize2: 148\n\n"
              "Unknown #0   :  04 00 00 00 FF FF 03 18\n"
              "Unknown #1   :  FF FF 03 18 01 00 00 00\n"
              "Unknown #1.1:  FF FF 03 18 08 00 00 00 06 11 00 00\n"
              "Unknown #2: 512\n\nOffset: 144\nData Size: 32");
}

TEST(InfoText, NamesDepthsAndCompressions)
{
    EXPECT_EQ(DepthLabel(8), "8bit");
    EXPECT_EQ(DepthLabel(16), "16bit");
    EXPECT_EQ(DepthLabel(32), "32bit");
    EXPECT_EQ(DepthLabel(24), "???");
    EXPECT_EQ(DepthLabel(4), "???");
    const char* const names[] = {"Uncompressed", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "Unknown"};
    for (int c = 0; c <= 6; ++c) EXPECT_EQ(CompressionName(std::uint8_t(c)), names[c]);
    EXPECT_EQ(CompressionName(9), "Unknown");
    EXPECT_EQ(CompressionName(255), "Unknown");
}

} // namespace
} // namespace pelmora
