/*
 * Exercises the commands that rewrite texture dictionaries and archives: building one texture
 * chunk, replace, add, remove, rename, new, compact and undo, each run through the captured
 * command line. Most tests follow one path. A fixture dictionary or archive is written into a
 * temporary folder, and a command changes it. The result must then pass the file checks, list as
 * expected and read back through the fixed-window reader, and its undo journal must give back the
 * old bytes. Refusals must leave every file exactly as it was. One test forks and kills the
 * command at each write step, through the test hook, to show that no half-written state survives.
 */
#include "replace/unitRewrite.h"

#include "app/unitCliFormats.h"
#include "containers/unitDictModel.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitJournal.h"
#include "replace/unitReplace.h"
#include "testSupport.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <map>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::RunCliCaptured;
using testing::TTempDir;

// A picture of w x h: a colour gradient, alpha 0 on the diagonal when
// `alpha`, else opaque.
TRgbaImage Gradient(int w, int h, bool alpha)
{
    // Row-major RGBA, four bytes per pixel. The size is computed in size_t so that the product of
    // the sides is not formed in int.
    TRgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &image.Pixels[std::size_t(y * w + x) * 4];
            // Red rises from 0 to 255 along x and green along y. For w = 16, x = 15 gives
            // 15*255/15 = 255 and x = 8 gives 136. The max(1, …) keeps a picture one pixel wide or
            // high from dividing by zero.
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1)), p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            // Blue is fixed at 96. Only pixels with x == y turn transparent, so a 16x8 picture
            // with alpha has eight clear pixels, (0,0) to (7,7).
            p[2] = 96, p[3] = alpha && x == y ? 0 : 255;
        }
    return image;
}

std::string SavePng(const TTempDir& dir, const std::string& name, const TRgbaImage& image)
{
    const std::string path = dir.File(name);
    // QImage wraps the pixel buffer with a stride of width*4 and picks the file format from the
    // name's suffix. Whether the save succeeded is not checked here.
    QImage(image.Pixels.data(), image.Width, image.Height, image.Width * 4, QImage::Format_RGBA8888).save(QString::fromStdString(path));
    return path;
}

// Two textures make up the fixture. "wall" is 8x8 with compression 1 and four levels of 32, 8, 8
// and 8 bytes. "road" is 4x4 with compression 3 and one level of 16 bytes. For platform 9 both are
// converted to that platform's header form.
fixtures::TFixtureDictionary TwoTextures(std::uint32_t platform)
{
    fixtures::TFixtureDictionary dict;
    dict.Version = platform == 9 ? 0x1803FFFF : 0x0C02FFFF;
    // With 8-byte blocks of 4x4 pixels, 8x8 takes 4 blocks, or 32 bytes. The 4x4, 2x2 and 1x1
    // levels take one block each.
    dict.Textures.push_back(fixtures::MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0x11), TBytes(8, 0x12), TBytes(8, 0x13), TBytes(8, 0x14)}));
    dict.Textures.push_back(fixtures::MakeDxtTexture("road", 4, 4, 3, {TBytes(16, 0x22)}));
    // Only "road" carries extension bytes, so the fixture holds one texture with an extension and
    // one without.
    dict.Textures.back().Extension = TBytes{9, 8, 7};
    if (platform == 9)
        for (auto& t : dict.Textures) t = fixtures::AsD3D9(t, fixtures::FourCC(t.Compression == 1 ? "DXT1" : "DXT3"));
    return dict;
}

// Every format --format names, on both platforms: the written texture
// reads back through the fixed-window reader in that format with the
// header fields real files have, and shows the picture.
TEST(BuildTextureChunk, EveryTargetFormatOnBothPlatformsReadsBackAsWritten)
{
    TTempDir dir;
    for (const std::uint32_t platform : {8u, 9u}) {
        for (const TCliFormat& target : CliFormats()) {
            const TFormatRow& row = *FindFormatRow(target.Format);
            for (const bool alpha : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "platform " << platform << " " << row.Label << " alpha " << alpha);
                // The model is read afresh in each pass, so exactly one new texture joins the two
                // fixture ones and the written file holds three.
                TDictModel model = TDictModel::Read(fixtures::WriteDictionary(TwoTextures(platform)), "two.txd");
                // The identity takes its platform from the model, and it must match the dictionary
                // it joins.
                TTextureIdentity identity = NewTextureIdentity(model, "new", "newmask");
                ASSERT_EQ(identity.Platform, platform);
                std::vector<std::string> warnings;
                const TRgbaImage picture = Gradient(16, 8, alpha);
                // The added texture is built with the flag set to true, and the five-level count
                // checked below goes with it.
                model.AddTexture(BuildTextureChunk(identity, picture, row, true, "new", warnings));
                EXPECT_TRUE(warnings.empty());
                const std::string path = dir.File("out.txd");
                fixtures::WriteFile(path, model.Write());
                // DictionaryFault returns an empty string when the written file walks without a
                // fault.
                ASSERT_EQ(fixtures::DictionaryFault(path), "");

                TDictionary dict;
                dict.FileName = path;
                ReadDict(dict);
                ASSERT_EQ(dict.Textures.size(), 3u);
                const TTextureInfo& t = dict.Textures[2];
                // Alpha survives only when the picture has transparent pixels and the target
                // format can hold them.
                const bool usesAlpha = alpha && row.CarriesAlpha;
                EXPECT_EQ(TextureFormat(t), row.Format);
                EXPECT_EQ(t.HasAlpha(), usesAlpha);
                EXPECT_EQ(t.Depth(), row.Depth);
                // The chain 16x8, 8x4, 4x2, 2x1, 1x1 gives five levels.
                EXPECT_EQ(t.MipCount(), 5); // 16x8 down to 1x1
                EXPECT_EQ(t.RasterFormat(), (usesAlpha ? row.AlphaRasterKind : row.RasterKind) | kRasterMipmaps);
                const int flags = (usesAlpha ? kFlagAlpha : 0) | (row.Block ? kFlagCompressed : 0);
                // On platform 9 the flags field holds the alpha and compressed bits. On platform 8
                // the same field holds the row's Compression value.
                EXPECT_EQ(t.RawHeader[THeaderOffset::Flags], platform == 9 ? flags : row.Compression);
                EXPECT_EQ(TextureName(t), "new");
                EXPECT_EQ(AlphaName(t), "newmask");
                // The 1x1 level: one unit, or a palettised row of 4 bytes.
                EXPECT_EQ(t.SmallerLevels.back().Size, row.PaletteEntries ? 4 : row.UnitBytes);
                TRgbaImage shown;
                // The texture is read back at index 2, the one just added after wall and road.
                ASSERT_TRUE(GetTexture(dict, 2, TFormatSet::All, shown));
                for (std::size_t i = 0; i < shown.Pixels.size(); ++i) {
                    // i | 3 is the alpha byte of the pixel that holds byte i. Colour bytes of
                    // transparent pixels are skipped, because a format may store any colour there.
                    // Alpha bytes are always compared.
                    if (i % 4 != 3 && picture.Pixels[i | 3] != 255) continue; // no colour where transparent
                    // A tolerance of 72 allows for lossy block formats. Formats without alpha must
                    // read back fully opaque.
                    ASSERT_NEAR(shown.Pixels[i], i % 4 == 3 && !row.CarriesAlpha ? 255 : picture.Pixels[i], 72) << i;
                }
            }
        }
    }
}

