/*
 * Checks how LoadDict fills a TDocument. The lower-cased extension decides between a stand-alone
 * dictionary and an .img archive, whose directory comes either from a .dir file beside it or, for
 * VER2, from inside the image. DictItems lists each .txd entry with its position among all archive
 * entries, and the first item is opened at once. OpenDictItem switches to another item by its
 * place in DictItems, and FindDictItem finds one by name. The tests also pin what the document
 * holds after a failed or partial load.
 */
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

// One 4x4 DXT texture whose name tells the tests which dictionary was opened.
TBytes OneTextureDictionary(const std::string& name)
{
    fixtures::TFixtureDictionary dict;
    dict.Textures.push_back(fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x5A)}));
    return fixtures::WriteDictionary(dict);
}

// Writes NAME.img and NAME.dir into `dir`.
void WriteArchive(const TTempDir& dir, const std::string& name, const fixtures::TFixtureArchive& archive)
{
    // The fixture archive's image and directory bytes go into two files that share a stem.
    fixtures::WriteFile(dir.File(name + ".img"), archive.Img);
    fixtures::WriteFile(dir.File(name + ".dir"), archive.Dir);
}

TEST(LoadDict, ChoosesArchiveOrDictionaryByLowerCasedExtension)
{
    TTempDir dir;
    // Only .img, in any letter case, means an archive. .TXD, .dat, no extension, and a .txd after
    // .img in the name all load as a single dictionary.
    for (const char* name : {"x.TXD", "x.dat", "noext", "x.img.txd"}) {
        SCOPED_TRACE(name);
        fixtures::WriteFile(dir.File(name), OneTextureDictionary("tex"));
        TDocument doc;
        LoadDict(doc, dir.File(name));
        EXPECT_FALSE(doc.Dict.IsArchive);
        // A stand-alone dictionary is one item named after the file, with EntryIndex -1.
        EXPECT_EQ(doc.DictItems, (std::vector<TDictItem>{{name, -1}}));
        // The encoded item is the text, the %^? tag and the entry index. The index is empty for
        // -1, as here, and is 2 for the archive item below.
        EXPECT_EQ(EncodeDictItem(doc.DictItems[0]), std::string(name) + "%^?");
        ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    }
    // An empty y.IMG with no y.dir beside it: the upper-case extension still takes the archive
    // path, which throws a TUserError after IsArchive is already set.
    fixtures::WriteFile(dir.File("y.IMG"), {});
    TDocument doc;
    EXPECT_THROW(LoadDict(doc, dir.File("y.IMG")), TUserError);
    EXPECT_TRUE(doc.Dict.IsArchive);
}

// A second load into the same document must replace every archive field, not only the textures.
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
    // road.txdx and the .dff files are not dictionaries; ROAD.TXD counts because the match ignores
    // case.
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
    // EntryIndex counts every entry, .dff ones included, so the two dictionaries are entries 1 and
    // 2.
    EXPECT_EQ(doc.DictItems, (std::vector<TDictItem>{{"road.txd", 1}, {"ROAD.TXD", 2}}));
    EXPECT_EQ(EncodeDictItem(doc.DictItems[1]), "ROAD.TXD%^?2");
    // The first item is opened at once: car.dff takes two sectors.
    EXPECT_EQ(doc.Dict.Offset, 2 * 2048);
    EXPECT_EQ(doc.Dict.DisplayName, "gta.img/road.txd");
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "asphalt");

    // OpenDictItem takes a position in DictItems, not an archive entry index; 1 selects ROAD.TXD,
    // one sector past road.txd at 3 * 2048.
    OpenDictItem(doc, 1);
    EXPECT_EQ(doc.Dict.Offset, 3 * 2048);
    EXPECT_EQ(doc.Dict.DisplayName, "gta.img/ROAD.TXD");
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "upper");
    // DataOffset is counted from the start of the image, so the entry's offset is added to the
    // usual 144.
    EXPECT_EQ(doc.Dict.Textures[0].DataOffset, 3 * 2048 + 144);
    // The lookup ignores case and returns the first matching item, so road.TXD finds item 0 even
    // though ROAD.TXD also matches; -1 means no match.
    EXPECT_EQ(FindDictItem(doc, "road.TXD"), 0);
    EXPECT_EQ(FindDictItem(doc, "missing.txd"), -1);
}

// The same entries in a VER2 image, which holds its own directory. No .dir file is written, and
// DirFileName is the image itself.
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

    // FindDictItem gives 0 for road.txd, so the item after it is ROAD.TXD, one sector further at 4
    // * 2048.
    OpenDictItem(doc, FindDictItem(doc, "road.TXD") + 1);
    EXPECT_EQ(doc.Dict.Offset, 4 * 2048);
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    EXPECT_EQ(TextureName(doc.Dict.Textures[0]), "upper");
    EXPECT_EQ(doc.Dict.Textures[0].DataOffset, 4 * 2048 + 144);
}

// A zero-filled image without its .dir throws a TUserError whose text ends with the .dir path it
// looked for. No items are listed, yet IsArchive stays set.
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

// The reverse case: a .dir alone still lists its entries without throwing, but no textures are
// read because gone.img is absent.
TEST(LoadIMGFile, MissingImgListsEntriesAndReadsNothing)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("gone.dir"), fixtures::DirEntry(0, 1, "a.txd"));
    TDocument doc;
    LoadDict(doc, dir.File("gone.img"));
    EXPECT_EQ(doc.DictItems.size(), 1u);
    EXPECT_TRUE(doc.Dict.Textures.empty());
}

// An entry name holding the %^? tag: the item's Text keeps only the part before the tag, while
// EntryIndex still leads to the right entry, so its dictionary opens.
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

// For a stand-alone dictionary, OpenDictItem leaves the textures and the offset exactly as loaded.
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
