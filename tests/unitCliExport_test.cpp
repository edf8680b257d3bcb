/*
 * Runs the command-line "export" and "replace" commands end to end. Each test writes fixture
 * dictionaries, and sometimes an archive with its directory file, into its own temporary folder,
 * then calls RunCliCaptured with an argument list. It checks the exit status, the stdout summary,
 * the stderr messages and the files left on disk. Export tests cover output kinds and indices,
 * keeping existing files unless --force is given, one folder per entry for archives, renaming of
 * clashing names, and which faults end in failure. Replace tests check that the dictionary changes
 * only on a real, accepted replacement.
 */
#include "app/unitCli.h"
#include "containers/unitDictionary.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using testing::FilesIn;
using testing::RunCliCaptured;
using testing::TCliRun;
using testing::TTempDir;

// Builds the shared three-texture dictionary, each texture 8x8; only the first carries an alpha
// name, and the alpha exports below depend on that.
TFixtureDictionary Dictionary()
{
    TFixtureDictionary fixture;
    fixture.Textures = {fixtures::MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0x11)}),
                        fixtures::MakeDxtTexture("pad", 8, 8, 5, {TBytes(64, 0x55)}),
                        fixtures::MakeDxtTexture("sky", 8, 8, 3, {TBytes(64, 0x33)})};
    fixture.Textures[0].AlphaName = "wallmask";
    return fixture;
}

// Gives each test a fresh temporary folder holding town.txd written from Dictionary(); out_ is
// only a path, and the command under test is left to create it.
class CliExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        txd_ = dir_.File("town.txd");
        fixtures::WriteFile(txd_, fixtures::WriteDictionary(Dictionary()));
        out_ = dir_.File("out");
    }

    TTempDir dir_;
    std::string txd_;
    std::string out_;
};

TEST_F(CliExportTest, ExportsEveryTextureAndReportsTheUnsupportedOne)
{
    // --spec-formats leaves the DXT5 texture unsupported.
    const TCliRun run = RunCliCaptured({"export", txd_, "--as", "tga", "--out", out_, "--spec-formats"});
    EXPECT_EQ(run.Status, kExitOk); // an unsupported texture is left on purpose
    EXPECT_EQ(run.Err, "pad: Error! Unsupported texture format.\n");
    EXPECT_EQ(run.Out, "2 written, 0 kept, 1 unsupported\n");
    EXPECT_EQ(FilesIn(out_), (std::set<std::string>{"wall.tga", "sky.tga"}));
    // The TGA size is an 18-byte header plus 4 bytes for each of the 8x8 pixels: 18 + 256 = 274.
    EXPECT_EQ(fixtures::ReadFile(out_ + "/wall.tga").size(), 18u + 8 * 8 * 4);

    // Without it every format is decoded.
    const std::string all = dir_.File("all");
    // A separate output folder keeps the second run from finding the first run's files and
    // counting them as kept.
    const TCliRun every = RunCliCaptured({"export", txd_, "--as", "tga", "--out", all});
    EXPECT_EQ(every.Status, kExitOk);
    EXPECT_EQ(every.Err, "");
    EXPECT_EQ(every.Out, "3 written, 0 kept, 0 unsupported\n");
    EXPECT_EQ(FilesIn(all), (std::set<std::string>{"wall.tga", "pad.tga", "sky.tga"}));
}

TEST_F(CliExportTest, KindsAndIndicesPickTheFiles)
{
    struct TRow {
        std::vector<std::string> Extra;
        std::set<std::string> Files;
    };
    // Each row adds the kind and indices to the base arguments and names the exact set of files
    // expected. Two cases show the naming rule: wall's alpha export takes its alpha name,
    // wallmask.bmp, while sky, which has none, gets the _a suffix.
    const TRow rows[] = {
        {{"--as", "bmp", "--index", "2"}, {"sky.bmp"}},
        {{"--as", "alpha", "--index", "0", "--index", "2"}, {"wallmask.bmp", "sky_a.bmp"}},
        {{"--as", "tga-rotated", "--index", "0"}, {"wall.tga"}},
        {{"--as", "png", "--index", "2"}, {"sky.png"}},
    };
    for (const TRow& row : rows) {
        // Extra[1] is the kind name, which differs in every row, so a failure shows which row it
        // came from.
        SCOPED_TRACE(row.Extra[1]);
        // Clearing the folder keeps an earlier row's files out of this row's FilesIn set.
        fs::remove_all(out_);
        std::vector<std::string> args = {"export", txd_, "--out", out_};
        args.insert(args.end(), row.Extra.begin(), row.Extra.end());
        const TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.Status, kExitOk) << run.Err;
        EXPECT_EQ(FilesIn(out_), row.Files);
    }
    // Only the last row writes sky.png, so this check depends on the png row staying last.
    const QImage png(QString::fromStdString(out_ + "/sky.png"));
    EXPECT_TRUE(png.hasAlphaChannel());
}

