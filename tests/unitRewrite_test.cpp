#include "replace/unitRewrite.h"

#include "app/unitCliFormats.h"
#include "containers/unitDictModel.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitReplace.h"
#include "testSupport.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <map>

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
    TRgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &image.Pixels[std::size_t(y * w + x) * 4];
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1)), p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = 96, p[3] = alpha && x == y ? 0 : 255;
        }
    return image;
}

std::string SavePng(const TTempDir& dir, const std::string& name, const TRgbaImage& image)
{
    const std::string path = dir.File(name);
    QImage(image.Pixels.data(), image.Width, image.Height, image.Width * 4, QImage::Format_RGBA8888).save(QString::fromStdString(path));
    return path;
}

fixtures::TFixtureDictionary TwoTextures(std::uint32_t platform)
{
    fixtures::TFixtureDictionary dict;
    dict.Version = platform == 9 ? 0x1803FFFF : 0x0C02FFFF;
    dict.Textures.push_back(fixtures::MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0x11), TBytes(8, 0x12), TBytes(8, 0x13), TBytes(8, 0x14)}));
    dict.Textures.push_back(fixtures::MakeDxtTexture("road", 4, 4, 3, {TBytes(16, 0x22)}));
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
                TDictModel model = TDictModel::Read(fixtures::WriteDictionary(TwoTextures(platform)), "two.txd");
                TTextureIdentity identity = NewTextureIdentity(model, "new", "newmask");
                ASSERT_EQ(identity.Platform, platform);
                std::vector<std::string> warnings;
                const TRgbaImage picture = Gradient(16, 8, alpha);
                model.AddTexture(BuildTextureChunk(identity, picture, row, true, "new", warnings));
                EXPECT_TRUE(warnings.empty());
                const std::string path = dir.File("out.txd");
                fixtures::WriteFile(path, model.Write());
                ASSERT_EQ(fixtures::DictionaryFault(path), "");

                TDictionary dict;
                dict.FileName = path;
                dict.Formats = TFormatSet::All;
                ReadDict(dict);
                ASSERT_EQ(dict.Textures.size(), 3u);
                const TTextureInfo& t = dict.Textures[2];
                const bool usesAlpha = alpha && row.CarriesAlpha;
                EXPECT_EQ(TextureFormat(t), row.Format);
                EXPECT_EQ(t.HasAlpha(), usesAlpha);
                EXPECT_EQ(t.Depth(), row.Depth);
                EXPECT_EQ(t.MipCount(), 5); // 16x8 down to 1x1
                EXPECT_EQ(t.RasterFormat(), (usesAlpha ? row.AlphaRasterKind : row.RasterKind) | kRasterMipmaps);
                const int flags = (usesAlpha ? kFlagAlpha : 0) | (row.Block ? kFlagCompressed : 0);
                EXPECT_EQ(t.RawHeader[THeaderOffset::Flags], platform == 9 ? flags : row.Compression);
                EXPECT_EQ(TextureName(t), "new");
                EXPECT_EQ(AlphaName(t), "newmask");
                EXPECT_EQ(t.SmallerLevels.back().Size, row.UnitBytes); // the 1x1 level: one unit
                TRgbaImage shown;
                ASSERT_TRUE(GetTexture(dict, 2, shown));
                for (std::size_t i = 0; i < shown.Pixels.size(); ++i) {
                    if (i % 4 != 3 && picture.Pixels[i | 3] != 255) continue; // no colour where transparent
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
    EXPECT_THROW(BuildTextureChunk(identity, Gradient(6, 8, false), *FindFormatRow(TTexFormat::DXT1), false, "odd", warnings),
                 TUserError);
    EXPECT_THROW(BuildTextureChunk(identity, Gradient(0, 8, false), *FindFormatRow(TTexFormat::Raw32), false, "odd", warnings),
                 TUserError);
    BuildTextureChunk(identity, Gradient(6, 8, false), *FindFormatRow(TTexFormat::Raw32), false, "odd", warnings);
    BuildTextureChunk(identity, Gradient(12, 8, false), *FindFormatRow(TTexFormat::DXT5), false, "odd", warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("6x8"), std::string::npos);
    EXPECT_THROW(NewTextureIdentity(model, std::string(32, 'n'), ""), TUserError);
}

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
        {"no texture 5", {"remove", "--index", "5"}, 1, "no texture 5"},
        {"DXT2 is no target", {"add", "--name", "x", "--color", "{pic}", "--format", "dxt2"}, 2, "--format needs"},
    };
    TTempDir dir;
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
            const std::string path = dir.File("dict.txd"), journal = dir.File("undo");
            std::filesystem::remove(journal);
            const TBytes before = fixtures::WriteDictionary(TwoTextures(platform));
            fixtures::WriteFile(path, before);
            std::vector<std::string> args = {c.Args[0], path};
            for (std::size_t i = 1; i < c.Args.size(); ++i)
                args.push_back(pictures.contains(c.Args[i]) ? pictures.at(c.Args[i]) : c.Args[i]);
            if (c.Status == 0) args.insert(args.end(), {"--undo", journal});
            const testing::TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.Status, c.Status) << run.Err;
            if (c.Status != 0) {
                EXPECT_NE(run.Err.find(c.Listed), std::string::npos) << run.Err;
                EXPECT_TRUE(fixtures::ReadFile(path) == before);
                continue;
            }
            EXPECT_EQ(fixtures::DictionaryFault(path), "");
            EXPECT_NE(RunCliCaptured({"list", path}).Out.find(c.Listed), std::string::npos)
                << RunCliCaptured({"list", path}).Out;
            ASSERT_EQ(RunCliCaptured({"undo", journal}).Status, 0);
            EXPECT_TRUE(fixtures::ReadFile(path) == before);
        }
    }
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
    const std::vector<fixtures::TFixtureEntry> entries = {
        {"first.txd", fixtures::WriteDictionary(TwoTextures(8))},
        {"model.dff", TBytes(3000, 0x5A)},
        {"last.txd", fixtures::WriteDictionary(TwoTextures(9))},
    };
    for (const bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "VER2" : "version 1");
        const std::string img = dir.File(ver2 ? "v2.img" : "v1.img"), dirPath = dir.File("v1.dir");
        const fixtures::TFixtureArchive v1 = fixtures::WriteArchive(entries);
        const TBytes imgBefore = ver2 ? fixtures::WriteVer2Archive(entries) : v1.Img;
        fixtures::WriteFile(img, imgBefore);
        if (!ver2) fixtures::WriteFile(dirPath, v1.Dir);
        const TRewriteTarget first = OpenRewriteTarget(img, "first.txd");

        // Fits: stays where it is.
        ASSERT_EQ(RunCliCaptured({"replace", img, "--entry", "first.txd", "--index", "0", "--color", small, "--resize",
                                  "--undo", img + ".j1"}).Status, 0);
        TBytes after = fixtures::ReadFile(img);
        EXPECT_EQ(after.size(), imgBefore.size());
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
            std::vector<std::string> args = {"replace", path, "--index", "0", "--color", alpha, "--resize"};
            if (!ownFormat) args.insert(args.end(), {"--format", "dxt1"});
            const testing::TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.Status, 0) << run.Err;
            EXPECT_EQ((run.Out + run.Err).find(kAlphaIgnored) != std::string::npos, ownFormat) << run.Out << run.Err;
            TDocument doc;
            LoadDict(doc, path);
            TRgbaImage shown;
            ASSERT_TRUE(GetTexture(doc.Dict, 0, shown));
            EXPECT_EQ(doc.Dict.Textures[0].HasAlpha(), !ownFormat);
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
    const fixtures::TFixtureArchive twins = fixtures::WriteArchive({{"same.txd", first}, {"same.txd", second}});
    const std::string img = dir.File("twins.img");
    fixtures::WriteFile(img, twins.Img);
    fixtures::WriteFile(dir.File("twins.dir"), twins.Dir);
    std::filesystem::create_directories(dir.File("pics/same~1"));
    SavePng(dir, "pics/same~1/wall.png", Gradient(16, 16, false));
    const testing::TCliRun run = RunCliCaptured({"import", img, "--from", dir.File("pics"), "--resize"});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const TBytes after = fixtures::ReadFile(img);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), after.begin())) << "the first entry changed";
    TDocument doc;
    LoadDict(doc, img, false);
    OpenDictItem(doc, 1);
    EXPECT_EQ(doc.Dict.Textures[0].Width(), 16);
    EXPECT_EQ(fixtures::DictionaryFault(img, doc.Dict.Offset), "");

    // Entry 1 starts inside entry 0's sectors.
    const std::uint32_t sectors = std::uint32_t((first.size() + kSectorSize - 1) / kSectorSize);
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
    EXPECT_TRUE(fixtures::ReadFile(img) == twins.Img);
}

