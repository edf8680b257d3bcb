#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

TBytes OneTextureDictionary(const std::string& name)
{
    fixtures::TFixtureDictionary dict;
    dict.Textures.push_back(fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x5A)}));
    return fixtures::WriteDictionary(dict);
}

// Writes NAME.img and NAME.dir into `dir`.
void WriteArchive(const TTempDir& dir, const std::string& name, const fixtures::TFixtureArchive& archive)
{
    fixtures::WriteFile(dir.File(name + ".img"), archive.Img);
    fixtures::WriteFile(dir.File(name + ".dir"), archive.Dir);
}

TEST(Paths, FollowTheSlashSeparator)
{
    struct {
        const char* Path;
        const char* Name;
        const char* Ext;
        const char* DirPath;
    } const cases[] = {
        {"/a/b/cars.img", "cars.img", ".img", "/a/b/cars.dir"},
        {"/a/b.c/cars", "cars", "", "/a/b.c/cars.dir"},
        {"x.IMG", "x.IMG", ".IMG", "x.dir"},
        {"archive.tar.img", "archive.tar.img", ".img", "archive.tar.dir"},
        {"dir/", "", "", "dir/.dir"},
        {"C:\\games\\gta3.img", "C:\\games\\gta3.img", ".img", "C:\\games\\gta3.dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FileNamePart(c.Path), c.Name);
        EXPECT_EQ(ExtractExt(c.Path), c.Ext);
        EXPECT_EQ(ChangeExt(c.Path, ".dir"), c.DirPath);
    }
    EXPECT_EQ(LowerAscii("ROAD.TXD\xC9"), "road.txd\xC9");
    EXPECT_EQ(Latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(LoadDict, ChoosesArchiveOrDictionaryByLowerCasedExtension)
{
    TTempDir dir;
    for (const char* name : {"x.TXD", "x.dat", "noext", "x.img.txd"}) {
        SCOPED_TRACE(name);
        fixtures::WriteFile(dir.File(name), OneTextureDictionary("tex"));
        TDocument doc;
        LoadDict(doc, dir.File(name));
        EXPECT_FALSE(doc.Dict.IsArchive);
        EXPECT_EQ(doc.DictItems, (std::vector<TDictItem>{{name, -1}}));
        EXPECT_EQ(EncodeDictItem(doc.DictItems[0]), std::string(name) + "%^?");
        ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    }
    fixtures::WriteFile(dir.File("y.IMG"), {});
    TDocument doc;
    EXPECT_THROW(LoadDict(doc, dir.File("y.IMG")), TUserError);
    EXPECT_TRUE(doc.Dict.IsArchive);
}

TEST(LoadDict, OpeningAnotherFileForgetsTheFirst)
{
    TTempDir dir;
    WriteArchive(dir, "first", fixtures::WriteArchive({{"a.txd", OneTextureDictionary("one")}}));
    TDocument doc;
    LoadDict(doc, dir.File("first.img"));
    ASSERT_EQ(doc.Archive.Entries.size(), 1u);
    fixtures::WriteFile(dir.File("second.txd"), OneTextureDictionary("two"));
    LoadDict(doc, dir.File("second.txd"));
    EXPECT_TRUE(doc.Archive.Entries.empty());
    EXPECT_FALSE(doc.Dict.IsArchive);
    EXPECT_EQ(doc.Dict.Offset, 0);
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "two");
}

TEST(LoadIMGFile, ListsTxdEntriesByTheirPositionAmongAllEntries)
{
    TTempDir dir;
    WriteArchive(dir, "gta", fixtures::WriteArchive({
                                 {"car.dff", TBytes(3000, 1)},
                                 {"road.txd", OneTextureDictionary("asphalt")},
                                 {"ROAD.TXD", OneTextureDictionary("upper")},
                                 {"road.txdx", TBytes(10, 2)},
                                 {"road.dff", TBytes(10, 3)},
                             }));
    TDocument doc;
    LoadDict(doc, dir.File("gta.img"));

    EXPECT_TRUE(doc.Dict.IsArchive);
    EXPECT_EQ(doc.Archive.Count, 5);
    EXPECT_EQ(doc.Archive.DirFileName, dir.File("gta.dir"));
    EXPECT_EQ(doc.DictItems, (std::vector<TDictItem>{{"road.txd", 1}, {"ROAD.TXD", 2}}));
    EXPECT_EQ(EncodeDictItem(doc.DictItems[1]), "ROAD.TXD%^?2");
    // The first item is opened at once: car.dff takes two sectors.
    EXPECT_EQ(doc.Dict.Offset, 2 * 2048);
    EXPECT_EQ(doc.Dict.DisplayName, "gta.img/road.txd");
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "asphalt");

    OpenDictItem(doc, 1);
    EXPECT_EQ(doc.Dict.Offset, 3 * 2048);
    EXPECT_EQ(doc.Dict.DisplayName, "gta.img/ROAD.TXD");
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "upper");
    EXPECT_EQ(doc.Dict.Textures[0].DataOffset, 3 * 2048 + 144);
    EXPECT_EQ(FindDictItem(doc, "road.TXD"), 0);
    EXPECT_EQ(FindDictItem(doc, "missing.txd"), -1);
}

