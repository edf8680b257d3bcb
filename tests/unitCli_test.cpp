/*
 * Tests the command-line tool mostly through RunCliCaptured, which runs it with the given words
 * and returns its exit status, standard output and standard error; one test starts the built
 * binary itself through popen and system. Inputs are either fixtures written into a TTempDir by
 * the fixture writer or the demo files under PELMORA_DEMO_DIR. The tests cover the tab and JSON
 * forms of list and info, archives with and without a .dir, and how the parser treats options.
 * They also cover the exit status of each failure: 2 (kExitUsage) for bad words and 1
 * (kExitFailed) for files that cannot be read. The last test checks that the help output agrees
 * line by line with the man page.
 */
#include "app/unitCli.h"
#include "containers/unitDictionary.h"
#include "containers/unitDocument.h"
#include "containers/unitPaths.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::RunCliCaptured;
using testing::TCliRun;
using testing::TTempDir;

// Several tests below expect the demo archive to hold an entry that matches "hud.txd" and the demo
// dictionary to have textures to index.
const std::string kDemoTxd = std::string(PELMORA_DEMO_DIR) + "/demo.txd";
const std::string kDemoImg = std::string(PELMORA_DEMO_DIR) + "/demo.img";

TEST(CliList, OneTabSeparatedLinePerTexture)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    // Two mip levels for an 8x4 DXT1 picture: 16 bytes are its 2x1 blocks of 8 bytes, and 8 bytes
    // are the single block of the 4x2 level, so list reports 2 mipmaps.
    fixture.Textures.push_back(fixtures::MakeDxtTexture("road", 8, 4, 1, {TBytes(16), TBytes(8)}));
    // The name is stored as ISO 8859-1, with 0xE9 as one byte; list must print it as the UTF-8
    // pair C3 A9.
    fixture.Textures.push_back(fixtures::MakeRaw32Texture("caf\xE9", 2, 2, TBytes(16)));
    fixture.Textures.back().Depth = 24;
    fixtures::WriteFile(dir.File("t.txd"), fixtures::WriteDictionary(fixture));

    const TCliRun run = RunCliCaptured({"list", dir.File("t.txd")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "0\troad\t16bit\t8x4\tDXT1\t2\n1\tcaf\xC3\xA9\t???\t2x2\tUncompressed\t1\n");

    const TCliRun json = RunCliCaptured({"list", dir.File("t.txd"), "--json"});
    ASSERT_EQ(json.Status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object();
    const QJsonArray textures = doc["textures"].toArray();
    ASSERT_EQ(textures.size(), 2);
    // JSON turns the same Latin-1 byte into the same character, not into two mis-read UTF-8 bytes.
    EXPECT_EQ(textures[1].toObject()["name"].toString(), QString::fromLatin1("caf\xE9"));
    EXPECT_EQ(textures[0].toObject()["width"].toInt(), 8);
    EXPECT_EQ(textures[0].toObject()["mipmaps"].toInt(), 2);
    EXPECT_EQ(textures[1].toObject()["depth"].toString(), "???");
}

TEST(CliList, ArchiveEntriesWithPositionAndOffset)
{
    TTempDir dir;
    fixtures::TFixtureDictionary one;
    one.Textures.push_back(fixtures::MakeDxtTexture("tex", 4, 4, 1, {TBytes(8)}));
    // The archive has a .dff and two dictionaries whose names differ only in case; list shows the
    // dictionaries alone, by their position in the directory.
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive(
        {{"a.dff", TBytes(5000)}, {"b.txd", fixtures::WriteDictionary(one)}, {"C.TXD", fixtures::WriteDictionary(one)}});
    fixtures::WriteFile(dir.File("x.img"), archive.Img);
    fixtures::WriteFile(dir.File("x.dir"), archive.Dir);

    const TCliRun run = RunCliCaptured({"list", dir.File("x.img")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // a.dff's 5000 bytes fill three 2048-byte sectors, so b.txd starts at 6144 and C.TXD one
    // sector later at 8192.
    EXPECT_EQ(run.Out, "1\tb.txd\t6144\n2\tC.TXD\t8192\n");
    // "c.txd" still finds "C.TXD": entry names are matched without regard to case.
    const TCliRun entry = RunCliCaptured({"list", dir.File("x.img"), "--entry", "c.txd"});
    EXPECT_EQ(entry.Status, 0) << entry.Err;
    EXPECT_EQ(entry.Out, "0\ttex\t16bit\t4x4\tDXT1\t1\n");
    const TCliRun json = RunCliCaptured({"list", dir.File("x.img"), "--json"});
    const QJsonArray entries =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object()["entries"].toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].toObject()["offset"].toInt(), 8192);
}

TEST(CliList, JsonGivesPathsAsTheirOwnUtf8AndNamesFromFilesAsIso88591)
{
    TTempDir dir;
    // A non-ASCII folder shows that the path goes into the JSON as the UTF-8 the user typed, while
    // texture names inside the files are read as Latin-1.
    const std::string folder = dir.File("\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"); // "папка" in UTF-8
    std::filesystem::create_directory(folder);
    fixtures::TFixtureDictionary one;
    one.Textures.push_back(fixtures::MakeDxtTexture("caf\xE9", 4, 4, 1, {TBytes(8)}));
    fixtures::WriteFile(folder + "/t.txd", fixtures::WriteDictionary(one));
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"b.txd", fixtures::WriteDictionary(one)}});
    fixtures::WriteFile(folder + "/x.img", archive.Img);
    fixtures::WriteFile(folder + "/x.dir", archive.Dir);

    struct {
        std::vector<std::string> Args;
        const char* List; // the array of the document
    } const cases[] = {
        {{"list", folder + "/t.txd", "--json"}, "textures"},
        {{"list", folder + "/x.img", "--json"}, "entries"},
        {{"list", folder + "/x.img", "--entry", "b.txd", "--json"}, "textures"},
    };
    // Each case is a dictionary on its own, an archive listing, and a dictionary inside the
    // archive. All three must parse as JSON and carry the path back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[1]);
        const TCliRun run = RunCliCaptured(c.Args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out;
        EXPECT_EQ(doc["file"].toString(), QString::fromStdString(c.Args[1]));
        const QString name = doc[c.List].toArray()[0].toObject()["name"].toString();
        // Archive entry names come from the directory and are compared as plain ASCII; texture
        // names must come back as the Latin-1 é.
        EXPECT_EQ(name, std::string(c.List) == "entries" ? QStringLiteral("b.txd") : QString::fromLatin1("caf\xE9"));
    }
}

