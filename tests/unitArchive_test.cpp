/*
 * Tests the two ways an archive's entry list is read into a TArchive: ReadVer2Directory reads
 * entries stored inside the file named by ImgFileName, once HasVer2Directory has recognised its
 * four-letter header, and ReadDirFile reads a separate file named by DirFileName. Both fill Count
 * and Entries. Each test writes its bytes with the fixture helpers into a temporary directory. The
 * tests check that names may fill all 24 bytes without a NUL, that a count larger than the file
 * can hold is refused and clears the old entries, and that a partial entry at the end of a
 * separate file is ignored.
 */
#include "containers/unitArchive.h"
#include "containers/unitError.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

TEST(ReadVer2Directory, TakesTheFirstSizeAndChecksTheCountFirst)
{
    TTempDir dir;
    TArchive archive;
    archive.ImgFileName = dir.File("v2.img");
    TBytes img = fixtures::Ver2Header(2);
    // The second entry has an offset wider than 16 bits, and its first size is 0xFFFF while its
    // second is 0, so the assertions show that SectorCount takes the first size field (3, not 7,
    // for the first entry).
    for (const TBytes& entry : {fixtures::Ver2Entry(9, 3, 7, "a.txd"), fixtures::Ver2Entry(70000, 0xFFFF, 0, "abcdefghijklmnopqrst.txd")})
        img.insert(img.end(), entry.begin(), entry.end());
    fixtures::WriteFile(archive.ImgFileName, img);
    ASSERT_TRUE(HasVer2Directory(archive.ImgFileName));
    ReadVer2Directory(archive);
    ASSERT_EQ(archive.Count, 2);
    EXPECT_EQ(archive.Entries[0].SectorOffset, 9u);
    EXPECT_EQ(archive.Entries[0].SectorCount, 3u);
    EXPECT_EQ(archive.Entries[0].Name(), "a.txd");
    EXPECT_EQ(archive.Entries[1].SectorOffset, 70000u);
    EXPECT_EQ(archive.Entries[1].SectorCount, 0xFFFFu);
    EXPECT_EQ(archive.Entries[1].Name(), "abcdefghijklmnopqrst.txd"); // 24 bytes, no NUL

    // One entry short: refused before anything is read, the old entries go.
    img.pop_back();
    fixtures::WriteFile(archive.ImgFileName, img);
    try {
        ReadVer2Directory(archive);
        ADD_FAILURE() << "a count past the end was read";
    } catch (const TPelmoraError& e) {
        EXPECT_EQ(std::string(e.what()), archive.ImgFileName +
                                             ": the directory's entry count 2 is more than the file can hold (at most 1)");
    }
    // The failed read leaves the archive empty rather than keeping the entries from the earlier
    // read.
    EXPECT_EQ(archive.Count, 0);
    EXPECT_TRUE(archive.Entries.empty());

    // Not an archive with its own directory: anything but the four letters.
    for (const TBytes& start : {TBytes{'V', 'E', 'R'}, TBytes{'v', 'e', 'r', '2', 0, 0, 0, 0}, TBytes{}}) {
        fixtures::WriteFile(archive.ImgFileName, start);
        EXPECT_FALSE(HasVer2Directory(archive.ImgFileName));
    }
    EXPECT_FALSE(HasVer2Directory(dir.File("missing.img")));
}

TEST(ReadDirFile, IgnoresTrailingBytesAndKeepsFullLengthNames)
{
    TTempDir dir;
    TBytes bytes = fixtures::DirEntry(7, 1, "a.txd");
    const TBytes full = fixtures::DirEntry(1000, 2, "abcdefghijklmnopqrst.txd"); // 24 bytes, no NUL
    bytes.insert(bytes.end(), full.begin(), full.end());
    const TBytes odd = fixtures::DirEntry(0xFFFFFFFF, 0, "x.dff");
    bytes.insert(bytes.end(), odd.begin(), odd.end());
    // Three 32-byte entries take 96 bytes, and the 4 bytes of 0xFF that follow, being less than
    // one entry, are not read as one.
    bytes.resize(100, 0xFF); // 3 entries and 4 stray bytes
    TArchive archive;
    archive.DirFileName = dir.File("a.dir");
    fixtures::WriteFile(archive.DirFileName, bytes);
    ReadDirFile(archive);

    ASSERT_EQ(archive.Count, 3);
    EXPECT_EQ(archive.Entries[0].SectorOffset, 7u);
    EXPECT_EQ(archive.Entries[0].Name(), "a.txd");
    EXPECT_EQ(archive.Entries[1].SectorOffset, 1000u);
    EXPECT_EQ(archive.Entries[1].SectorCount, 2u);
    EXPECT_EQ(archive.Entries[1].Name(), "abcdefghijklmnopqrst.txd");
    // The largest 32-bit offset is kept as it is.
    EXPECT_EQ(archive.Entries[2].SectorOffset, 0xFFFFFFFFu);
}

} // namespace
} // namespace pelmora
