/*
 * Checks the wildcard matcher, the texture search over archives and folders, and the "find"
 * command built on it. TFindFixture writes a temporary tree under "a": an archive stored as an
 * x.img data file with an x.dir listing, a loose copy of one dictionary in a/b, and a text file.
 * The FindTextures tests collect hits and fault messages through the two callbacks and compare
 * them in order. The CLI tests run the command captured and check its exit status, its stderr, and
 * its tab-separated or JSON output.
 */
#include "containers/unitFind.h"
#include "containers/unitFile.h"

#include "testSupport.h"
#include "unitBigFixtures.h"
#include "unitFixtureWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::RunCliCaptured;
using testing::TCliRun;
using testing::TTempDir;

// Each row gives a pattern, a text and the expected result. The rows cover case folding, a star
// that has to backtrack, and "?" against a two-byte UTF-8 character.
TEST(WildcardMatch, Table)
{
    struct {
        const char* Pattern;
        const char* Text;
        bool Matches;
    } const cases[] = {
        {"wall", "wall", true},
        {"wall", "walls", false},         // the whole name, not a part of it
        {"WALL", "Wall", true},           // letters match either case
        {"*", "", true},
        {"*", "anything", true},
        {"?", "", false},
        {"w?ll", "wall", true},
        {"w?ll", "wll", false},
        {"*wall*", "brickwall01", true},
        {"*wall", "wallwall", true},      // the star must retry past its first fit
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"caf?", "caf\xC3\xA9", true},    // "?" takes a whole two-byte character
        {"caf??", "caf\xC3\xA9", false},
        {"**a", "ba", true},
        {"[a]", "[a]", true},             // no other special characters
    };
    for (const auto& c : cases) {
        // The trace tags each failure with its pattern and text, so the failing row can be found
        // inside the one test.
        SCOPED_TRACE(std::string(c.Pattern) + " / " + c.Text);
        EXPECT_EQ(WildcardMatch(c.Pattern, c.Text), c.Matches);
    }
}

// An archive with two dictionaries, a non-dictionary entry and a
// dictionary whose second texture's data runs past the end of the archive.
struct TFindFixture {
    TTempDir Dir;
    std::string Img = Dir.File("a/x.img");

    TFindFixture()
    {
        // cars holds "Wall" (DXT1 4x4) and "road" (DXT3 8x8, alpha name "wallmask"); hud holds one
        // 32-bit "radar".
        fixtures::TFixtureDictionary cars, hud;
        cars.Textures.push_back(fixtures::MakeDxtTexture("Wall", 4, 4, 1, {TBytes(8)}));
        cars.Textures.push_back(fixtures::MakeDxtTexture("road", 8, 8, 3, {TBytes(64)}));
        cars.Textures.back().AlphaName = "wallmask";
        hud.Textures.push_back(fixtures::MakeRaw32Texture("radar", 2, 2, TBytes(16)));
        // cut starts as the same bytes as cars, then texture 1's data size field is overwritten
        // with 0xFFFFFF so its data claims to run far past the end of the archive.
        TBytes cut = fixtures::WriteDictionary(cars);
        StoreU32(cut.data() + fixtures::TextureWindowOffset(cars, 1) + THeaderOffset::DataSize, 0xFFFFFF);
        // cars.txd is written again from the fixture, so it stays intact while cut.txd carries the
        // damage; x.dff is 100 zero bytes and is not a dictionary.
        const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"cars.txd", fixtures::WriteDictionary(cars)},
                                                                          {"x.dff", TBytes(100)},
                                                                          {"HUD.TXD", fixtures::WriteDictionary(hud)},
                                                                          {"cut.txd", cut}});
        // The a/b folder has to exist before the loose hud.TXD and notes.txt are written into it.
        std::filesystem::create_directories(Dir.File("a/b"));
        fixtures::WriteFile(Img, archive.Img);
        fixtures::WriteFile(Dir.File("a/x.dir"), archive.Dir);
        fixtures::WriteFile(Dir.File("a/b/hud.TXD"), fixtures::WriteDictionary(hud));
        fixtures::WriteFile(Dir.File("a/b/notes.txt"), TBytes(10));
    }
};