TEST_F(CliExportTest, ExistingFileIsKeptUnlessForced)
{
    fs::create_directory(out_);
    // A three-byte placeholder stands where the export would write, so the test can tell whether
    // it was overwritten.
    fixtures::WriteFile(out_ + "/wall.bmp", {'o', 'l', 'd'});
    const std::vector<std::string> args = {"export", txd_, "--as", "bmp", "--index", "0", "--out", out_};

    const TCliRun kept = RunCliCaptured(args);
    EXPECT_EQ(kept.Status, kExitOk); // kept on purpose, and said so
    EXPECT_EQ(kept.Out, "0 written, 1 kept, 0 unsupported\n");
    // The message names the full output path, not only the file name.
    EXPECT_NE(kept.Err.find(out_ + "/wall.bmp: file exists, kept"), std::string::npos) << kept.Err;
    EXPECT_EQ(fixtures::ReadFile(out_ + "/wall.bmp"), (TBytes{'o', 'l', 'd'}));

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const TCliRun run = RunCliCaptured(forced);
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(run.Err, "");
    // A forced write replaces the placeholder with a full BMP: a 54-byte header plus 3 bytes per
    // pixel. Each 24-byte row needs no padding, so the total is 54 + 192 = 246.
    EXPECT_EQ(fixtures::ReadFile(out_ + "/wall.bmp").size(), 54u + 8 * 8 * 3);
}

TEST_F(CliExportTest, WrongRequestsFailWithAMessage)
{
    const TCliRun noTexture = RunCliCaptured({"export", txd_, "--as", "tga", "--index", "7", "--out", out_});
    EXPECT_EQ(noTexture.Status, kExitFailed);
    EXPECT_NE(noTexture.Err.find("there is no texture 7"), std::string::npos) << noTexture.Err;
    // An index out of range fails before anything is written, even for the valid textures.
    EXPECT_FALSE(fs::exists(out_ + "/wall.tga"));

    // A dictionary path that does not exist fails with a message naming the file.
    const TCliRun noFile = RunCliCaptured({"export", dir_.File("none.txd"), "--as", "tga", "--out", out_});
    EXPECT_EQ(noFile.Status, kExitFailed);
    EXPECT_NE(noFile.Err.find("none.txd: no such file"), std::string::npos) << noFile.Err;

    // The output folder cannot be made: a file stands in its place.
    fixtures::WriteFile(dir_.File("blocked"), {1});
    // Because blocked is an ordinary file, the folder blocked/sub cannot be made beneath it.
    const TCliRun blocked = RunCliCaptured({"export", txd_, "--as", "tga", "--out", dir_.File("blocked") + "/sub"});
    EXPECT_EQ(blocked.Status, kExitFailed);
    EXPECT_NE(blocked.Err.find("blocked/sub: cannot create the folder"), std::string::npos) << blocked.Err;
}