TEST(BuildTextureChunk, RefusesBlockSidesThatAreNotMultiplesOfFourAndWarnsOfOtherSides)
{
    TDictModel model = TDictModel::Read(fixtures::WriteDictionary(TwoTextures(8)), "two.txd");
    const TTextureIdentity identity = NewTextureIdentity(model, "odd", "");
    std::vector<std::string> warnings;
    // A block format needs both sides to be multiples of 4, so a width of 6 is refused with a user
    // error.
    EXPECT_THROW(BuildTextureChunk(identity, Gradient(6, 8, false), *FindFormatRow(TTexFormat::DXT1), false, "odd", warnings),
                 TUserError);
    // A zero side is refused even for an uncompressed format.
    EXPECT_THROW(BuildTextureChunk(identity, Gradient(0, 8, false), *FindFormatRow(TTexFormat::Raw32), false, "odd", warnings),
                 TUserError);
    // The uncompressed format takes 6x8 and DXT5 takes 12x8, and each call adds one warning. The
    // refused calls above must add none, since the count below is exactly two.
    BuildTextureChunk(identity, Gradient(6, 8, false), *FindFormatRow(TTexFormat::Raw32), false, "odd", warnings);
    BuildTextureChunk(identity, Gradient(12, 8, false), *FindFormatRow(TTexFormat::DXT5), false, "odd", warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("6x8"), std::string::npos);
    // A 32-character name is refused. The command-line case below reports a limit of 31.
    EXPECT_THROW(NewTextureIdentity(model, std::string(32, 'n'), ""), TUserError);
}

// One command-line case. Status 0 is a success checked through list and undo, 1 is a refusal, and
// 2 comes from a rejected option value.
struct TCommandCase {
    const char* Name;
    std::vector<std::string> Args; // after the path; {pic}, {alpha}, {odd}, {wide} stand for pictures
    int Status;
    const char* Listed;  // a line `list` shows afterwards (success), or a text of the message (refusal)
};

// Each command on a stand-alone dictionary of both platforms: its main path
// (a walkable dictionary the fixed-window reader lists as asked, undone byte
// for byte) and its refusals (the file untouched, the message names it).
TEST(RewriteCommands, MainPathsAndRefusalsOnBothPlatforms)
{
    // The Listed text of a success is one list line: index, name, depth, size, format and level
    // count, separated by tabs. For a refusal it is a piece of the error message.
    const TCommandCase cases[] = {
        {"replace resized", {"replace", "--index", "0", "--color", "{pic}", "--resize"}, 0, "0\twall\t16bit\t16x8\tDXT1\t5"},
        {"replace in another format", {"replace", "--index", "1", "--color", "{pic}", "--format", "4444"}, 0, "1\troad\t16bit\t16x8\tUncompressed\t1"},
        {"add, opaque: DXT1", {"add", "--name", "sky", "--color", "{pic}"}, 0, "2\tsky\t16bit\t16x8\tDXT1\t1"},
        {"add with alpha: DXT5, levels", {"add", "--name", "glass", "--color", "{alpha}", "--mips"}, 0, "2\tglass\t16bit\t16x8\tDXT5\t5"},
        {"add as 888", {"add", "--name", "sky", "--color", "{pic}", "--format", "888"}, 0, "2\tsky\t32bit\t16x8\tUncompressed\t1"},
        {"remove", {"remove", "--index", "0"}, 0, "0\troad\t16bit\t4x4\tDXT3\t1"},
        {"rename", {"rename", "--index", "1", "--name", "street"}, 0, "1\tstreet\t16bit\t4x4\tDXT3\t1"},
        {"replace of another size without --resize", {"replace", "--index", "0", "--color", "{pic}"}, 1, "dimentions"},
        {"DXT1 of 6x8", {"replace", "--index", "0", "--color", "{odd}", "--resize"}, 1, "multiples of 4"},
        {"a side above 8192", {"add", "--name", "sky", "--color", "{wide}"}, 1, "sides of more than 8192"},
        {"add of a name that is there", {"add", "--name", "WALL", "--color", "{pic}"}, 1, "already holds a texture named"},
        {"a name of 32 bytes", {"rename", "--index", "0", "--name", std::string(32, 'x')}, 1, "at most 31"},
        {"a name in Cyrillic", {"add", "--name", "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82", "--color", "{pic}"}, 1, "cannot hold ('\xD1\x82')"},
        {"a Latin-1 letter", {"rename", "--index", "0", "--name", "caf\xC3\xA9"}, 1, "cannot hold ('\xC3\xA9'): texture and alpha names are ASCII"},
        {"a control character", {"rename", "--index", "0", "--name", "a\tb"}, 1, "a control character, 0x09"},
        {"an alpha name not ASCII", {"rename", "--index", "0", "--name", "w", "--alpha-name", "\xC3\xBC"}, 1, "the alpha name"},
        {"rename onto another's name", {"rename", "--index", "1", "--name", "WALL"}, 1, "already holds a texture named 'wall' (texture 0)"},
        {"no texture 5", {"remove", "--index", "5"}, 1, "no texture 5"},
        {"DXT2 is no target", {"add", "--name", "x", "--color", "{pic}", "--format", "dxt2"}, 2, "--format needs"},
    };
    TTempDir dir;
    // The "wide" picture is 8196 pixels across, just above the 8192 limit that one refusal names.
    const std::string pic = SavePng(dir, "pic.png", Gradient(16, 8, false));
    const std::map<std::string, std::string> pictures = {
        {"{pic}", pic},
        {"{alpha}", SavePng(dir, "alpha.png", Gradient(16, 8, true))},
        {"{odd}", SavePng(dir, "odd.png", Gradient(6, 8, false))},
        {"{wide}", SavePng(dir, "wide.png", Gradient(8196, 4, false))},
    };
    for (const std::uint32_t platform : {8u, 9u}) {
        for (const TCommandCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "platform " << platform << ": " << c.Name);
            // The same paths serve every case. The dictionary is rewritten from the fixture each
            // time, and the old journal is removed so that each success writes a new one.
            const std::string path = dir.File("dict.txd"), journal = dir.File("undo");
            std::filesystem::remove(journal);
            const TBytes before = fixtures::WriteDictionary(TwoTextures(platform));
            fixtures::WriteFile(path, before);
            std::vector<std::string> args = {c.Args[0], path};
            for (std::size_t i = 1; i < c.Args.size(); ++i)
                args.push_back(pictures.contains(c.Args[i]) ? pictures.at(c.Args[i]) : c.Args[i]);
            // Only successes get a journal, because only they are undone below.
            if (c.Status == 0) args.insert(args.end(), {"--undo", journal});
            const testing::TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.Status, c.Status) << run.Err;
            if (c.Status != 0) {
                EXPECT_NE(run.Err.find(c.Listed), std::string::npos) << run.Err;
                // A refusal must leave the dictionary byte for byte as it was.
                EXPECT_TRUE(fixtures::ReadFile(path) == before);
                continue;
            }
            EXPECT_EQ(fixtures::DictionaryFault(path), "");
            // On failure the list output is printed from a second run, since the first one's
            // output is not kept.
            EXPECT_NE(RunCliCaptured({"list", path}).Out.find(c.Listed), std::string::npos)
                << RunCliCaptured({"list", path}).Out;
            ASSERT_EQ(RunCliCaptured({"undo", journal}).Status, 0);
            // Undoing the journal must return the exact original bytes.
            EXPECT_TRUE(fixtures::ReadFile(path) == before);
        }
    }
}