TEST(FindTextures, ArchiveEntriesByNameAndAlphaNameWithFaultsReported)
{
    TFindFixture f;
    std::vector<std::string> hits, faults;
    // "wall*" matches "Wall" by name, ignoring case, and "road" by its alpha name "wallmask". That
    // gives index 0 and 1 in both cars.txd and cut.txd, while radar and x.dff give nothing.
    const int count = FindTextures(
        "wall*", f.Img, [&](const TTextureHit& h) { hits.push_back(h.Entry + "/" + std::to_string(h.Index)); },
        [&](const std::string& message) { faults.push_back(message); });
    // cut.txd lists the textures whose headers were read before the fault; they are still searched.
    EXPECT_EQ(hits, (std::vector<std::string>{"cars.txd/0", "cars.txd/1", "cut.txd/0", "cut.txd/1"}));
    // The return value and the fault list are both required to be 1 here, from the one damaged
    // entry.
    ASSERT_EQ(count, 1);
    ASSERT_EQ(faults.size(), 1u);
    // The fault message must name the texture by index and name, and the archive entry it sits in.
    EXPECT_NE(faults[0].find("texture 1 'road'"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("entry 'cut.txd'"), std::string::npos) << faults[0];
}

TEST(FindTextures, FolderIsSearchedRecursivelyInNameOrder)
{
    TFindFixture f;
    std::vector<std::string> files;
    // "RADAR" finds "radar" regardless of case in both the loose file and the archive. In a, "b"
    // sorts before "x.img", so the a/b hit comes first, and a loose dictionary reports an empty
    // Entry.
    FindTextures(
        "RADAR", f.Dir.File("a"),
        [&](const TTextureHit& h) { files.push_back(std::filesystem::relative(h.File, f.Dir.Path()).string() + ":" + h.Entry); },
        [](const std::string&) {});
    EXPECT_EQ(files, (std::vector<std::string>{"a/b/hud.TXD:", "a/x.img:HUD.TXD"}));
}

TEST(CliFind, PlainAndJsonOnAFixtureArchive)
{
    TFindFixture f;
    // "*R*" matches "road" and "radar" by name; neither alpha name has an r. The hits still print,
    // but the cut.txd fault makes the run exit with kExitFailed.
    const TCliRun run = RunCliCaptured({"find", "*R*", f.Img, f.Dir.File("a/b/hud.TXD")});
    EXPECT_EQ(run.Status, kExitFailed);  // cut.txd could not be read whole
    EXPECT_NE(run.Err.find("cut.txd"), std::string::npos) << run.Err;
    // Each line holds the file, entry, index, name, format, width x height and alpha name,
    // separated by tabs; the loose file's entry field is empty.
    EXPECT_EQ(run.Out, f.Img + "\tcars.txd\t1\troad\tDXT3\t8x8\twallmask\n" +
                           f.Img + "\tHUD.TXD\t0\tradar\t32bit\t2x2\t\n" +
                           f.Img + "\tcut.txd\t1\troad\tDXT3\t8x8\twallmask\n" +
                           f.Dir.File("a/b/hud.TXD") + "\t\t0\tradar\t32bit\t2x2\t\n");

    // With only the archive given, the three hits are cars/road, HUD/radar and cut/road, in entry
    // order.
    const TCliRun json = RunCliCaptured({"find", "*R*", f.Img, "--json"});
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object();
    EXPECT_EQ(doc["pattern"].toString(), "*R*");
    const QJsonArray hits = doc["hits"].toArray();
    ASSERT_EQ(hits.size(), 3) << json.Out;
    const QJsonObject road = hits[0].toObject();
    EXPECT_EQ(road["file"].toString().toStdString(), f.Img);
    EXPECT_EQ(road["entry"].toString(), "cars.txd");
    EXPECT_EQ(road["index"].toInt(), 1);
    EXPECT_EQ(road["name"].toString(), "road");
    EXPECT_EQ(road["alpha_name"].toString(), "wallmask");
    EXPECT_EQ(road["format"].toString(), "DXT3");
    EXPECT_EQ(road["width"].toInt(), 8);
    EXPECT_EQ(hits[1].toObject()["alpha_name"].toString(), "");

    // a/b has hud.TXD (no match) and notes.txt. A search with no hits still exits OK and prints an
    // empty hits array in this exact form.
    const TCliRun none = RunCliCaptured({"find", "nothing", f.Dir.File("a/b"), "--json"});
    EXPECT_EQ(none.Status, kExitOk);
    EXPECT_EQ(none.Out, "{\"pattern\": \"nothing\", \"hits\": []}\n");
    // A missing path is a usage error, and a nonexistent file is a failure.
    EXPECT_EQ(RunCliCaptured({"find", "x"}).Status, kExitUsage);
    EXPECT_EQ(RunCliCaptured({"find", "x", f.Dir.File("missing.txd")}).Status, kExitFailed);
}

TEST(CliFind, ManyDictionaryArchiveFindsEveryTexture)
{
    TTempDir dir;
    const fixtures::TFixtureArchive archive = fixtures::ManyDictionariesArchive(30, 10);
    fixtures::WriteFile(dir.File("m.img"), archive.Img);
    fixtures::WriteFile(dir.File("m.dir"), archive.Dir);
    // "big*" is expected to match 300 textures across the archive. The test takes that as 30
    // dictionaries of 10 textures each.
    const TCliRun all = RunCliCaptured({"find", "big*", dir.File("m.img")});
    EXPECT_EQ(all.Status, kExitOk) << all.Err;
    EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 300);
    // An exact name matches one texture per dictionary, 30 lines in all. The first line comes from
    // dict000.txd at index 7 and ends in a tab with an empty alpha name.
    const TCliRun one = RunCliCaptured({"find", "BIG00007", dir.File("m.img")});
    EXPECT_EQ(std::count(one.Out.begin(), one.Out.end(), '\n'), 30);
    EXPECT_EQ(one.Out.substr(0, one.Out.find('\n')), dir.File("m.img") + "\tdict000.txd\t7\tbig00007\tDXT1\t32x32\t");
}