TEST(CliExport, ArchiveWithoutEntryExportsEveryDictionaryIntoItsOwnFolder)
{
    TTempDir dir;
    TFixtureDictionary second;
    second.Textures = {fixtures::MakeDxtTexture("road", 4, 4, 1, {TBytes(8, 0x44)})};
    // The archive mixes dictionaries with a non-dictionary entry, car.dff, and with names that are
    // not valid folder names. The run checked below writes no folder and no message for car.dff.
    const fixtures::TFixtureArchive archive =
        fixtures::WriteArchive({{"town.txd", fixtures::WriteDictionary(Dictionary())},
                                {"car.dff", TBytes(100, 1)},
                                {"a:b.TXD", fixtures::WriteDictionary(second)},
                                {"...txd", fixtures::WriteDictionary(second)}});
    fixtures::WriteFile(dir.File("gta3.img"), archive.Img);
    fixtures::WriteFile(dir.File("gta3.dir"), archive.Dir);
    const std::string out = dir.File("out");

    const TCliRun run = RunCliCaptured({"export", dir.File("gta3.img"), "--as", "tga", "--out", out, "--spec-formats"});
    EXPECT_EQ(run.Status, kExitOk);
    EXPECT_EQ(run.Err, "town.txd: pad: Error! Unsupported texture format.\n");
    // Per the expected set, "a:b.TXD" becomes the folder a_b and "...txd" becomes "__". Stderr
    // prefixes the entry name to the unsupported-texture message.
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"town/wall.tga", "town/sky.tga", "a_b/road.tga", "__/road.tga"}));

    // --entry finds "a:b.TXD" when given as "A:B.txd", so entry names are matched without regard
    // to case. A single entry writes straight into the output folder, with no subfolder.
    const TCliRun entry = RunCliCaptured({"export", dir.File("gta3.img"), "--entry", "A:B.txd", "--as", "bmp", "--out", out});
    EXPECT_EQ(entry.Status, kExitOk) << entry.Err;
    EXPECT_TRUE(fs::exists(out + "/road.bmp"));

    const TCliRun indexWithoutEntry =
        RunCliCaptured({"export", dir.File("gta3.img"), "--index", "0", "--as", "tga", "--out", out});
    // --index needs --entry when the input is an archive; without it the command exits with the
    // usage status.
    EXPECT_EQ(indexWithoutEntry.Status, kExitUsage);
}

TEST(CliExport, SameNamesInOneRunGetTheirIndexAndEveryWrittenFileStays)
{
    TTempDir dir;
    TFixtureDictionary town;
    // Five textures: index 1 and index 4 repeat index 0's name exactly, while "Wall" differs only
    // in case.
    for (const char* name : {"wall", "wall", "Wall", "sky", "wall"})
        town.Textures.push_back(fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x44)}));
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"town.txd", fixtures::WriteDictionary(town)},
                                                                      {"car.dff", TBytes(100, 1)},
                                                                      {"TOWN.TXD", fixtures::WriteDictionary(town)}});
    fixtures::WriteFile(dir.File("gta3.img"), archive.Img);
    fixtures::WriteFile(dir.File("gta3.dir"), archive.Dir);
    fixtures::WriteFile(dir.File("town.txd"), fixtures::WriteDictionary(town));
    const std::string out = dir.File("out");
    // Only exact repeats are renamed, each with its texture index appended after a tilde, giving
    // wall~1 and wall~4. "Wall" keeps its own name.
    const std::set<std::string> townFiles = {"wall.tga", "wall~1.tga", "Wall.tga", "sky.tga", "wall~4.tga"};

    const TCliRun single = RunCliCaptured({"export", dir.File("town.txd"), "--as", "tga", "--out", out});
    EXPECT_EQ(single.Status, kExitOk) << single.Err;
    EXPECT_EQ(FilesIn(out), townFiles);
    EXPECT_EQ(single.Out, "5 written, 0 kept, 0 unsupported\n"
                          "2 renamed, as their names were taken earlier in this run:\n"
                          "  texture 1 'wall' -> " + out + "/wall~1.tga\n"
                          "  texture 4 'wall' -> " + out + "/wall~4.tga\n");

    // Entries whose names differ only in case get folders of their own.
    const TCliRun mass = RunCliCaptured({"export", dir.File("gta3.img"), "--as", "tga", "--out", dir.File("mass")});
    EXPECT_EQ(mass.Status, kExitOk) << mass.Err;
    std::set<std::string> expected;
    for (const char* folder : {"town/", "TOWN~2/"})
        for (const std::string& file : townFiles) expected.insert(folder + file);
    EXPECT_EQ(FilesIn(dir.File("mass")), expected);
    // Only the summary's first line is compared: five files in each of the two folders make 10
    // written. The rename lines that follow are checked one by one below.
    EXPECT_EQ(mass.Out.substr(0, mass.Out.find('\n')), "10 written, 0 kept, 0 unsupported");
    EXPECT_NE(mass.Out.find("  entry 2 'TOWN.TXD' -> " + dir.File("mass") + "/TOWN~2/\n"), std::string::npos)
        << mass.Out;
    EXPECT_NE(mass.Out.find("  TOWN.TXD: texture 4 'wall' -> " + dir.File("mass") + "/TOWN~2/wall~4.tga\n"),
              std::string::npos)
        << mass.Out;
}