TEST(RewriteCommands, NewMakesADictionaryLikeItsModelFromAFolder)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.File("pics"));
    SavePng(dir, "pics/wall.png", Gradient(8, 8, false));
    SavePng(dir, "pics/glass.png", Gradient(16, 16, true));
    const std::string model = dir.File("model.txd"), out = dir.File("out.txd");
    fixtures::WriteFile(model, fixtures::WriteDictionary(TwoTextures(9)));
    const std::string journal = dir.File("new.undo");
    const testing::TCliRun run =
        RunCliCaptured({"new", out, "--from", dir.File("pics"), "--like", model, "--mips", "--undo", journal});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(fixtures::DictionaryFault(out), "");
    EXPECT_EQ(RunCliCaptured({"list", out}).Out, "0\tglass\t16bit\t16x16\tDXT5\t5\n1\twall\t16bit\t8x8\tDXT1\t4\n");
    const TDictModel made = TDictModel::Read(fixtures::ReadFile(out), out);
    EXPECT_EQ(made.Version(), 0x1803FFFFu);
    EXPECT_EQ(made.TextureHeader(0).Platform(), 9u);
    // An existing file is never overwritten.
    const TBytes before = fixtures::ReadFile(out);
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
        std::filesystem::copy_file(testing::SamplePath(sample), path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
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

} // namespace
} // namespace pelmora