TEST(CliFind, SamplesPlainAndJson)
{
    // The test is skipped when no sample folder is configured.
    PELMORA_REQUIRE_SAMPLES();
    const std::string d3d8 = testing::SamplePath("d3d8");
    // "?" takes exactly one character after FE_ARROWS. Only two of the eight expected lines are
    // checked verbatim.
    const TCliRun run = RunCliCaptured({"find", "FE_ARROWS?", PELMORA_SAMPLES_DIR});
    for (const std::string& line :
         {d3d8 + "/frontend.txd\t\t0\tfe_arrows4\t8bit\t4x4\t\n", d3d8 + "/menu.txd\t\t5\tfe_arrows4\tDXT3\t256x256\t\n"})
        EXPECT_NE(run.Out.find(line), std::string::npos) << line << run.Out;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 8) << run.Out;

    // The leading star and case folding let "*glove" match "Hand_white_male_withGlove".
    const TCliRun json = RunCliCaptured({"find", "*glove", PELMORA_SAMPLES_DIR, "--json"});
    const QJsonArray hits =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object()["hits"].toArray();
    ASSERT_EQ(hits.size(), 1) << json.Out;
    EXPECT_EQ(hits[0].toObject()["name"].toString(), "Hand_white_male_withGlove");
    EXPECT_EQ(hits[0].toObject()["format"].toString(), "DXT1");
}

} // namespace
} // namespace pelmora
