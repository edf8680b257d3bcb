/*
 * Checks ReadDict, which fills a TDictionary from the file and offset it names: texture names,
 * data regions, smaller levels and palette sizes. The tests also cover how ReadDict steps over
 * extension data and falls back when a window's size field is wrong. Further tests pin the name
 * rules of NameFromField and ReplaceAll, platform-9 names, and the text of InfoText and
 * DepthLabel. Each fixture is built in memory by the fixture writer, written to a temporary folder
 * and read back through ReadBytes.
 */
#include "containers/unitDictionary.h"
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

// One texture of each data layout: DXT with an alpha name and two smaller levels, 256-entry
// palettised, and raw 32-bit.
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

// Writes the bytes as test.txd in the given folder and reads them with the default Offset.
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

    // The count stored in the file and the number of textures found must agree.
    ASSERT_EQ(dict.Count, 3);
    ASSERT_EQ(dict.Textures.size(), 3u);
    EXPECT_EQ(TextureName(dict.Textures[0]), "wall");
    EXPECT_EQ(AlphaName(dict.Textures[0]), "wallmask");
    EXPECT_EQ(TextureName(dict.Textures[1]), "sky");
    EXPECT_EQ(TextureName(dict.Textures[2]), "badge");
    // The first window holds the count at 8..11.
    EXPECT_EQ(dict.Textures[0].Int32At(THeaderOffset::TexCount), 3);
    // Texture 2 below also has its data 128 bytes into its window, so the first window starts at
    // 16 and its data at 144.
    EXPECT_EQ(dict.Textures[0].DataOffset, 16 + 128);
    EXPECT_EQ(dict.Textures[0].DataSize(), 32);
    // A palettised texture's data region starts 4 bytes before the window's
    // end and covers palette, size field and index bytes.
    EXPECT_EQ(dict.Textures[1].DataOffset, fixtures::TextureWindowOffset(fixture, 1) + 124);
    // 1024 palette bytes, the 4-byte size field and 4 index bytes for 2x2 pixels make 1032,
    // starting 124 bytes into the window.
    EXPECT_EQ(dict.Textures[1].DataSize(), 1028 + 4);
    EXPECT_EQ(dict.Textures[2].DataOffset, fixtures::TextureWindowOffset(fixture, 2) + 128);
    EXPECT_EQ(dict.Textures[2].DataSize(), 8);
    EXPECT_EQ(ReadTextureData(dict, 2), TBytes(8, 0x55));
    EXPECT_EQ(ReadTextureData(dict, 0), TBytes(32, 0x11));
    // Smaller levels follow the data region, each behind its 4-byte size.
    const std::int32_t level1 = dict.Textures[0].DataOffset + 32 + 4;
    EXPECT_EQ(dict.Textures[0].SmallerLevels, (std::vector<TMipLevel>{{level1, 8}, {level1 + 8 + 4, 8}}));
    // A raw texture lists no smaller levels.
    EXPECT_TRUE(dict.Textures[2].SmallerLevels.empty());
}

TEST(ReadDict, FollowsTheChunkSizeOverExtensionData)
{
    TTempDir dir;
    TFixtureDictionary fixture = ThreeTextures();
    // Extension bytes of 16 and 40 shift every later window. Texture 2 is only found at its true
    // offset if the reader steps by the chunk size rather than by a fixed layout.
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
    // Sizes that are zero, too small, the signed 32-bit maximum, and negative when read as signed
    // (0xFFFFFFF0 is -16). Each time the reader must still reach the third texture.
    for (const std::uint32_t badSize : {0u, 100u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        SCOPED_TRACE(badSize);
        TTempDir dir;
        TBytes bytes = fixtures::WriteDictionary(fixture);
        // Only the first window's TotalSize1 is spoiled; the next two windows stay correct.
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
    // A 4x2 palettised texture whose raster format 0x4500 gives a 32-entry palette of 128 bytes,
    // followed by a raw texture to prove the window step after it.
    TFixtureTexture small = fixtures::MakePalette8Texture("pal4", 4, 2, TBytes(128, 0x66), TBytes(8, 3));
    small.RasterFormat = 0x4500;
    fixture.Textures = {small, fixtures::MakeRaw32Texture("after", 1, 1, TBytes(4, 0x77))};
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));

    ASSERT_EQ(dict.Textures.size(), 2u);
    EXPECT_EQ(dict.Textures[0].PaletteBytes(), 128);
    // 128 palette bytes, the 4-byte size field and 8 index bytes for 4x2 pixels.
    EXPECT_EQ(dict.Textures[0].DataSize(), 128 + 4 + 8);
    EXPECT_EQ(TextureName(dict.Textures[1]), "after");
    EXPECT_EQ(ReadTextureData(dict, 1), TBytes(4, 0x77));
}