TEST(LoadIMGFile, Ver2ArchiveReadsTheDirectoryInsideTheImg)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("gta.img"), fixtures::WriteVer2Archive({
                                                 {"car.dff", TBytes(3000, 1)},
                                                 {"road.txd", OneTextureDictionary("asphalt")},
                                                 {"ROAD.TXD", OneTextureDictionary("upper")},
                                             }));
    TDocument doc;
    LoadDict(doc, dir.File("gta.img"));

    EXPECT_TRUE(doc.Dict.IsArchive);
    EXPECT_EQ(doc.Archive.Count, 3);
    EXPECT_EQ(doc.Archive.DirFileName, dir.File("gta.img"));
    EXPECT_EQ(doc.DictItems, (std::vector<TDictItem>{{"road.txd", 1}, {"ROAD.TXD", 2}}));
    // The directory fills sector 0 and car.dff sectors 1 and 2.
    EXPECT_EQ(doc.Dict.Offset, 3 * 2048);
    EXPECT_EQ(doc.Dict.DisplayName, "gta.img/road.txd");
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "asphalt");

    OpenDictItem(doc, FindDictItem(doc, "road.TXD") + 1);
    EXPECT_EQ(doc.Dict.Offset, 4 * 2048);
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "upper");
    EXPECT_EQ(doc.Dict.Textures[0].DataOffset, 4 * 2048 + 144);
}

TEST(ReadVer2Directory, TakesTheFirstSizeAndChecksTheCountFirst)
{
    TTempDir dir;
    TArchive archive;
    archive.ImgFileName = dir.File("v2.img");
    TBytes img = fixtures::Ver2Header(2);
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
    img.resize(img.size() - 1);
    fixtures::WriteFile(archive.ImgFileName, img);
    try {
        ReadVer2Directory(archive);
        ADD_FAILURE() << "a count past the end was read";
    } catch (const TPelmoraError& e) {
        EXPECT_EQ(std::string(e.what()), archive.ImgFileName +
                                             ": the directory's entry count 2 is more than the file can hold (at most 1)");
    }
    EXPECT_EQ(archive.Count, 0);
    EXPECT_TRUE(archive.Entries.empty());

    // Not an archive with its own directory: anything but the four letters.
    for (const TBytes& start : {TBytes{'V', 'E', 'R'}, TBytes{'v', 'e', 'r', '2', 0, 0, 0, 0}, TBytes{}}) {
        fixtures::WriteFile(archive.ImgFileName, start);
        EXPECT_FALSE(HasVer2Directory(archive.ImgFileName));
    }
    EXPECT_FALSE(HasVer2Directory(dir.File("missing.img")));
}

TEST(LoadIMGFile, MissingDirIsReportedWithItsPath)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("lonely.img"), TBytes(2048, 0));
    TDocument doc;
    try {
        LoadDict(doc, dir.File("lonely.img"));
        FAIL() << "no error";
    } catch (const TUserError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to find DIR file!\n\n" + dir.File("lonely.dir"));
    }
    EXPECT_TRUE(doc.DictItems.empty());
    EXPECT_TRUE(doc.Dict.IsArchive);
}

TEST(LoadIMGFile, MissingImgListsEntriesAndReadsNothing)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("gone.dir"), fixtures::DirEntry(0, 1, "a.txd"));
    TDocument doc;
    LoadDict(doc, dir.File("gone.img"));
    EXPECT_EQ(doc.DictItems.size(), 1u);
    EXPECT_TRUE(doc.Dict.Textures.empty());
}

TEST(ReadDirFile, IgnoresTrailingBytesAndKeepsFullLengthNames)
{
    TTempDir dir;
    TBytes bytes = fixtures::DirEntry(7, 1, "a.txd");
    const TBytes full = fixtures::DirEntry(1000, 2, "abcdefghijklmnopqrst.txd"); // 24 bytes, no NUL
    bytes.insert(bytes.end(), full.begin(), full.end());
    const TBytes odd = fixtures::DirEntry(0xFFFFFFFF, 0, "x.dff");
    bytes.insert(bytes.end(), odd.begin(), odd.end());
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
    EXPECT_EQ(archive.Entries[2].SectorOffset, 0xFFFFFFFFu);
}

TEST(DictItems, TagInANameDoesNotLoseTheEntry)
{
    TTempDir dir;
    WriteArchive(dir, "odd", fixtures::WriteArchive({{"a.dff", TBytes(10, 0)}, {"we%^?ird.txd", OneTextureDictionary("w")}}));
    TDocument doc;
    LoadDict(doc, dir.File("odd.img"));
    ASSERT_EQ(doc.DictItems.size(), 1u);
    EXPECT_EQ(doc.DictItems[0].Text, "we");
    EXPECT_EQ(doc.DictItems[0].EntryIndex, 1);
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
}

TEST(OpenDictItem, DoesNothingForAStandAloneDictionary)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("one.txd"), OneTextureDictionary("tex"));
    TDocument doc;
    LoadDict(doc, dir.File("one.txd"));
    const TDictionary before = doc.Dict;
    OpenDictItem(doc, 0);
    EXPECT_EQ(doc.Dict.Textures, before.Textures);
    EXPECT_EQ(doc.Dict.Offset, 0);
}

} // namespace
} // namespace pelmora