// Renaming a texture to the names it has says so and writes nothing, not
// even the journal; another case of its own name is a change.
TEST(RewriteCommands, RenameToTheSameNameWritesNothing)
{
    TTempDir dir;
    const std::string path = dir.File("dict.txd"), journal = dir.File("undo");
    const TBytes before = fixtures::WriteDictionary(TwoTextures(8));
    fixtures::WriteFile(path, before);
    // Renaming "road" to "road" succeeds with status 0, but it writes neither the file nor the
    // journal.
    const testing::TCliRun same = RunCliCaptured({"rename", path, "--index", "1", "--name", "road", "--undo", journal});
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_NE(same.Out.find("nothing to do: texture 1"), std::string::npos) << same.Out;
    EXPECT_TRUE(fixtures::ReadFile(path) == before);
    EXPECT_FALSE(std::filesystem::exists(journal));
    // "Road" differs only in case and is written, so the name comparison here is case-sensitive.
    ASSERT_EQ(RunCliCaptured({"rename", path, "--index", "1", "--name", "Road"}).Status, 0);
    EXPECT_NE(RunCliCaptured({"list", path}).Out.find("1\tRoad\t"), std::string::npos);
}

// Every writing command answers with one JSON document under --json, in a
// dry run as in a write.
TEST(RewriteCommands, EveryWriterAnswersInJson)
{
    TTempDir dir;
    const std::string pic = SavePng(dir, "pic.png", Gradient(8, 8, false));
    std::filesystem::create_directory(dir.File("pics"));
    SavePng(dir, "pics/sky.png", Gradient(8, 8, false));
    // The archive pair, a.img and a.dir, gives compact something to work on.
    const std::string path = dir.File("dict.txd"), img = dir.File("a.img");
    fixtures::WriteFile(path, fixtures::WriteDictionary(TwoTextures(8)));
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"a.txd", fixtures::WriteDictionary(TwoTextures(8))}});
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(dir.File("a.dir"), archive.Dir);
    // On the write pass these commands run one after another on the same dictionary, so each one
    // sees the earlier changes. The last rename sets the name back to "road".
    const std::vector<std::vector<std::string>> commands = {
        {"replace", path, "--index", "0", "--color", pic},
        {"replace", path, "--index", "0", "--color", pic, "--resize"},
        {"add", path, "--name", "new", "--color", pic},
        {"remove", path, "--index", "1"},
        {"rename", path, "--index", "1", "--name", "street"},
        {"rename", path, "--index", "1", "--name", "road"},
        {"new", dir.File("made.txd"), "--from", dir.File("pics"), "--like", path},
        {"compact", img},
    };
    for (const bool dry : {true, false}) {
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(args[0] + (dry ? " dry" : ""));
            if (dry) args.push_back("--dry-run");
            args.push_back("--json");
            const testing::TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.Status, 0) << run.Err;
            QJsonParseError error;
            // The whole of standard output must parse as one JSON object.
            const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out), &error).object();
            ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out;
            EXPECT_EQ(doc["command"].toString().toStdString(), args[0]);
            EXPECT_EQ(doc["dry_run"].toBool(), dry);
            EXPECT_EQ(doc["file"].toString().toStdString(), args[1]);
            // After a dry run the dictionary is rewritten from the fixture, so every dry command
            // starts from the same file whatever the previous one did.
            if (dry) fixtures::WriteFile(path, fixtures::WriteDictionary(TwoTextures(8)));
        }
        if (!dry) break;
    }
}

// Undo looks into a journal without writing, and undone out of order it
// names the later change to undo first.
TEST(RewriteCommands, UndoSaysWhatItWouldRestoreAndWhatComesFirst)
{
    TTempDir dir;
    const std::string path = dir.File("dict.txd");
    const TBytes before = fixtures::WriteDictionary(TwoTextures(8));
    fixtures::WriteFile(path, before);
    // Two renames of texture 0 with separate journals. Journal 1 remembers the fixture, and
    // journal 2 remembers the file after the first rename.
    ASSERT_EQ(RunCliCaptured({"rename", path, "--index", "0", "--name", "first", "--undo", dir.File("1.undo")}).Status, 0);
    const TBytes renamed = fixtures::ReadFile(path);
    ASSERT_EQ(RunCliCaptured({"rename", path, "--index", "0", "--name", "second", "--undo", dir.File("2.undo")}).Status, 0);
    const TBytes afterBoth = fixtures::ReadFile(path);

    // Undoing the older journal while a later change stands is refused with status 1. The message
    // points to the later journal by its full undo command.
    const testing::TCliRun early = RunCliCaptured({"undo", dir.File("1.undo")});
    EXPECT_EQ(early.Status, 1);
    EXPECT_NE(early.Err.find("a later change was made to it since"), std::string::npos) << early.Err;
    EXPECT_NE(early.Err.find("undo that one first (pelmora-cli undo " + dir.File("2.undo") + ")"), std::string::npos)
        << early.Err;
    EXPECT_TRUE(fixtures::ReadFile(path) == afterBoth);

    const testing::TCliRun whole = RunCliCaptured({"undo", dir.File("2.undo"), "--dry-run"});
    EXPECT_EQ(whole.Status, 0) << whole.Err;
    // The dry run reports a whole-file restore from the current size back to the size after the
    // first rename, and writes nothing.
    EXPECT_EQ(whole.Out, "would restore " + path + " whole (" + std::to_string(renamed.size()) + " bytes, from " +
                             std::to_string(afterBoth.size()) + ")\n(dry run: nothing written)\n");
    EXPECT_TRUE(fixtures::ReadFile(path) == afterBoth);
    EXPECT_EQ(RunCliCaptured({"undo", dir.File("2.undo")}).Status, 0);
    // Undone newest first, the two journals give back the original bytes.
    EXPECT_EQ(RunCliCaptured({"undo", dir.File("1.undo")}).Status, 0);
    EXPECT_TRUE(fixtures::ReadFile(path) == before);

    // In place: the byte ranges, in order.
    const std::string pic = SavePng(dir, "pic.png", Gradient(4, 4, false));
    // A 4x4 picture replaces the 4x4 "road" without changing size, so the write is in place and
    // the journal keeps byte ranges, not the whole file.
    ASSERT_EQ(RunCliCaptured({"replace", path, "--index", "1", "--color", pic, "--undo", dir.File("3.undo")}).Status, 0);
    const testing::TCliRun ranges = RunCliCaptured({"undo", dir.File("3.undo"), "--dry-run", "--json"});
    ASSERT_EQ(ranges.Status, 0) << ranges.Err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(ranges.Out)).object();
    const QJsonObject file = doc["files"].toArray()[0].toObject();
    EXPECT_EQ(file["action"].toString().toStdString(), "restore ranges");
    ASSERT_EQ(file["ranges"].toArray().size(), 1) << ranges.Out;
    EXPECT_EQ(file["ranges"].toArray()[0].toObject()["size"].toInt(), 16);  // one DXT3 block
    // The dry run of the ranged journal has left the replacement in place.
    EXPECT_TRUE(fixtures::ReadFile(path) != before);
}