// The newer release: platform-9 textures in a VER2 archive, no .dir.
TEST(CliList, Ver2ArchiveOfPlatform9Dictionaries)
{
    TTempDir dir;
    fixtures::TFixtureDictionary one;
    // AsD3D9 stores each texture with a FourCC instead of the older compression number, and the
    // listing reports it as DXT3 or DXT5.
    one.Textures = {fixtures::AsD3D9(fixtures::MakeDxtTexture("tex", 4, 4, 3, {TBytes(16)}), fixtures::FourCC("DXT3")),
                    fixtures::AsD3D9(fixtures::MakeDxtTexture("bar", 4, 4, 5, {TBytes(16)}), fixtures::FourCC("DXT5"))};
    fixtures::WriteFile(dir.File("x.img"), fixtures::WriteVer2Archive({{"a.dff", TBytes(5000)},
                                                                       {"b.txd", fixtures::WriteDictionary(one)},
                                                                       {"C.TXD", fixtures::WriteDictionary(one)}}));

    // The directory takes sector 0, a.dff sectors 1 to 3.
    const TCliRun run = RunCliCaptured({"list", dir.File("x.img")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // With a.dff on sectors 1 to 3, b.txd starts at sector 4 (4 × 2048 = 8192) and C.TXD at sector
    // 5 (10240).
    EXPECT_EQ(run.Out, "1\tb.txd\t8192\n2\tC.TXD\t10240\n");
    const TCliRun entry = RunCliCaptured({"list", dir.File("x.img"), "--entry", "c.txd"});
    EXPECT_EQ(entry.Status, 0) << entry.Err;
    EXPECT_EQ(entry.Out, "0\ttex\t16bit\t4x4\tDXT3\t1\n1\tbar\t16bit\t4x4\tDXT5\t1\n");
    const TCliRun info = RunCliCaptured({"info", dir.File("x.img"), "--entry", "C.TXD", "--index", "0"});
    EXPECT_EQ(info.Status, 0) << info.Err;
    // A DXT3 texture counts as one with alpha.
    EXPECT_NE(info.Out.find("\nAlpha?: True\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("\nCompression: DXT3\n"), std::string::npos) << info.Out;

    // DXT5 is exported too, unless --spec-formats.
    const TCliRun exported = RunCliCaptured({"export", dir.File("x.img"), "--as", "tga", "--out", dir.File("out")});
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    // Exporting a whole archive writes each dictionary's textures into a folder named after the
    // entry, without its extension.
    EXPECT_EQ(testing::FilesIn(dir.File("out")), (std::set<std::string>{"b/tex.tga", "b/bar.tga", "C/tex.tga", "C/bar.tga"}));
    const TCliRun basic = RunCliCaptured(
        {"export", dir.File("x.img"), "--as", "tga", "--out", dir.File("basic"), "--spec-formats"});
    EXPECT_EQ(basic.Status, 0) << basic.Err;
    // --spec-formats limits export to the basic formats, so the DXT5 texture is skipped in each
    // dictionary while the run still exits 0.
    EXPECT_EQ(testing::FilesIn(dir.File("basic")), (std::set<std::string>{"b/tex.tga", "C/tex.tga"}));
}

TEST(CliInfo, PrintsTheInformationTextOfEveryDemoTexture)
{
    // An empty entry stands for the demo .txd itself; "hud.txd" stands for that dictionary inside
    // the demo archive.
    for (const std::string& entry : {std::string(), std::string("hud.txd")}) {
        TDocument doc;
        const std::string path = entry.empty() ? kDemoTxd : kDemoImg;
        LoadDict(doc, path, false);
        // OpenDictItem loads the entry's dictionary into doc.Dict, so the expected text comes from
        // the same textures the tool reads.
        if (!entry.empty()) OpenDictItem(doc, FindDictItem(doc, entry));
        ASSERT_FALSE(doc.Dict.Textures.empty()) << path << " " << entry;
        for (std::size_t i = 0; i < doc.Dict.Textures.size(); ++i) {
            SCOPED_TRACE(path + " " + std::to_string(i));
            std::vector<std::string> args = {"info", path, "--index", std::to_string(i)};
            if (!entry.empty()) args.insert(args.end(), {"--entry", entry});
            const TCliRun run = RunCliCaptured(args);
            EXPECT_EQ(run.Status, 0) << run.Err;
            // InfoText gives Latin-1 text, and the tool prints it as UTF-8 followed by one
            // newline.
            EXPECT_EQ(run.Out, Latin1ToUtf8(InfoText(doc.Dict.Textures[i])) + "\n");
        }
    }
}

TEST(CliInfo, ExactTextOfAKnownTexture)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    // 64 × 32 pixels at 4 bytes each is the 8192 bytes that the text reports as Data Size.
    fixture.Textures.push_back(fixtures::MakeRaw32Texture("badge", 64, 32, TBytes(64 * 32 * 4)));
    // A zero HasAlpha is printed as "Alpha?: False".
    fixture.Textures[0].HasAlpha = 0;
    fixtures::WriteFile(dir.File("b.txd"), fixtures::WriteDictionary(fixture));
    const TCliRun run = RunCliCaptured({"info", dir.File("b.txd"), "--index", "0"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "Name: badge\nAlpha?: False\nAlphaName: \nDimentions: 64x32\nType: 32bit\nIdent: 21\n"
                       "Compression: Uncompressed\nMipMaps: 1\nTexCount: 1\nTotalSize1: 8308\nTotalSize2: 8284\n\n"
                       "Unknown #0   :  04 00 00 00 FF FF 03 18\n"
                       "Unknown #1   :  FF FF 03 18 01 00 00 00\n"
                       "Unknown #1.1:  FF FF 03 18 08 00 00 00 06 11 00 00\n"
                       "Unknown #2: 1280\n\nOffset: 144\nData Size: 8192\n");
}

TEST(CliErrors, UsageErrorsExitWithTwo)
{
    // These are unknown or missing commands, missing or extra paths, an option the command does
    // not take, a negative, non-numeric or repeated --index, and commands on an archive without
    // --entry.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", kDemoTxd},
        {"list"},
        {"list", kDemoTxd, kDemoTxd},
        {"list", kDemoTxd, "--index", "0"},
        {"info", kDemoTxd},
        {"info", kDemoTxd, "--index", "-1"},
        {"info", kDemoTxd, "--index", "x"},
        {"info", kDemoTxd, "--index", "0", "--index", "1"},
        // On an archive, what works on one texture or rewrites one dictionary needs --entry.
        {"info", kDemoImg, "--index", "0"},
        {"export", kDemoImg, "--index", "0", "--as", "png", "--out", "/tmp"},
        {"replace", kDemoImg, "--index", "0", "--color", "x.png"},
        {"add", kDemoImg, "--name", "a", "--color", "x.png"},
        {"remove", kDemoImg, "--index", "0"},
        {"rename", kDemoImg, "--index", "0", "--name", "z"},
        {"list", kDemoTxd, "--entry", "a.txd"},
        {"list", kDemoTxd, "--entry"},
        {"export", kDemoTxd, "--as", "jpeg", "--out", "/tmp"},
        {"export", kDemoTxd, "--as", "bmp"},
        {"replace", kDemoTxd, "--index", "0"},
        // A repeated option that takes one value is a usage error, not "the last one wins".
        {"export", kDemoTxd, "--as", "bmp", "--as", "tga", "--out", "/tmp"},
        {"list", kDemoTxd, "--json", "--json"},
        {"list", kDemoImg, "--entry", "hud.txd", "--entry", "hud.txd"},
    };
    // Each case must exit 2, say something on standard error and print nothing on standard output.
    for (const auto& args : cases) {
        std::string joined;
        // The words are joined only to name the failing case in the trace.
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_FALSE(run.Err.empty());
        EXPECT_TRUE(run.Out.empty());
    }
    // --help is not an error: it exits 0 and must name each command and option listed below.
    const TCliRun help = RunCliCaptured({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* word : {"list", "info", "export", "replace", "--entry", "--json", "--force", "tga-rotated"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
}

// Names are compared without regard to case, so "EXPORT" is matched to "export". "frobnicate" is
// close to nothing, and its expected text ends in a newline so that no suggestion may follow it.
TEST(CliErrors, UnknownNamesGetTheNearestKnownOne)
{
    struct {
        std::vector<std::string> Args;
        std::string Says;
    } const cases[] = {
        {{"lsit", kDemoTxd}, "unknown command 'lsit'; did you mean 'list'?"},
        {{"EXPORT", kDemoTxd}, "unknown command 'EXPORT'; did you mean 'export'?"},
        {{"frobnicate", kDemoTxd}, "unknown command 'frobnicate'\n"},
        {{"list", kDemoTxd, "--josn"}, "option --josn is not known to list; did you mean '--json'?"},
        {{"info", kDemoTxd, "--idx", "0"}, "option --idx is not known to info; did you mean '--index'?"},
        // Known to other commands only: which take it, and what this one takes.
        {{"list", kDemoTxd, "--force"}, "option --force is not one list takes; export and sheet take it (list takes --entry and --json)\n"},
        {{"compact", kDemoImg, "--from", "x"}, "option --from is not one compact takes; import, new and watch take it"},
        {{"help", "imprt"}, "help takes one command name, not 'imprt'; did you mean 'import'?"},
        {{"export", kDemoTxd, "--as", "png", "--as", "png", "--out", "x"}, "option --as is given more than once"},
        // An option where a value belongs is not taken as the value.
        {{"export", kDemoTxd, "--as", "png", "--out", "--force"}, "--out needs a value, but '--force' is an option"},
        {{"import", kDemoTxd, "--from", "--dry-run"}, "--from needs a value, but '--dry-run' is an option"},
        {{"list", kDemoImg, "--entry", "--json"}, "--entry needs a value, but '--json' is an option"},
        {{"info", kDemoTxd, "--index", "--index"}, "--index needs a value, but '--index' is an option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        const TCliRun run = RunCliCaptured(c.Args);
        // Each case exits with kExitUsage, and its expected text only has to appear somewhere in
        // standard error.
        EXPECT_EQ(run.Status, kExitUsage);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    }
}

// `help COMMAND` prints that command's usage line and description, with
// the format names where it takes --format.
TEST(CliHelp, HelpOfOneCommand)
{
    const TCliRun run = RunCliCaptured({"help", "import"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The usage line must start the output, before the description.
    EXPECT_TRUE(run.Out.starts_with("Usage: pelmora-cli import PATH... [--entry NAME] --from DIR")) << run.Out;
    EXPECT_NE(run.Out.find("Puts edited pictures back"), std::string::npos);
    EXPECT_NE(run.Out.find("Formats (--format KIND): dxt1"), std::string::npos);
    // list takes no --format, so its help has no Formats line.
    EXPECT_EQ(RunCliCaptured({"help", "list"}).Out.find("Formats"), std::string::npos);
    // "help" with no command name gives exactly the --help output.
    EXPECT_EQ(RunCliCaptured({"help"}).Out, RunCliCaptured({"--help"}).Out);
}

// A value after "=" is the option's, whatever it begins with; "--" ends
// the options.
TEST(CliOptions, ValuesAfterEqualsAndTheEndOfOptions)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    fixture.Textures.push_back(fixtures::MakeDxtTexture("road", 4, 4, 1, {TBytes(8)}));
    // The dictionary's file name itself starts with "--", so it can only be given as a path after
    // "--" or as an absolute path.
    fixtures::WriteFile(dir.File("--odd.txd"), fixtures::WriteDictionary(fixture));
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The cases use the bare relative name "--odd.txd", so they run with the temporary folder as
    // the current directory.
    std::filesystem::current_path(dir.Path());
    const TCliRun listed = RunCliCaptured({"list", "--json", "--", "--odd.txd"});
    const TCliRun exported = RunCliCaptured({"export", "--", "--odd.txd", "--as=png", "--out=--out"});
    const TCliRun flagValue = RunCliCaptured({"list", "--json=yes", "--", "--odd.txd"});
    const TCliRun unknown = RunCliCaptured({"list", "--jsn=1", "--", "--odd.txd"});
    // The old directory is restored right after the runs and before any check, so the later tests
    // do not depend on the temporary folder.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(listed.Status, kExitOk) << listed.Err;
    EXPECT_NE(listed.Out.find("\"name\": \"road\""), std::string::npos) << listed.Out;
    // After "--" every word is a path, options too.
    EXPECT_EQ(exported.Status, kExitUsage);
    // In that run "--as=png" and "--out=--out" came after "--", so they were taken as paths and
    // export was left without --as.
    EXPECT_NE(exported.Err.find("export needs --as"), std::string::npos) << exported.Err;
    // Without "--", "--out=" takes the rest of the word as its value even though that value starts
    // with dashes, and the folder is really written.
    EXPECT_EQ(RunCliCaptured({"export", dir.File("--odd.txd"), "--as=png", "--out=" + dir.File("--out")}).Status, kExitOk);
    EXPECT_TRUE(std::filesystem::exists(dir.File("--out/road.png")));
    EXPECT_EQ(flagValue.Status, kExitUsage);
    // A flag such as --json given a value with "=" is a usage error, not a true or false.
    EXPECT_NE(flagValue.Err.find("--json takes no value, but '--json=yes' gives one"), std::string::npos) << flagValue.Err;
    // For an unknown option given with "=", the suggestion looks only at the part before "=".
    EXPECT_NE(unknown.Err.find("option --jsn is not known to list; did you mean '--json'?"), std::string::npos)
        << unknown.Err;
}

TEST(CliErrors, VersionAndHelpFollowTheTables)
{
    const TCliRun version = RunCliCaptured({"--version"});
    EXPECT_EQ(version.Status, kExitOk);
    // Only the program name and a version of the form number.number are checked, so any suffix
    // after them is allowed.
    EXPECT_TRUE(std::regex_match(version.Out, std::regex("pelmora-cli [0-9]+\\.[0-9]+.*\n"))) << version.Out;
    const TCliRun help = RunCliCaptured({"--help"});
    // The help must hold these exact lines, with the spacing of its name column.
    for (const char* line : {"  pelmora-cli export PATH... [--entry NAME] [--index N]... --as KIND --out DIR [--force] [--spec-formats]\n",
                             "  png          colour and alpha as a PNG\n"})
        EXPECT_NE(help.Out.find(line), std::string::npos) << line;
}

TEST(CliErrors, UnreadableFilesExitWithOneAndNameTheFile)
{
    TTempDir dir;
    const std::string missing = dir.File("missing.txd");
    // Twenty zero bytes are too short to read, and the check only asks that the message start with
    // the path.
    fixtures::WriteFile(dir.File("cut.txd"), TBytes(20, 0));
    struct {
        std::vector<std::string> Args;
        std::string Says;
    } const cases[] = {
        {{"list", missing}, missing + ": no such file"},
        {{"list", dir.File("cut.txd")}, dir.File("cut.txd") + ": "},
        {{"list", dir.File("nodir.img")}, dir.File("nodir.img") + ": no such file"},
        {{"list", kDemoImg, "--entry", "nothere.txd"}, "no dictionary entry named 'nothere.txd'"},
        {{"info", kDemoTxd, "--index", "999"}, "there is no texture 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        const TCliRun run = RunCliCaptured(c.Args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        // A run that fails on a file prints nothing on standard output, not even the part it
        // managed to read.
        EXPECT_TRUE(run.Out.empty());
    }
}

// Every command names the file that is missing: the .img, or (the
// window's words) the .dir beside an .img; listing the entries needs only
// the .dir and says that the .img is missing.
TEST(CliErrors, MissingImgOrDirIsNamed)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    fixture.Textures = {fixtures::MakeDxtTexture("road", 4, 4, 1, {TBytes(8)})};
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"a.txd", fixtures::WriteDictionary(fixture)}});
    // One archive has only its .dir and the other only its .img, so each half is missing once.
    fixtures::WriteFile(dir.File("onlydir.dir"), archive.Dir);
    fixtures::WriteFile(dir.File("onlyimg.img"), archive.Img);
    // A real picture for replace, so that a replace run can fail only because of the archive.
    QImage colour(4, 4, QImage::Format_RGB888);
    colour.fill(Qt::red);
    ASSERT_TRUE(colour.save(QString::fromStdString(dir.File("c.bmp"))));
    // An empty folder for import, for the same reason.
    std::filesystem::create_directory(dir.File("from"));
    // A missing file is "no such file", or the system's "No such file or
    // directory" where a writer's lock opened it first.
    struct {
        std::string Img;
        std::string Says;
    } const missing[] = {
        {dir.File("onlydir.img"), dir.File("onlydir.img") + ": "},
        {dir.File("onlyimg.img"), "Unable to find DIR file!\n\n" + dir.File("onlyimg.dir")},
        {dir.File("none.img"), dir.File("none.img") + ": "},
    };
    for (const auto& m : missing) {
        const std::vector<std::vector<std::string>> commands = {
            {"list", m.Img},
            {"list", m.Img, "--entry", "a.txd"},
            {"info", m.Img, "--entry", "a.txd", "--index", "0"},
            {"export", m.Img, "--as", "tga", "--out", dir.File("out")},
            {"replace", m.Img, "--entry", "a.txd", "--index", "0", "--color", dir.File("c.bmp")},
            {"import", m.Img, "--from", dir.File("from")},
            {"find", "*", m.Img},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : ""));
            const TCliRun run = RunCliCaptured(args);
            EXPECT_NE(run.Err.find(m.Says), std::string::npos) << run.Err;
            // The missing-.dir case uses the window's own words, which contain no "such file"
            // text.
            if (m.Img != dir.File("onlyimg.img")) {
                // "o such file" matches both the tool's "no such file" and the system's "No such
                // file or directory".
                EXPECT_NE(run.Err.find("o such file"), std::string::npos) << run.Err;
            }
            // A plain list of an archive needs only the .dir: it prints the entry at offset 0 and
            // exits 0 even though the .img is missing.
            if (args.size() == 2 && m.Img == dir.File("onlydir.img")) {
                EXPECT_EQ(run.Status, kExitOk);
                EXPECT_EQ(run.Out, "0\ta.txd\t0\n");
            } else {
                EXPECT_EQ(run.Status, kExitFailed);
            }
        }
    }
    // No failing export created its output folder.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));

    // The .dir itself given: open the .img, which reads it.
    const TCliRun run = RunCliCaptured({"list", dir.File("onlydir.dir")});
    EXPECT_EQ(run.Status, kExitFailed);
    // Given the .dir itself, the tool names the .img to open instead of reading the .dir as a
    // dictionary.
    EXPECT_NE(run.Err.find("is the directory of an archive, not a dictionary: open its .img (" +
                           dir.File("onlydir.img") + ")"),
              std::string::npos)
        << run.Err;
}

TEST(CliErrors, FilesThatAreNoDictionarySaySo)
{
    TTempDir dir;
    const std::string foreign = " does not look like a texture dictionary";
    // 4096 zero bytes read as an empty dictionary. The run exits 0 with an empty listing and a
    // warning on standard error.
    fixtures::WriteFile(dir.File("zeros.txd"), TBytes(4096, 0));
    // Plain text whose first bytes, read as a count, are more than the file can hold.
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    fixtures::WriteFile(dir.File("passwd"), TBytes(passwd.begin(), passwd.end()));
    // A file too short to be a dictionary.
    fixtures::WriteFile(dir.File("two.txd"), TBytes{0x16, 0});
    // A folder with a dictionary's extension must be named as a folder, not read.
    std::filesystem::create_directory(dir.File("folder.txd"));
    struct {
        std::string Path;
        int Status;
        std::string Says;
    } const cases[] = {
        // Nothing fails: the listing is empty, with a warning.
        {dir.File("zeros.txd"), kExitOk, "pelmora-cli: warning: " + dir.File("zeros.txd") + foreign},
        // The count read from text is more than the file holds: the fault, then the note.
        {dir.File("passwd"), kExitFailed, "is more than the file can hold (at most 0)\n" + dir.File("passwd") + foreign},
        {dir.File("two.txd"), kExitFailed, dir.File("two.txd") + foreign},
        {dir.File("folder.txd"), kExitFailed, dir.File("folder.txd") + ": is a folder, not a texture dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const TCliRun run = RunCliCaptured({"list", c.Path});
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        // Standard output stays empty even in the case that exits 0.
        EXPECT_EQ(run.Out, "");
    }
    // A real dictionary gets no warning.
    const TCliRun demo = RunCliCaptured({"list", kDemoTxd});
    EXPECT_EQ(demo.Err, "");
}

TEST(CliProgram, ExitStatusAndOutputOfTheRealBinary)
{
    // Standard error is thrown away, so the captured text is what the binary writes to standard
    // output.
    const std::string command = std::string(PELMORA_CLI) + " list " + kDemoTxd + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // pclose gives a wait status, so WEXITSTATUS takes the exit code out of it.
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
    // Only the shape of the first line is checked: index 0, a name, a depth of 8, 16 or 32 bit,
    // then WxH.
    EXPECT_TRUE(std::regex_search(out, std::regex("^0\\t[^\\t]+\\t(8|16|32)bit\\t[0-9]+x[0-9]+\\t")));
    // info with no path is a usage error, and the real process also exits 2.
    EXPECT_EQ(WEXITSTATUS(system((std::string(PELMORA_CLI) + " info 2>/dev/null").c_str())), 2);
}

// A line of roff as it reads: fonts and escapes taken out.
std::string Unroff(std::string line)
{
    // The fonts and \& are removed before \e is turned into a backslash. This way an escaped
    // "\efB" ends as the text "\fB" instead of being removed as a font.
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\&"}) line = ReplaceAll(line, font, "");
    return ReplaceAll(ReplaceAll(line, "\\-", "-"), "\\e", "\\");
}

TEST(CliManPage, SaysWhatHelpSays)
{
    std::vector<std::string> page;
    std::istringstream roff(ManPageText());
    // Each line is unrolled once here, so both the set and the synopsis search compare plain text.
    for (std::string line; std::getline(roff, line);) page.push_back(Unroff(line));
    const std::set<std::string> pageLines(page.begin(), page.end());
    // A synopsis is ".B pelmora-cli COMMAND" and the words on the next line.
    std::set<std::string> synopses;
    // The bound i + 1 keeps page[i + 1] inside the page. substr(3) drops ".B ", and the two spaces
    // added in front match how the help indents its usage lines.
    for (std::size_t i = 0; i + 1 < page.size(); ++i)
        if (page[i].starts_with(".B pelmora-cli ") && !page[i + 1].starts_with("."))
            synopses.insert("  " + page[i].substr(3) + " " + page[i + 1]);

    // Every line of the help is on the page: a usage line as a synopsis, a
    // line with a name column (command, export kind, exit status) without
    // the name, which heads its block on the page, and the prose as it is.
    std::istringstream help(RunCliCaptured({"--help"}).Out);
    int lines = 0;
    for (std::string line; std::getline(help, line); ++lines) {
        SCOPED_TRACE(line);
        // Blank lines, headings ending in ":" and the --help and --version usage lines are
        // skipped, since the page has no synopsis for the last two.
        if (line.empty() || line.ends_with(":") || line == "  pelmora-cli --help" || line == "  pelmora-cli --version")
            continue;
        if (line.starts_with("  pelmora-cli ")) {
            EXPECT_TRUE(synopses.count(line));
            continue;
        }
        // column is the first double space after the leading indent, which ends the name column.
        // For "  png          colour and alpha as a PNG" it falls right after "png", and text then
        // points at "colour". A line without a double space is all prose, so text is its first
        // non-blank.
        const std::size_t column = line.find("  ", line.find_first_not_of(' '));
        const std::size_t text = line.find_first_not_of(' ', column == std::string::npos ? 0 : column);
        // Only a line that starts in the first column has a name, which must head a .SS block on
        // the page.
        if (column != std::string::npos && line[0] != ' ') {
            EXPECT_TRUE(pageLines.count(".SS " + line.substr(0, column)));
        }
        // The description, or the whole prose line, must be a line of the page exactly as written.
        EXPECT_TRUE(pageLines.count(line.substr(text)));
    }
    // Requiring more than 100 help lines keeps the check from passing on an empty or cut-short
    // help.
    EXPECT_GT(lines, 100);
    for (const char* section : {".SH SYNOPSIS", ".SH COMMANDS", ".SH \"EXPORT KINDS\"", ".SH \"EXIT STATUS\""})
        EXPECT_TRUE(pageLines.count(section)) << section;
}

} // namespace
} // namespace pelmora
