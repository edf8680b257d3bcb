// The fixture writer must lay bytes out exactly as stored dictionaries and
// archives do, or every test built on it checks the wrong thing. The
// offsets here are worked out by hand from the chunk layout.

#include "unitFixtureWriter.h"

#include "containers/unitDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace pelmora::fixtures {
namespace {

std::uint32_t U32At(const TBytes& bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::string TextAt(const TBytes& bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&bytes[offset]));
}

TFixtureDictionary OneBlockDictionary()
{
    TFixtureDictionary dict;
    dict.Textures = {MakeDxtTexture("road", 4, 4, 1, {TBytes{1, 2, 3, 4, 5, 6, 7, 8}})};
    return dict;
}

TEST(WriteDictionary, OneDxt1BlockMatchesHandComputedLayout)
{
    // 0 dictionary chunk (12) | 12 struct chunk (12) + count, device (4)
    // | 28 texture chunk (12) | 40 struct chunk (12) | 52 struct body:
    //   platform, filter, name[32] at 60, mask[32], raster, has-alpha,
    //   width at 132, height, depth, mips, type, compression at 139,
    //   level size at 140, 8 data bytes at 144
    // | 152 texture's extension chunk (12) | 164 closing extension (12) | 176
    const TFixtureDictionary dict = OneBlockDictionary();
    const TBytes bytes = WriteDictionary(dict);
    ASSERT_EQ(bytes.size(), 176u);
    EXPECT_EQ(U32At(bytes, 0), 0x16u);
    EXPECT_EQ(U32At(bytes, 4), 176u - 12);
    EXPECT_EQ(U32At(bytes, 8), dict.Version);
    EXPECT_EQ(U32At(bytes, 16), 4u);  // dictionary struct size
    EXPECT_EQ(bytes[24], 1);          // texture count, low byte
    EXPECT_EQ(U32At(bytes, 28), 0x15u);
    EXPECT_EQ(U32At(bytes, 32), 124u); // struct 12 + 100, extension 12
    EXPECT_EQ(U32At(bytes, 44), 100u); // 88 header bytes, level size, 8 data bytes
    EXPECT_EQ(U32At(bytes, 152), 0x03u);
    EXPECT_EQ(U32At(bytes, 164), 0x03u);
    EXPECT_EQ(U32At(bytes, 168), 0u);
    EXPECT_EQ(bytes[139], 1);          // compression
    EXPECT_TRUE(std::equal(bytes.begin() + 144, bytes.begin() + 152, TBytes{1, 2, 3, 4, 5, 6, 7, 8}.begin()));

    // The reader's window over the same bytes.
    const std::int64_t window = TextureWindowOffset(dict, 0);
    ASSERT_EQ(window, 16);
    EXPECT_EQ(U32At(bytes, std::size_t(window + THeaderOffset::TexCount)), 1u);
    EXPECT_EQ(U32At(bytes, std::size_t(window + THeaderOffset::Ident)), 0x15u);
    EXPECT_EQ(TextAt(bytes, std::size_t(window + THeaderOffset::Name)), "road");
    EXPECT_EQ(bytes[std::size_t(window + THeaderOffset::Width)], 4);
    EXPECT_EQ(bytes[std::size_t(window + THeaderOffset::Compression)], 1);
    EXPECT_EQ(U32At(bytes, std::size_t(window + THeaderOffset::DataSize)), 8u);
}

TEST(TextureWindowOffset, LaterWindowsStartAtThePreviousTexturesExtensionChunk)
{
    TFixtureDictionary dict = OneBlockDictionary();
    dict.Textures.push_back(MakeDxtTexture("kerb", 4, 4, 1, {TBytes(8, 0xAA)}));
    const TBytes bytes = WriteDictionary(dict);
    const std::int64_t window = TextureWindowOffset(dict, 1);
    ASSERT_EQ(window, 152);
    EXPECT_EQ(U32At(bytes, std::size_t(window + THeaderOffset::Ident)), 0x15u);
    EXPECT_EQ(TextAt(bytes, std::size_t(window + THeaderOffset::Name)), "kerb");
    EXPECT_EQ(U32At(bytes, std::size_t(window + THeaderOffset::DataSize)), 8u);
}

TEST(WriteArchive, DirEntriesAndSectorPadding)
{
    const TBytes small(10, 0x11), large(2049, 0x22);
    const TFixtureArchive archive = WriteArchive({{"a.txd", small}, {"twenty_four_chars_name.x", large}});

    // .img: "a.txd" fills sector 0, the 2049 bytes sectors 1 and 2; the
    // rest of each last sector is zero.
    ASSERT_EQ(archive.Img.size(), 3u * 2048);
    EXPECT_EQ(archive.Img[9], 0x11);
    EXPECT_EQ(archive.Img[10], 0);
    EXPECT_EQ(archive.Img[2047], 0);
    EXPECT_EQ(archive.Img[2048], 0x22);
    EXPECT_EQ(archive.Img[2048 + 2048], 0x22);
    EXPECT_EQ(archive.Img[2048 + 2049], 0);

    ASSERT_EQ(archive.Dir.size(), 64u);
    EXPECT_EQ(U32At(archive.Dir, 0), 0u);
    EXPECT_EQ(U32At(archive.Dir, 4), 1u);
    EXPECT_EQ(TextAt(archive.Dir, 8), "a.txd");
    EXPECT_TRUE(std::all_of(archive.Dir.begin() + 13, archive.Dir.begin() + 32, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(U32At(archive.Dir, 32), 1u);
    EXPECT_EQ(U32At(archive.Dir, 36), 2u);
    // A 24-character name fills its field with no NUL.
    EXPECT_EQ(std::memcmp(&archive.Dir[40], "twenty_four_chars_name.x", 24), 0);
}

} // namespace
} // namespace pelmora::fixtures