TEST(ReadDict, ReadsAtTheDictionaryOffset)
{
    TTempDir dir;
    // 4096 filler bytes before the dictionary, as for an entry inside an archive.
    TBytes bytes(4096, 0xAB);
    const TBytes dictBytes = fixtures::WriteDictionary(ThreeTextures());
    bytes.insert(bytes.end(), dictBytes.begin(), dictBytes.end());
    TDictionary dict;
    dict.FileName = dir.File("archive.img");
    dict.Offset = 4096;
    fixtures::WriteFile(dict.FileName, bytes);
    ReadDict(dict);
    ASSERT_EQ(dict.Textures.size(), 3u);
    // Data offsets are counted from the start of the file, so the usual 144 moves to 4096 + 144.
    EXPECT_EQ(dict.Textures[0].DataOffset, 4096 + 144);
    EXPECT_EQ(ReadTextureData(dict, 2), TBytes(8, 0x55));
}

TEST(ReadDict, MissingFileListsNothingAndReportsNothing)
{
    TDictionary dict;
    dict.FileName = "/nonexistent/folder/none.txd";
    // Textures is filled in advance, so the test sees a missing file clear the list rather than
    // leave it as it was.
    dict.Textures.resize(2);
    EXPECT_NO_THROW(ReadDict(dict));
    EXPECT_TRUE(dict.Textures.empty());
}

TEST(NameRule, RemovesEveryNul)
{
    const std::uint8_t field[8] = {'a', 'b', 0, 'c', 'd', 0, 0, 0};
    // Every NUL is dropped, wherever it is: 'ab', NUL, 'cd' joins to abcd, and a field of NULs
    // gives an empty name.
    EXPECT_EQ(NameFromField(field, 8), "abcd");
    const std::uint8_t empty[4] = {};
    EXPECT_EQ(NameFromField(empty, 4), "");
    // ReplaceAll goes left to right without rescanning what it inserted, so each a in aaa becomes
    // a! exactly once and the call ends.
    EXPECT_EQ(ReplaceAll("x--y--", "--", "+"), "x+y+");
    EXPECT_EQ(ReplaceAll("aaa", "a", "a!"), "a!a!a!");
}

// Platform-9 writers end a name at a NUL and leave their buffer's leftovers
// after it; the older layout keeps the rule of removing every NUL.
TEST(NameRule, PlatformNineNamesEndAtTheFirstNul)
{
    // The name has NULs inside and 0xFF fill after them; the alpha name has two bytes after its
    // NUL, standing for a writer's leftovers.
    const std::string name = std::string("ab\0cd\0", 6) + std::string(26, '\xFF');
    const std::string alphaName = std::string("mask\0\x9B\x01", 7);
    TFixtureTexture older = fixtures::MakeDxtTexture("", 4, 4, 1, {TBytes(8)});
    older.Name = name;
    older.AlphaName = alphaName;
    TFixtureDictionary fixture;
    // The same texture twice: once in the older layout and once turned into platform 9 by AsD3D9
    // with the DXT1 FourCC.
    fixture.Textures = {older, fixtures::AsD3D9(older, fixtures::FourCC("DXT1"))};
    TTempDir dir;
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));
    ASSERT_EQ(dict.Textures.size(), 2u);
    // In the older layout the NULs are removed and the fill bytes after them are kept.
    EXPECT_EQ(TextureName(dict.Textures[0]), "abcd" + std::string(26, '\xFF'));
    EXPECT_EQ(AlphaName(dict.Textures[0]), "mask\x9B\x01");
    // In platform 9, each name is cut at its first NUL.
    EXPECT_EQ(TextureName(dict.Textures[1]), "ab");
    EXPECT_EQ(AlphaName(dict.Textures[1]), "mask");
    // InfoText shows the cut names as well.
    EXPECT_EQ(InfoText(dict.Textures[1]).substr(0, 40), "Name: ab\nAlpha?: False\nAlphaName: mask\nD");
}