// An entry that grows moves to the end of the archive, sector-aligned, and
// its directory entry follows; one that fits stays, its tail zero-filled.
// No other entry's bytes change, and undo gives the .img (its length too)
// and the .dir back. Both archive versions.
TEST(RewriteCommands, GrownArchiveEntryMovesToTheEndAndUndoRestoresEverything)
{
    TTempDir dir;
    const std::string big = SavePng(dir, "big.png", Gradient(64, 64, false));
    const std::string small = SavePng(dir, "small.png", Gradient(4, 4, false));
    // Two dictionaries around a 3000-byte blob, so the entry that grows has neighbours on both
    // sides.
    const std::vector<fixtures::TFixtureEntry> entries = {
        {"first.txd", fixtures::WriteDictionary(TwoTextures(8))},
        {"model.dff", TBytes(3000, 0x5A)},
        {"last.txd", fixtures::WriteDictionary(TwoTextures(9))},
    };
    for (const bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "VER2" : "version 1");
        // The .dir file is written only for the version 1 archive; the VER2 archive is the .img
        // alone.
        const std::string img = dir.File(ver2 ? "v2.img" : "v1.img"), dirPath = dir.File("v1.dir");
        const fixtures::TFixtureArchive v1 = fixtures::WriteArchive(entries);
        const TBytes imgBefore = ver2 ? fixtures::WriteVer2Archive(entries) : v1.Img;
        fixtures::WriteFile(img, imgBefore);
        if (!ver2) fixtures::WriteFile(dirPath, v1.Dir);
        // The entry's offset is taken before any change, as the reference for the checks below.
        const TRewriteTarget first = OpenRewriteTarget(img, "first.txd");

        // Fits: stays where it is.
        ASSERT_EQ(RunCliCaptured({"replace", img, "--entry", "first.txd", "--index", "0", "--color", small, "--resize",
                                  "--undo", img + ".j1"}).Status, 0);
        TBytes after = fixtures::ReadFile(img);
        EXPECT_EQ(after.size(), imgBefore.size());
        // ChangeOutside returns an empty string when no byte changed outside the given range, here
        // the first sector of the entry.
        EXPECT_EQ(fixtures::ChangeOutside(imgBefore, after, std::size_t(first.Offset),
                                          std::size_t(first.Offset + kSectorSize)), "");
        EXPECT_EQ(fixtures::DictionaryFault(img, first.Offset), "");
        ASSERT_EQ(RunCliCaptured({"undo", img + ".j1"}).Status, 0);
        EXPECT_TRUE(fixtures::ReadFile(img) == imgBefore);

        // Grows: moves to the end.
        const testing::TCliRun run = RunCliCaptured({"replace", img, "--entry", "first.txd", "--index", "0", "--color",
                                                     big, "--format", "8888", "--undo", img + ".j2"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("written at the end of the archive"), std::string::npos);
        after = fixtures::ReadFile(img);
        EXPECT_EQ(after.size() % kSectorSize, 0u);
        const TRewriteTarget moved = OpenRewriteTarget(img, "first.txd");
        // The moved entry starts exactly at the old end of the file.
        EXPECT_EQ(moved.Offset, std::int64_t(imgBefore.size()));
        EXPECT_EQ(fixtures::DictionaryFault(img, moved.Offset), "");
        // The other entries' bytes, and the old place of the moved one, are as they were.
        const std::size_t header = ver2 ? kSectorSize : 0;
        EXPECT_TRUE(std::equal(imgBefore.begin() + std::ptrdiff_t(header), imgBefore.end(), after.begin() + std::ptrdiff_t(header)));
        EXPECT_NE(RunCliCaptured({"list", img, "--entry", "first.txd"}).Out.find("0\twall\t32bit\t64x64"), std::string::npos);
        EXPECT_EQ(RunCliCaptured({"list", img, "--entry", "last.txd"}).Status, 0);

        ASSERT_EQ(RunCliCaptured({"undo", img + ".j2"}).Status, 0);
        EXPECT_TRUE(fixtures::ReadFile(img) == imgBefore);
        if (!ver2) {
            // For version 1, undo also gives back the .dir with the entry's old record.
            EXPECT_TRUE(fixtures::ReadFile(dirPath) == v1.Dir);
        }

        // Compact gives the old sectors back; undo puts the holes back too.
        ASSERT_EQ(RunCliCaptured({"replace", img, "--entry", "first.txd", "--index", "0", "--color", big, "--format",
                                  "8888"}).Status, 0);
        const std::size_t grown = fixtures::ReadFile(img).size();
        ASSERT_EQ(RunCliCaptured({"compact", img, "--undo", img + ".j3"}).Status, 0);
        EXPECT_LT(fixtures::ReadFile(img).size(), grown);
        for (const char* entry : {"first.txd", "last.txd"})
            EXPECT_EQ(fixtures::DictionaryFault(img, OpenRewriteTarget(img, entry).Offset), "") << entry;
        ASSERT_EQ(RunCliCaptured({"undo", img + ".j3"}).Status, 0);
        // Undoing compact brings back the grown length, holes included.
        EXPECT_EQ(fixtures::ReadFile(img).size(), grown);
    }
}