TEST(CliExport, ExitsWithOneOnlyWhenSomethingFailed)
{
    TTempDir dir;
    const TBytes good = fixtures::WriteDictionary(Dictionary()); // wall, pad (DXT5), sky
    fixtures::WriteFile(dir.File("good.txd"), good);
    // The first 200 bytes of a valid dictionary still hold its texture count of 3, but not the
    // data that count promises.
    fixtures::WriteFile(dir.File("cut.txd"), TBytes(good.begin(), good.begin() + 200));
    fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"town.txd", good}});
    // A directory entry is added after the archive is built. Its row below calls it an entry past
    // the end of the img file, so reading it fails.
    const TBytes gone = fixtures::DirEntry(999, 1, "gone.txd");
    archive.Dir.insert(archive.Dir.end(), gone.begin(), gone.end());
    fixtures::WriteFile(dir.File("gta3.img"), archive.Img);
    fixtures::WriteFile(dir.File("gta3.dir"), archive.Dir);
    fs::create_directories(dir.File("kept"));
    // A file already in kept/ makes the index-0 bmp export keep it rather than write.
    fixtures::WriteFile(dir.File("kept/wall.bmp"), {1});

    struct TRow {
        const char* What;
        std::vector<std::string> Args;
        int Status;
        std::string Says; // on stderr
    };
    // Being kept or unsupported still exits with OK; only a damaged dictionary or an unreadable
    // archive entry sets the failure status. Says need only appear somewhere in stderr.
    const TRow rows[] = {
        {"written and unsupported", {"export", dir.File("good.txd"), "--as", "bmp", "--out", dir.File("a"), "--spec-formats"}, kExitOk,
         "pad: Error! Unsupported texture format."},
        {"kept without --force", {"export", dir.File("good.txd"), "--as", "bmp", "--index", "0", "--out", dir.File("kept")},
         kExitOk, "wall.bmp: file exists, kept"},
        {"a damaged dictionary", {"export", dir.File("cut.txd"), "--as", "bmp", "--out", dir.File("b")}, kExitFailed,
         "pelmora-cli: " + dir.File("cut.txd") + ": the texture count 3 is more than the file can hold"},
        // Every message about an archive entry names it.
        {"an archive entry past the end", {"export", dir.File("gta3.img"), "--as", "bmp", "--out", dir.File("c")},
         kExitFailed, "pelmora-cli: gone.txd: " + dir.File("gta3.img") + ": dictionary header needs 16 bytes"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.What);
        const TCliRun run = RunCliCaptured(row.Args);
        EXPECT_EQ(run.Status, row.Status) << run.Err;
        EXPECT_NE(run.Err.find(row.Says), std::string::npos) << run.Err;
    }
}

// Counts matches of part that may overlap, since each search restarts one character after the last
// match: "aa" occurs twice in "aaa". An empty part matches at every position, giving text.size() +
// 1.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A dictionary cut inside the data of its last texture read: what was
// written and kept before the fault is counted, the fault is said once,
// and the cut texture, which the fault explains, is not tried again.
TEST(CliExport, DamagedDictionaryCountsWhatWasDoneAndSaysTheFaultOnce)
{
    TTempDir dir;
    TFixtureDictionary fixture = Dictionary();
    fixture.Textures.push_back(fixtures::MakeDxtTexture("roof", 8, 8, 1, {TBytes(32, 0x44)}));
    const TBytes whole = fixtures::WriteDictionary(fixture);
    const std::string cut = dir.File("cut.txd");
    // The cut is placed 10 bytes after the point this test takes as the start of roof's data (128
    // bytes past texture 3's window offset). Roof needs 32 bytes, so its data is cut short while
    // all three earlier textures stay whole.
    const std::size_t roofData = std::size_t(fixtures::TextureWindowOffset(fixture, 3)) + 128;
    fixtures::WriteFile(cut, TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(roofData + 10)));
    const std::string fault = cut + ": texture 3 'roof' data needs 32 bytes";

    const std::vector<std::string> args = {"export", cut, "--as", "tga", "--out", dir.File("out")};
    // The first run writes the three whole textures and still exits with failure, because of roof.
    const TCliRun first = RunCliCaptured(args);
    EXPECT_EQ(first.Status, kExitFailed);
    EXPECT_EQ(first.Out, "3 written, 0 kept, 0 unsupported\n");
    EXPECT_EQ(Occurrences(first.Err, fault), 1u) << first.Err;
    EXPECT_EQ(FilesIn(dir.File("out")), (std::set<std::string>{"wall.tga", "pad.tga", "sky.tga"}));
    // The second run finds those three files and keeps them. It still reports roof's fault exactly
    // once, with no second attempt at the cut texture.
    const TCliRun again = RunCliCaptured(args);
    EXPECT_EQ(again.Status, kExitFailed);
    EXPECT_EQ(again.Out, "0 written, 3 kept, 0 unsupported\n");
    EXPECT_EQ(Occurrences(again.Err, fault), 1u) << again.Err;

    // A write fault that ends the loop: what came before it still counts.
    fixtures::WriteFile(dir.File("whole.txd"), whole);
    // A folder named sky.tga sits where the third texture must be written. The write fails there
    // after wall and pad are written, and the run stops at that point.
    fs::create_directories(dir.File("blocked/sky.tga"));
    const TCliRun blocked = RunCliCaptured({"export", dir.File("whole.txd"), "--as", "tga", "--out", dir.File("blocked")});
    EXPECT_EQ(blocked.Status, kExitFailed);
    EXPECT_EQ(blocked.Out, "2 written, 0 kept, 0 unsupported\n");
    EXPECT_NE(blocked.Err.find(dir.File("blocked/sky.tga")), std::string::npos) << blocked.Err;
}