TEST(InfoText, ShowsTheHeaderFacts)
{
    TTempDir dir;
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(ThreeTextures()));
    // TexCount 3 is the dictionary count held in the first window, while Offset and Data Size
    // repeat this texture's DataOffset of 144 and DataSize of 32.
    EXPECT_EQ(InfoText(dict.Textures[0]),
              "Name: wall\nAlpha?: False\nAlphaName: wallmask\nDimentions: 8x8\nType: 16bit\nIdent: 21\n"
              "Compression: DXT1\nMipMaps: 3\nTexCount: 3\nTotalSize1: 172\nTotalSize2: 148\n\n"
              "Unknown #0   :  04 00 00 00 FF FF 03 18\n"
              "Unknown #1   :  FF FF 03 18 01 00 00 00\n"
              "Unknown #1.1:  FF FF 03 18 08 00 00 00 06 11 00 00\n"
              "Unknown #2: 512\n\nOffset: 144\nData Size: 32");
}

// In platform 9 the Alpha line follows the flags rather than the alpha name, and the Compression
// line names the format field: DXT3 for the FourCC and Uncompressed for the 32-bit raster format.
TEST(InfoText, Platform9TakesAlphaFromTheFlagsAndNamesTheFormatField)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    fixture.Textures = {fixtures::AsD3D9(fixtures::MakeDxtTexture("glow", 4, 4, 3, {TBytes(16, 1)}),
                                         fixtures::FourCC("DXT3")),
                        fixtures::AsD3D9(fixtures::MakeRaw32Texture("flat", 1, 1, TBytes(4, 2)), fixtures::kD3DX8R8G8B8)};
    fixture.Textures[1].Compression = 0; // no alpha flag
    const TDictionary dict = ReadBytes(dir, fixtures::WriteDictionary(fixture));
    ASSERT_EQ(dict.Textures.size(), 2u);
    EXPECT_EQ(InfoText(dict.Textures[0]),
              "Name: glow\nAlpha?: True\nAlphaName: \nDimentions: 4x4\nType: 16bit\nIdent: 21\n"
              "Compression: DXT3\nMipMaps: 1\nTexCount: 2\nTotalSize1: 132\nTotalSize2: 108\n\n"
              "Unknown #0   :  04 00 00 00 FF FF 03 18\n"
              "Unknown #1   :  FF FF 03 18 01 00 00 00\n"
              "Unknown #1.1:  FF FF 03 18 09 00 00 00 06 11 00 00\n"
              "Unknown #2: 768\n\nOffset: 144\nData Size: 16");
    // The 32-bit texture is checked by substring, since only its Alpha and Compression lines are
    // in question.
    const std::string flat = InfoText(dict.Textures[1]);
    EXPECT_NE(flat.find("\nAlpha?: False\n"), std::string::npos) << flat;
    EXPECT_NE(flat.find("\nCompression: Uncompressed\n"), std::string::npos) << flat;
}

TEST(InfoText, NamesDepths)
{
    EXPECT_EQ(DepthLabel(8), "8bit");
    EXPECT_EQ(DepthLabel(16), "16bit");
    EXPECT_EQ(DepthLabel(32), "32bit");
    EXPECT_EQ(DepthLabel(24), "???");
    EXPECT_EQ(DepthLabel(4), "???");
}

} // namespace
} // namespace pelmora