// Kept in its format, a texture whose header says it has no alpha stays
// opaque and the report says so; asked for a format, it takes the alpha.
TEST(RewriteCommands, AnOpaqueTextureKeptInItsFormatStaysOpaque)
{
    TTempDir dir;
    const std::string alpha = SavePng(dir, "alpha.png", Gradient(16, 8, true));
    for (const std::uint32_t platform : {8u, 9u}) {
        for (const bool ownFormat : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "platform " << platform << (ownFormat ? ", own format" : ", dxt1"));
            const std::string path = dir.File("dict.txd");
            fixtures::WriteFile(path, fixtures::WriteDictionary(TwoTextures(platform)));
            // Without --format the replacement keeps wall's own format, which the header marks as
            // having no alpha.
            std::vector<std::string> args = {"replace", path, "--index", "0", "--color", alpha, "--resize"};
            if (!ownFormat) args.insert(args.end(), {"--format", "dxt1"});
            const testing::TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.Status, 0) << run.Err;
            // The alpha-ignored notice appears, on either stream, only when the texture keeps its
            // own format.
            EXPECT_EQ((run.Out + run.Err).find(kAlphaIgnored) != std::string::npos, ownFormat) << run.Out << run.Err;
            TDocument doc;
            LoadDict(doc, path);
            TRgbaImage shown;
            ASSERT_TRUE(GetTexture(doc.Dict, 0, TFormatSet::Basic, shown));
            EXPECT_EQ(doc.Dict.Textures[0].HasAlpha(), !ownFormat);
            // Pixel 0 lies on the transparent diagonal, so its alpha shows whether the picture's
            // alpha was taken.
            EXPECT_EQ(shown.Pixels[3], ownFormat ? 255 : 0) << "the first pixel lies on the transparent diagonal";
        }
    }
}