// Gives each test town.txd, the exact bytes it started with, and a solid-colour 8x8 BMP that
// matches the textures' size.
class CliReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        txd_ = dir_.File("town.txd");
        fixtures::WriteFile(txd_, fixtures::WriteDictionary(Dictionary()));
        before_ = fixtures::ReadFile(txd_);
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(qRgb(40, 160, 220));
        colour_ = dir_.File("new.bmp");
        picture.save(QString::fromStdString(colour_), "BMP");
    }

    TTempDir dir_;
    std::string txd_;
    std::string colour_;
    TBytes before_;
};

TEST_F(CliReplaceTest, ReplacesTheTexture)
{
    // Only --color is given, so the texture's alpha is not replaced.
    const TCliRun run = RunCliCaptured({"replace", txd_, "--index", "0", "--color", colour_});
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(run.Out, "replaced texture 0 'wall' in " + txd_ + "\n");
    // Success is judged by the file's bytes changing; the new contents are not decoded.
    EXPECT_NE(fixtures::ReadFile(txd_), before_);
}

TEST_F(CliReplaceTest, RefusalsAndMissingFilesFailAndChangeNothing)
{
    // An 8x4 picture, whose height does not match the 8x8 textures.
    QImage wrong(8, 4, QImage::Format_RGB888);
    wrong.fill(Qt::white);
    wrong.save(QString::fromStdString(dir_.File("wrong.bmp")), "BMP");
    struct TRow {
        std::vector<std::string> Args;
        std::string Message;
    };
    // Each row is one refusal: a size mismatch in the colour or the alpha bitmap, the DXT5 texture
    // under --spec-formats, a missing colour or alpha file, and an index out of range. The message
    // shows the size of every bitmap given, then the size the texture needs.
    const TRow rows[] = {
        {{"--index", "0", "--color", dir_.File("wrong.bmp")},
         "pelmora-cli: Invalid texture dimentions!\ncolour bitmap " + dir_.File("wrong.bmp") +
             " is 8x4\ntexture 0 'wall' needs 8x8\n"},
        {{"--index", "0", "--color", colour_, "--alpha", dir_.File("wrong.bmp")},
         "pelmora-cli: Invalid texture dimentions!\ncolour bitmap " + colour_ + " is 8x8\nalpha bitmap " +
             dir_.File("wrong.bmp") + " is 8x4\ntexture 0 'wall' needs 8x8\n"},
        {{"--index", "1", "--color", colour_, "--spec-formats"}, "'pad' is DXT5"},
        {{"--index", "0", "--color", dir_.File("missing.bmp")}, "missing.bmp: no such file"},
        {{"--index", "0", "--color", colour_, "--alpha", dir_.File("nomask.bmp")}, "nomask.bmp: no such file"},
        {{"--index", "9", "--color", colour_}, "there is no texture 9"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Message);
        std::vector<std::string> args = {"replace", txd_};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.Status, kExitFailed);
        EXPECT_NE(run.Err.find(row.Message), std::string::npos) << run.Err;
        // Every refusal must leave the file byte for byte as SetUp wrote it. Because the rows
        // share one file, a row that changed it would also break every later row.
        EXPECT_EQ(fixtures::ReadFile(txd_), before_);
    }
}

// Every way of replacing takes --dry-run and writes nothing with it; a
// picture of another size is told how to take it; format names are taken in
// any case; a picture's own alpha dropped by an opaque texture is said.
TEST_F(CliReplaceTest, DryRunsHintsAndWhatIsDropped)
{
    QImage wrong(8, 4, QImage::Format_RGB888);
    wrong.fill(Qt::white);
    wrong.save(QString::fromStdString(dir_.File("wrong.bmp")), "BMP");
    // A translucent 8x8 PNG, whose alpha the opaque texture cannot keep. The row expects only a
    // note on stdout, not a refusal.
    QImage translucent(8, 8, QImage::Format_ARGB32);
    translucent.fill(QColor(40, 160, 220, 100));
    translucent.save(QString::fromStdString(dir_.File("translucent.png")));
    struct TRow {
        std::vector<std::string> Args;
        int Status;
        std::string Says;  // on stdout after success, on stderr after a refusal
    };
    // Every dry-run row, even with --resize or --format DXT5, must leave the file unchanged. The
    // refused size mismatch must hint at --resize.
    const TRow rows[] = {
        {{"--index", "0", "--color", colour_, "--dry-run"}, kExitOk, "replaced texture 0 'wall' in " + txd_ + " (dry run: nothing written)\n"},
        {{"--index", "0", "--color", dir_.File("wrong.bmp")}, kExitFailed, "needs 8x8\n(--resize gives the texture the picture's size"},
        {{"--index", "0", "--color", dir_.File("wrong.bmp"), "--resize", "--dry-run"}, kExitOk, "(dry run: nothing written)"},
        {{"--index", "0", "--color", colour_, "--format", "DXT5", "--dry-run"}, kExitOk, "(dry run: nothing written)"},
        {{"--index", "0", "--color", dir_.File("translucent.png"), "--dry-run"}, kExitOk, "the picture's alpha is ignored: the texture has none"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Says);
        std::vector<std::string> args = {"replace", txd_};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.Status, row.Status) << run.Err;
        // Says is looked for on stdout after success and on stderr after a refusal.
        EXPECT_NE((row.Status == kExitOk ? run.Out : run.Err).find(row.Says), std::string::npos) << run.Out << run.Err;
        EXPECT_EQ(fixtures::ReadFile(txd_), before_);
    }
}

TEST(CliReplace, WithoutAlphaTheExportedAlphaStaysTheSame)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    // Two textures built with alpha, so the check covers both texture formats used here.
    fixture.Textures = {fixtures::MakeDxtTextureWithAlpha("cutout", 8, 8, 1),
                        fixtures::MakeDxtTextureWithAlpha("soft", 8, 8, 3)};
    const std::string txd = dir.File("alpha.txd");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(fixture));
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(qRgb(40, 160, 220));
    const std::string colour = dir.File("new.bmp");
    picture.save(QString::fromStdString(colour), "BMP");

    // For each texture, the alpha is exported, the colour alone is replaced, and the alpha is
    // exported again. The two exports must match byte for byte.
    for (const std::string index : {"0", "1"}) {
        SCOPED_TRACE("texture " + index);
        // The lambda captures index by reference and reads the current loop value. The alpha file
        // name is picked to match the texture name.
        const auto exportAlpha = [&](const std::string& folder) {
            const TCliRun run = RunCliCaptured({"export", txd, "--index", index, "--as", "alpha", "--out", folder});
            EXPECT_EQ(run.Status, kExitOk) << run.Err;
            return fixtures::ReadFile(folder + "/" + (index == "0" ? "cutout_a.bmp" : "soft_a.bmp"));
        };
        // "before" and "after" folders are separate for every index, so no export finds an
        // existing file and keeps it in place of writing.
        const TBytes alphaBefore = exportAlpha(dir.File("before" + index));
        const TBytes fileBefore = fixtures::ReadFile(txd);
        const TCliRun replaced = RunCliCaptured({"replace", txd, "--index", index, "--color", colour});
        EXPECT_EQ(replaced.Status, kExitOk) << replaced.Err;
        // The dictionary must change, so the matching alpha cannot come from a replace that did
        // nothing.
        EXPECT_NE(fixtures::ReadFile(txd), fileBefore);
        EXPECT_EQ(exportAlpha(dir.File("after" + index)), alphaBefore);
    }
}

} // namespace
} // namespace pelmora