// Two entries of one name are told apart by position: an import that
// resizes a texture of the second leaves the first as it was. An entry
// whose sectors another entry shares is never rewritten.
TEST(RewriteCommands, ArchiveEntriesAreRewrittenByPositionAndNeverOverAnother)
{
    TTempDir dir;
    const TBytes first = fixtures::WriteDictionary(TwoTextures(8)), second = fixtures::WriteDictionary(TwoTextures(9));
    // Both entries carry the name "same.txd", and the first one starts at byte 0 of the .img.
    const fixtures::TFixtureArchive twins = fixtures::WriteArchive({{"same.txd", first}, {"same.txd", second}});
    const std::string img = dir.File("twins.img");
    fixtures::WriteFile(img, twins.Img);
    fixtures::WriteFile(dir.File("twins.dir"), twins.Dir);
    // The folder "same~1" is the one import matches to the second "same.txd", as the check of
    // entry 1 below bears out.
    std::filesystem::create_directories(dir.File("pics/same~1"));
    SavePng(dir, "pics/same~1/wall.png", Gradient(16, 16, false));
    const testing::TCliRun run = RunCliCaptured({"import", img, "--from", dir.File("pics"), "--resize"});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const TBytes after = fixtures::ReadFile(img);
    // The first entry's bytes, at the start of the .img, must be untouched.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), after.begin())) << "the first entry changed";
    TDocument doc;
    LoadDict(doc, img, false);
    OpenDictItem(doc, 1);
    // Entry 1's wall, 8x8 in the fixture, now reads 16 wide.
    EXPECT_EQ(doc.Dict.Textures[0].Width(), 16);
    EXPECT_EQ(fixtures::DictionaryFault(img, doc.Dict.Offset), "");

    // Entry 1 starts inside entry 0's sectors.
    const std::uint32_t sectors = std::uint32_t((first.size() + kSectorSize - 1) / kSectorSize);
    // "a.txd" claims one sector more than the first dictionary fills, and "b.txd" starts in that
    // last sector, so the two share bytes.
    TBytes shared = fixtures::DirEntry(0, sectors + 1, "a.txd");
    const TBytes overlapping = fixtures::DirEntry(sectors, 1, "b.txd");
    shared.insert(shared.end(), overlapping.begin(), overlapping.end());
    fixtures::WriteFile(dir.File("twins.dir"), shared);
    fixtures::WriteFile(img, twins.Img);
    const std::string pic = SavePng(dir, "pic.png", Gradient(4, 4, false));
    const testing::TCliRun refused =
        RunCliCaptured({"replace", img, "--entry", "a.txd", "--index", "0", "--color", pic, "--resize"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("share the bytes"), std::string::npos) << refused.Err;
    // The refused replace leaves the .img exactly as written.
    EXPECT_TRUE(fixtures::ReadFile(img) == twins.Img);
}

TEST(RewriteCommands, NewMakesADictionaryLikeItsModelFromAFolder)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.File("pics"));
    SavePng(dir, "pics/wall.png", Gradient(8, 8, false));
    SavePng(dir, "pics/glass.png", Gradient(16, 16, true));
    // A JPEG is a picture too; what is not, or a second picture of a name, is listed.
    QImage sky(4, 4, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    // The JPEG is kept as "sky"; notes.txt is not a picture and is reported as not used.
    ASSERT_TRUE(sky.save(QString::fromStdString(dir.File("pics/sky.jpg"))));
    SavePng(dir, "pics/wall.bmp", Gradient(8, 8, false));
    // Names are matched ignoring case, as the game looks textures up: a
    // second picture of "glass", and the sky's alpha picture.
    SavePng(dir, "pics/Glass.bmp", Gradient(16, 16, true));
    // Names match case-insensitively: Glass.bmp duplicates glass.png, and SKY_A.png supplies sky's
    // alpha.
    SavePng(dir, "pics/SKY_A.png", Gradient(4, 4, false));
    fixtures::WriteFile(dir.File("pics/notes.txt"), {'h', 'i'});
    const std::string model = dir.File("model.txd"), out = dir.File("out.txd");
    fixtures::WriteFile(model, fixtures::WriteDictionary(TwoTextures(9)));
    const std::string journal = dir.File("new.undo");
    const testing::TCliRun run =
        RunCliCaptured({"new", out, "--from", dir.File("pics"), "--like", model, "--mips", "--undo", journal});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(fixtures::DictionaryFault(out), "");
    // Textures are listed in name order. glass and sky carry alpha and become DXT5, while wall is
    // opaque and becomes DXT1. With --mips, 16x16 gives 5 levels, 8x8 gives 4 and 4x4 gives 3.
    EXPECT_EQ(RunCliCaptured({"list", out}).Out,
              "0\tglass\t16bit\t16x16\tDXT5\t5\n1\tsky\t16bit\t4x4\tDXT5\t3\n2\twall\t16bit\t8x8\tDXT1\t4\n");
    EXPECT_NE(run.Out.find("not used\t" + dir.File("pics/notes.txt") + "\tnot a picture"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("not used\t" + dir.File("pics/wall.bmp") + "\tanother picture of this name is used: " +
                           dir.File("pics/wall.png")),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("not used\t" + dir.File("pics/Glass.bmp") + "\tanother picture of this name is used: " +
                           dir.File("pics/glass.png")),
              std::string::npos)
        << run.Out;
    const TDictModel made = TDictModel::Read(fixtures::ReadFile(out), out);
    // The version and the platform are taken from the platform 9 model.
    EXPECT_EQ(made.Version(), 0x1803FFFFu);
    EXPECT_EQ(made.TextureHeader(0).Platform(), 9u);
    // An existing file is never overwritten.
    const TBytes before = fixtures::ReadFile(out);
    // A second new onto an existing file is refused with status 1 and leaves it as it was.
    EXPECT_EQ(RunCliCaptured({"new", out, "--from", dir.File("pics"), "--like", model}).Status, 1);
    EXPECT_TRUE(fixtures::ReadFile(out) == before);
    // Its undo removes the file it made.
    const testing::TCliRun undone = RunCliCaptured({"undo", journal});
    ASSERT_EQ(undone.Status, 0) << undone.Err;
    EXPECT_NE(undone.Out.find("removed"), std::string::npos) << undone.Out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Real files of both platforms: a texture resized, one renamed, one
// removed; every result walks and reads through the fixed-window reader.
TEST(RewriteCommands, RealSamplesOfBothPlatformsStayReadable)
{
    PELMORA_REQUIRE_SAMPLES();
    TTempDir dir;
    const std::string pic = SavePng(dir, "pic.png", Gradient(64, 32, true));
    for (const char* sample : {"d3d8/hands.txd", "d3d8/particle.txd", "d3d8/MISC.TXD", "d3d9/hud.txd"}) {
        SCOPED_TRACE(sample);
        const std::string path = dir.File("sample.txd");
        std::filesystem::remove(path);
        // The copy is removed first because copy_file, without options, fails on an existing
        // destination. Owner write is then added so the copy can be rewritten whatever the
        // sample's permissions were.
        std::filesystem::copy_file(testing::SamplePath(sample), path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        // The four commands run in sequence on the same copy, and each result must walk without a
        // fault.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"replace", path, "--index", "1", "--color", pic, "--format", "dxt5"},
              {"rename", path, "--index", "0", "--name", "renamed"},
              {"remove", path, "--index", "2"},
              {"add", path, "--name", "added", "--color", pic, "--mips"}}) {
            const testing::TCliRun run = RunCliCaptured(command);
            ASSERT_EQ(run.Status, 0) << command[0] << ": " << run.Err;
            ASSERT_EQ(fixtures::DictionaryFault(path), "") << command[0];
        }
    }
}

// The files of `dir` but the pictures, by name.
std::map<std::string, TBytes> Documents(const TTempDir& dir)
{
    // Maps compare by names and contents, so a leftover or missing file also makes two snapshots
    // differ.
    std::map<std::string, TBytes> files;
    for (const std::string& name : testing::FilesIn(dir.Path()))
        if (!name.ends_with(".png")) files[name] = fixtures::ReadFile(dir.File(name));
    return files;
}

// A folder holding `name`'s files for a command: a dictionary, a version 1
// archive (with a hole before its last entry, and a .dir), or a VER2 one,
// and pictures of 4x4 and 64x64.
void WriteDocument(const TTempDir& dir, const std::string& name)
{
    SavePng(dir, "small.png", Gradient(4, 4, false));
    SavePng(dir, "big.png", Gradient(64, 64, false));
    const std::vector<fixtures::TFixtureEntry> entries = {
        {"first.txd", fixtures::WriteDictionary(TwoTextures(8))},
        {"model.dff", TBytes(3000, 0x5A)},
        {"last.txd", fixtures::WriteDictionary(TwoTextures(9))},
    };
    // "t.txd" gets a lone dictionary, "v1.img" gets an archive with its .dir, and any other name
    // gets a VER2 archive.
    if (name == "t.txd") {
        fixtures::WriteFile(dir.File(name), fixtures::WriteDictionary(TwoTextures(8)));
    } else if (name == "v1.img") {
        fixtures::TFixtureArchive archive = fixtures::WriteArchive(entries);
        fixtures::WriteFile(dir.File("v1.img"), archive.Img);
        fixtures::WriteFile(dir.File("v1.dir"), archive.Dir);
    } else {
        fixtures::WriteFile(dir.File(name), fixtures::WriteVer2Archive(entries));
    }
}

// Every kind of change, killed at every step of its write without an undo
// journal: the next command that opens the file finds either the old
// files or the finished ones, byte for byte, and nothing beside them.
TEST(RewriteCommands, EveryKindOfChangeKilledAtEveryStepLeavesTheOldOrTheFinishedFiles)
{
    struct TCase {
        const char* Document;
        std::vector<std::string> Args;  // after the command's path; "DIR/" starts a path in the folder
    };
    // Every argument list leaves out the document path. It is inserted after the command word for
    // each fresh folder.
    const std::vector<std::pair<std::string, TCase>> cases = {
        {"replace in place", {"t.txd", {"replace", "--index", "1", "--color", "DIR/small.png"}}},
        {"replace resized", {"t.txd", {"replace", "--index", "1", "--color", "DIR/big.png", "--resize"}}},
        {"add", {"t.txd", {"add", "--name", "new", "--color", "DIR/small.png"}}},
        {"remove", {"t.txd", {"remove", "--index", "0"}}},
        {"rename", {"t.txd", {"rename", "--index", "0", "--name", "other"}}},
        {"an entry grows (version 1)",
         {"v1.img", {"replace", "--entry", "first.txd", "--index", "0", "--color", "DIR/big.png", "--format", "8888"}}},
        {"an entry grows (VER2)",
         {"v2.img", {"replace", "--entry", "first.txd", "--index", "0", "--color", "DIR/big.png", "--format", "8888"}}},
    };
    for (const auto& [name, c] : cases) {
        for (const bool compact : {false, true}) {
            // Compact applies only to archives, so the lone dictionary is not compacted.
            if (compact && c.Document == std::string("t.txd")) continue;
            SCOPED_TRACE(name + (compact ? ", then compacted" : ""));
            const auto change = [&](const TTempDir& dir) {
                std::vector<std::string> args{c.Args[0], dir.File(c.Document)};
                for (std::size_t i = 1; i < c.Args.size(); ++i)
                    args.push_back(c.Args[i].starts_with("DIR/") ? dir.File(c.Args[i].substr(4)) : c.Args[i]);
                return args;
            };
            const auto argsIn = [&](const TTempDir& dir) {
                return compact ? std::vector<std::string>{"compact", dir.File(c.Document)} : change(dir);
            };
            // Compact is tried on the archive with the entry moved to its end.
            const auto prepare = [&](const TTempDir& dir) {
                WriteDocument(dir, c.Document);
                if (compact) {
                    // For the compact variant the change runs first, so compact has the moved
                    // entry's old place as a hole.
                    ASSERT_EQ(RunCliCaptured(change(dir)).Status, 0);
                }
            };
            std::map<std::string, TBytes> finished;
            {
                // A run without interruption in a separate folder gives the finished files that
                // killed runs are compared with.
                TTempDir dir;
                prepare(dir);
                const testing::TCliRun run = RunCliCaptured(argsIn(dir));
                ASSERT_EQ(run.Status, 0) << run.Err;
                finished = Documents(dir);
            }
            bool done = false;
            // stopAt grows until a child exits normally, which means the write finished before
            // reaching that step.
            for (int stopAt = 0; !done; ++stopAt) {
                SCOPED_TRACE("killed at step " + std::to_string(stopAt));
                TTempDir dir;
                prepare(dir);
                const std::map<std::string, TBytes> before = Documents(dir);
                // The command runs in a forked child, so the kill ends only the child. The parent
                // keeps its folder and checks it.
                const pid_t child = ::fork();
                if (child == 0) {
                    int step = 0;
                    // The hook counts write steps and raises SIGKILL at step stopAt, so no cleanup
                    // code of the command runs.
                    SetWriteStepForTests([&](const char*) {
                        if (step++ == stopAt) std::raise(SIGKILL);
                    });
                    ::_exit(RunCliCaptured(argsIn(dir)).Status);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                // A normal exit must be a success, and any other end must be the SIGKILL raised by
                // the hook.
                done = WIFEXITED(status);
                ASSERT_TRUE(done ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << status;
                // The next command to open the file, list, must succeed whatever step the kill
                // hit.
                const testing::TCliRun list = RunCliCaptured({"list", dir.File(c.Document)});
                EXPECT_EQ(list.Status, 0) << list.Err;
                const std::map<std::string, TBytes> now = Documents(dir);
                // Only the full old set or the full finished set of files is allowed, with no
                // stray file beside them.
                EXPECT_TRUE(now == before || now == finished);
            }
        }
    }
}

// A version 1 archive written from raw directory records over `sectors`
// sectors of distinct bytes.
void WriteRawArchive(const TTempDir& dir, const std::vector<TBytes>& records, std::size_t sectors)
{
    TBytes directory;
    for (const TBytes& record : records) directory.insert(directory.end(), record.begin(), record.end());
    TBytes img(sectors * kSectorSize);
    // Sector s is filled with byte s+1, so the first byte of an entry tells which old sector it
    // came from.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t(i / kSectorSize + 1);
    fixtures::WriteFile(dir.File("a.img"), img);
    fixtures::WriteFile(dir.File("a.dir"), directory);
}

// compact: an archive without holes is left alone (no journal either);
// one whose entries run past its end is refused, naming them, unless
// --drop-damaged; entries that share sectors are copied once and the
// archive never grows.
TEST(RewriteCommands, CompactWritesOnlyWhatItMustAndRefusesDamage)
{
    struct TCase {
        const char* Name;
        std::vector<TBytes> Records;
        std::size_t Sectors;
        std::vector<std::string> Options;
        int Status;
        const char* Says;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> After;  // each entry's sector and count; empty: unchanged
    };
    // These layouts use 2048-byte sectors: 14336 bytes are 7 sectors and 6144 are 3. In "no
    // holes", sectors 0–1 and 2 cover the whole file. "cut.dff" claims sectors 4–6 of a 5-sector
    // file; with --drop-damaged it keeps the one sector that exists and moves to sector 1. The
    // shared pair becomes 0–1, "inner" sector 1 and "b" sector 2.
    const TCase cases[] = {
        {"no holes", {fixtures::DirEntry(0, 2, "a.dff"), fixtures::DirEntry(2, 1, "b.dff")}, 3, {}, 0,
         "nothing to compact", {}},
        {"an entry past the end", {fixtures::DirEntry(0, 1, "a.dff"), fixtures::DirEntry(4, 3, "cut.dff")}, 5, {}, 1,
         "entry 1 'cut.dff' run past the end", {}},
        {"an entry past the end, dropped", {fixtures::DirEntry(0, 1, "a.dff"), fixtures::DirEntry(4, 3, "cut.dff")}, 5,
         {"--drop-damaged"}, 0, "lay past the end of the archive: dropped", {{0, 1}, {1, 1}}},
        {"entries sharing sectors",
         {fixtures::DirEntry(3, 2, "a.dff"), fixtures::DirEntry(3, 2, "same.dff"), fixtures::DirEntry(4, 1, "inner.dff"),
          fixtures::DirEntry(6, 1, "b.dff")},
         7, {}, 0, "compacted: 14336 bytes to 6144", {{0, 2}, {0, 2}, {1, 1}, {2, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteRawArchive(dir, c.Records, c.Sectors);
        const std::map<std::string, TBytes> before = Documents(dir);
        std::vector<std::string> args{"compact", dir.File("a.img"), "--undo", dir.File("j.undo")};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const testing::TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_NE((run.Out + run.Err).find(c.Says), std::string::npos) << run.Out << run.Err;
        // Cases with no expected layout must leave both files alone, and no journal is written for
        // them either.
        if (c.After.empty()) {
            EXPECT_EQ(Documents(dir), before);
            continue;
        }
        TArchive archive;
        archive.DirFileName = dir.File("a.dir");
        ReadDirFile(archive);
        ASSERT_EQ(archive.Entries.size(), c.After.size());
        const TBytes img = fixtures::ReadFile(dir.File("a.img"));
        // Compact never makes the .img longer.
        EXPECT_LE(img.size(), before.at("a.img").size());
        for (std::size_t i = 0; i < c.After.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(archive.Entries[i].SectorOffset, c.After[i].first);
            EXPECT_EQ(archive.Entries[i].SectorCount, c.After[i].second);
            // Each entry holds the bytes it held, where the old .img had them.
            const std::uint8_t first = img[archive.Entries[i].SectorOffset * kSectorSize];
            // A record starts with its sector offset. "inner.dff" came from sector 4 and now sits
            // at sector 1, so img[2048] must be 5.
            const std::uint32_t oldSector = LoadU32(&c.Records[i][0]);
            EXPECT_EQ(first, std::uint8_t(oldSector + 1));
        }
        ASSERT_EQ(RunCliCaptured({"undo", dir.File("j.undo")}).Status, 0);
        EXPECT_TRUE(Documents(dir).at("a.img") == before.at("a.img"));
        // Undo gives back both the .img and the .dir.
        EXPECT_TRUE(Documents(dir).at("a.dir") == before.at("a.dir"));
    }
}

// A VER2 entry that starts inside the archive's directory is damage: no
// command writes into it, and compact refuses the archive.
TEST(RewriteCommands, AVer2EntryInsideTheDirectoryIsRefusedAsDamaged)
{
    TTempDir dir;
    const TBytes dict = fixtures::WriteDictionary(TwoTextures(8));
    TBytes img = fixtures::Ver2Header(70);  // the directory runs into sector 1
    // "in.txd" starts at sector 1, inside the directory sectors that 70 entries need, and its
    // count covers the dictionary rounded up to whole sectors.
    const TBytes inside = fixtures::Ver2Entry(1, std::uint16_t((dict.size() + kSectorSize - 1) / kSectorSize), 0, "in.txd");
    img.insert(img.end(), inside.begin(), inside.end());
    // The 69 padding entries all claim sector 3.
    for (int i = 1; i < 70; ++i) {
        const TBytes other = fixtures::Ver2Entry(3, 1, 0, "pad" + std::to_string(i) + ".dff");
        img.insert(img.end(), other.begin(), other.end());
    }
    img.resize(kSectorSize, 0);
    // The dictionary bytes follow the first sector, where the entry at sector 1 points.
    img.insert(img.end(), dict.begin(), dict.end());
    // The file is padded to four sectors, so the padding entries at sector 3 lie within it.
    img.resize(4 * kSectorSize, 0);
    fixtures::WriteFile(dir.File("v.img"), img);
    SavePng(dir, "small.png", Gradient(4, 4, false));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", dir.File("v.img"), "--entry", "in.txd", "--name", "x", "--color", dir.File("small.png")},
          std::vector<std::string>{"compact", dir.File("v.img")}}) {
        SCOPED_TRACE(args[0]);
        const testing::TCliRun run = RunCliCaptured(args);
        EXPECT_NE(run.Status, 0);
        EXPECT_NE(run.Err.find("inside the archive's own directory"), std::string::npos) << run.Err;
        // Both refusals leave the .img byte for byte as it was.
        EXPECT_TRUE(fixtures::ReadFile(dir.File("v.img")) == img);
    }
}

// A window that read an archive entry before another program moved it
// writes nowhere: its replace and its rewrite are refused, and the file
// keeps what the other program wrote.
TEST(RewriteCommands, AWriteFromAStaleReadIsRefused)
{
    TTempDir dir;
    WriteDocument(dir, "v1.img");
    TDocument window;
    // The window reads the first entry before the command below moves it to the end.
    LoadDict(window, dir.File("v1.img"));  // opens the first entry
    ASSERT_EQ(RunCliCaptured({"replace", dir.File("v1.img"), "--entry", "first.txd", "--index", "0", "--color",
                              dir.File("big.png"), "--format", "8888"}).Status, 0);
    const std::map<std::string, TBytes> moved = Documents(dir);
    const std::string colour = SavePng(dir, "wall.png", Gradient(8, 8, false));
    try {
        // The window's replace must fail with a user error that says the file changed since it was
        // read. Any return without a throw is a test failure.
        ReplaceTextureInPlace(window.Dict, 0, TFormatSet::All, colour, "");
        ADD_FAILURE() << "written";
    } catch (const TUserError& e) {
        EXPECT_NE(std::string(e.what()).find("has changed since it was read"), std::string::npos) << e.what();
    }
    TRewriteOptions options;
    // Expected carries where the window read the entry from. The rewrite of entry 0 is refused
    // before the empty callback could matter.
    options.Expected = window.Dict.ReadFrom;
    EXPECT_THROW(RewriteDictionary(dir.File("v1.img"), 0, [](TRewriteTarget&, TRewriteResult&) {}, options), TUserError);
    // The folder still holds exactly what the moving command wrote.
    EXPECT_EQ(Documents(dir), moved);
}

// Every writer refuses a file nobody may write, whole rewrites too.
TEST(RewriteCommands, ReadOnlyFilesAreRefusedByEveryWriter)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"t.txd", {"add", "--name", "new", "--color", "DIR/small.png"}},
        {"t.txd", {"remove", "--index", "0"}},
        {"t.txd", {"rename", "--index", "0", "--name", "other"}},
        {"t.txd", {"replace", "--index", "1", "--color", "DIR/big.png", "--resize"}},
        {"t.txd", {"replace", "--index", "1", "--color", "DIR/small.png"}},
        {"v2.img", {"compact"}},
    };
    for (const auto& [document, words] : commands) {
        SCOPED_TRACE(words[0] + " " + document);
        TTempDir dir;
        WriteDocument(dir, document);
        // Without a grown entry the VER2 archive has no hole, and compact would have nothing to
        // write.
        if (document == "v2.img") {  // with a hole to compact
            ASSERT_EQ(RunCliCaptured({"replace", dir.File(document), "--entry", "first.txd", "--index", "0", "--color",
                                      dir.File("big.png"), "--format", "8888"}).Status, 0);
        }
        ::chmod(dir.File(document).c_str(), 0444);
        const std::map<std::string, TBytes> before = Documents(dir);
        std::vector<std::string> args{words[0], dir.File(document)};
        for (std::size_t i = 1; i < words.size(); ++i)
            args.push_back(words[i].starts_with("DIR/") ? dir.File(words[i].substr(4)) : words[i]);
        const testing::TCliRun run = RunCliCaptured(args);
        EXPECT_NE(run.Status, 0);
        EXPECT_NE(run.Err.find("is read-only"), std::string::npos) << run.Err;
        // No file in the folder may change, journal and temporary files included.
        EXPECT_EQ(Documents(dir), before);
    }
}

// A moved entry goes past every sector an entry claims, also past the
// end of a cut .img, never into another entry's claim.
TEST(RewriteCommands, AMovedEntryGoesPastEveryClaimedSector)
{
    TTempDir dir;
    WriteDocument(dir, "v1.img");
    TBytes directory = fixtures::ReadFile(dir.File("v1.dir"));
    // Directory records are 32 bytes each: the third record starts at 64 with its sector offset,
    // and its count follows at 68.
    const std::uint32_t lastStart = LoadU32(&directory[64]);
    StoreU32(&directory[68], LoadU32(&directory[68]) + 10);  // the last entry claims 10 sectors the .img lacks
    fixtures::WriteFile(dir.File("v1.dir"), directory);
    ASSERT_EQ(RunCliCaptured({"replace", dir.File("v1.img"), "--entry", "first.txd", "--index", "0", "--color",
                              dir.File("big.png"), "--format", "8888"}).Status, 0);
    TArchive archive;
    archive.DirFileName = dir.File("v1.dir");
    ReadDirFile(archive);
    // The moved first entry must start at or past the end of the last entry's claim, the ten
    // sectors beyond the .img included.
    EXPECT_GE(archive.Entries[0].SectorOffset, lastStart + archive.Entries[2].SectorCount);
}

} // namespace
} // namespace pelmora
