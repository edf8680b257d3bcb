// Real dictionaries and directories made by other people with other tools,
// read in place from the shared samples folder.

#include "app/unitCli.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "imaging/unitTextureReads.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

namespace pelmora {
namespace {

using testing::SamplePath;

struct TSample {
    const char* File;
    int Count;
    const char* First;
    const char* Last;
    int Unsupported;    // textures GetTexture reports as unsupported with the basic formats
    int UnsupportedAll; // ... and with every format
};

const TSample kSamples[] = {
    {"d3d8/LOADSC1.TXD", 1, "loadsc1", "loadsc1", 0, 0},
    {"d3d8/SPLASH1.TXD", 1, "splash1", "splash1", 0, 0},
    {"d3d8/hands.txd", 5, "Hand_white_male", "Hand_white_male_withGlove", 0, 0},
    {"d3d8/gloss.txd", 15, "CarReflectionMask", "Tar_mix256HV_gloss", 0, 0},
    {"d3d8/menu.txd", 6, "fe_controller", "fe_arrows4", 0, 0},
    {"d3d8/MISC.TXD", 19, "wheel_lightvan64", "fingers_all", 0, 0},
    {"d3d8/pad.txd", 4, "sixaxis1", "sixaxis4", 4, 0},
    {"d3d8/frontend.txd", 30, "fe_arrows4", "fe2_mainpanel_ul", 0, 0},
    {"d3d8/particle.txd", 101, "zonewhite64", "cardebris_01", 2, 0}, // two 16-bit textures
    // Platform 9: the format field names DXT1/DXT3, A8R8G8B8 or DXT5.
    {"d3d9/hud.txd", 69, "skipicon", "radardisc", 0, 0},
    {"d3d9/bars.txd", 2, "bar_outline", "bar_inside", 2, 0},
    {"d3d9/numbers.txd", 1, "hudnumbers", "hudnumbers", 1, 0}, // DXT5; a device id of 2 after a 16-bit count
};

std::vector<std::string> CliLines(const std::vector<std::string>& args, int& status)
{
    const testing::TCliRun run = testing::RunCliCaptured(args);
    status = run.Status;
    std::vector<std::string> lines;
    std::istringstream in(run.Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Samples, EveryTextureOfEveryDictionaryIsListedInOrder)
{
    PELMORA_REQUIRE_SAMPLES();
    const std::regex line("([0-9]+)\\t([A-Za-z0-9_]+)\\t(8bit|16bit|32bit|\\?\\?\\?)\\t[0-9]+x[0-9]+\\t(Uncompressed|DXT[1-5])\\t[0-9]+");
    for (const TSample& s : kSamples) {
        SCOPED_TRACE(s.File);
        int status = -1;
        const auto lines = CliLines({"list", SamplePath(s.File)}, status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(lines.size(), std::size_t(s.Count));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
            EXPECT_EQ(m[1], std::to_string(i));
        }
        EXPECT_EQ(lines.front().substr(2, std::string(s.First).size() + 1), std::string(s.First) + "\t");
        EXPECT_NE(lines.back().find(std::string("\t") + s.Last + "\t"), std::string::npos) << lines.back();
    }
}

// The textures of `file` that GetTexture reports unsupported when the
// dictionary takes `set`; every other one must decode to a real picture.
int CountUnsupported(const char* file, TFormatSet set)
{
    TDocument doc;
    doc.Dict.Formats = set;
    LoadDict(doc, SamplePath(file));
    int unsupported = 0;
    for (std::size_t i = 0; i < doc.Dict.Textures.size(); ++i) {
        TRgbaImage image;
        const bool decoded = GetTexture(doc.Dict, int(i), image);
        unsupported += !decoded;
        if (!decoded) continue;
        const TTextureInfo& t = doc.Dict.Textures[i];
        EXPECT_EQ(image.Pixels.size(), std::size_t(t.Width()) * t.Height() * 4);
        // A real picture is not all zero: a misplaced data region would be.
        bool anyNonZero = false;
        for (std::uint8_t byte : image.Pixels) anyNonZero |= byte != 0;
        EXPECT_TRUE(anyNonZero) << TextureName(t);
    }
    return unsupported;
}

TEST(Samples, EveryTextureDecodesOrIsReportedUnsupported)
{
    PELMORA_REQUIRE_SAMPLES();
    for (const TSample& s : kSamples) {
        SCOPED_TRACE(s.File);
        EXPECT_EQ(CountUnsupported(s.File, TFormatSet::Basic), s.Unsupported);
        EXPECT_EQ(CountUnsupported(s.File, TFormatSet::All), s.UnsupportedAll) << "every format";
    }
}

TEST(Samples, ForeignPlatformIsListedButNeverDecoded)
{
    PELMORA_REQUIRE_SAMPLES();
    TDocument doc;
    LoadDict(doc, SamplePath("other/radar00.txd"));
    ASSERT_EQ(doc.Dict.Textures.size(), 1u);
    TRgbaImage image;
    EXPECT_FALSE(GetTexture(doc.Dict, 0, image));
    EXPECT_EQ(CompressionName(doc.Dict.Textures[0]), "Unknown");
}

TEST(Samples, NewerPlatformNamesItsFormats)
{
    PELMORA_REQUIRE_SAMPLES();
    TDocument doc;
    LoadDict(doc, SamplePath("d3d9/hud.txd"));
    std::map<std::string, int> names;
    for (const TTextureInfo& t : doc.Dict.Textures) ++names[CompressionName(t)];
    EXPECT_EQ(names, (std::map<std::string, int>{{"DXT1", 58}, {"DXT3", 10}, {"Uncompressed", 1}}));
    const TTextureInfo& skip = doc.Dict.Textures[0];
    EXPECT_NE(InfoText(skip).find("\nAlpha?: True\n"), std::string::npos);
    EXPECT_NE(InfoText(skip).find("\nCompression: DXT3\n"), std::string::npos);
    EXPECT_EQ(TextureFormat(doc.Dict.Textures[25]), TTexFormat::Raw32); // radar_pizza, A8R8G8B8

    LoadDict(doc, SamplePath("d3d9/bars.txd"));
    for (const TTextureInfo& t : doc.Dict.Textures) EXPECT_EQ(CompressionName(t), "DXT5");
}

// 32-bit data is stored B, G, R, A: the game-pad picture's circle button is
// red and its cross blue.
TEST(Samples, ThirtyTwoBitTexturesKeepRedAndBlueApart)
{
    PELMORA_REQUIRE_SAMPLES();
    TDocument doc;
    LoadDict(doc, SamplePath("d3d8/menu.txd"));
    TRgbaImage image;
    ASSERT_TRUE(GetTexture(doc.Dict, 0, image));
    const auto pixel = [&image](int x, int y) { return image.Pixels.data() + (std::size_t(y) * image.Width + x) * 4; };
    const std::uint8_t* circle = pixel(212, 105);
    const std::uint8_t* cross = pixel(200, 120);
    EXPECT_GT(circle[0], 2 * circle[2]) << "circle R " << int(circle[0]) << " B " << int(circle[2]);
    EXPECT_GT(cross[2], 2 * cross[0]) << "cross R " << int(cross[0]) << " B " << int(cross[2]);
}

TEST(Samples, CutDictionaryListsInfosAndExportsWhatWasReadThenFails)
{
    PELMORA_REQUIRE_SAMPLES();
    // The first 30,000 bytes of hands.txd: three windows read, the fault in
    // the third texture's mip levels.
    testing::TTempDir dir;
    const fixtures::TBytes whole = fixtures::ReadFile(SamplePath("d3d8/hands.txd"));
    const std::string cut = dir.File("hands.txd");
    fixtures::WriteFile(cut, fixtures::TBytes(whole.begin(), whole.begin() + 30000));
    const std::string fault = "pelmora-cli: " + cut + ": texture 2 'Hand_Colored_female' mip level 2 needs";

    const testing::TCliRun list = testing::RunCliCaptured({"list", cut});
    EXPECT_EQ(list.Status, kExitFailed);
    EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 3) << list.Out;
    EXPECT_EQ(list.Err.rfind(fault, 0), 0u) << list.Err;

    const testing::TCliRun info = testing::RunCliCaptured({"info", cut, "--index", "2"});
    EXPECT_EQ(info.Status, kExitFailed);
    EXPECT_EQ(info.Out.rfind("Name: Hand_Colored_female\n", 0), 0u) << info.Out;
    EXPECT_EQ(info.Err.rfind(fault, 0), 0u) << info.Err;

    const testing::TCliRun exported = testing::RunCliCaptured({"export", cut, "--as", "png", "--out", dir.File("out")});
    EXPECT_EQ(exported.Status, kExitFailed);
    EXPECT_EQ(exported.Out, "3 written, 0 kept, 0 unsupported\n");
    EXPECT_EQ(testing::FilesIn(dir.File("out")),
              (std::set<std::string>{"Hand_white_male.png", "Hand_Colored_male.png", "Hand_Colored_female.png"}));
    EXPECT_EQ(exported.Err.rfind(fault, 0), 0u) << exported.Err;
}

// The 16-bit textures of particle.txd (A1R5G5B5) as the command line
// exports them to TGA, against a decode written out here: each 5-bit
// channel widened by repeating its top bits, alpha from the top bit.
TEST(Samples, SixteenBitTexturesExportAsTheirWordsSay)
{
    PELMORA_REQUIRE_SAMPLES();
    TDocument doc;
    LoadDict(doc, SamplePath("d3d8/particle.txd"));
    testing::TTempDir out;
    int checked = 0;
    for (std::size_t i = 0; i < doc.Dict.Textures.size(); ++i) {
        const TTextureInfo& t = doc.Dict.Textures[i];
        if (t.Depth() != 16) continue;
        SCOPED_TRACE(TextureName(t));
        ASSERT_EQ(TextureFormat(t), TTexFormat::Argb1555);
        const testing::TCliRun run = testing::RunCliCaptured(
            {"export", SamplePath("d3d8/particle.txd"), "--index", std::to_string(i), "--as", "tga", "--out", out.Path()});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const fixtures::TBytes tga = fixtures::ReadFile(out.File(TextureName(t) + ".tga"));
        const std::vector<std::uint8_t> words = ReadTextureData(doc.Dict, int(i));
        const std::size_t pixels = std::size_t(t.Width()) * t.Height();
        ASSERT_EQ(tga.size(), 18 + pixels * 4);
        const auto widen5 = [](unsigned v) { return std::uint8_t(v << 3 | v >> 2); };
        for (std::size_t p = 0; p < pixels; ++p) {
            const unsigned w = words[2 * p] | words[2 * p + 1] << 8;
            const std::uint8_t* bgra = tga.data() + 18 + 4 * p;
            ASSERT_EQ(bgra[2], widen5(w >> 10 & 31)) << "pixel " << p;
            ASSERT_EQ(bgra[1], widen5(w >> 5 & 31)) << "pixel " << p;
            ASSERT_EQ(bgra[0], widen5(w & 31)) << "pixel " << p;
            ASSERT_EQ(bgra[3], (w & 0x8000) ? 255 : 0) << "pixel " << p;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

// The DXT5 dictionary exports whole from the command line, which decodes
// every format unless --spec-formats restricts it to the basic four.
TEST(Samples, Dxt5DictionaryExportsUnlessRestricted)
{
    PELMORA_REQUIRE_SAMPLES();
    testing::TTempDir out;
    testing::TCliRun run =
        testing::RunCliCaptured({"export", SamplePath("d3d8/pad.txd"), "--as", "png", "--out", out.Path()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(testing::FilesIn(out.Path()),
              (std::set<std::string>{"sixaxis1.png", "sixaxis2.png", "sixaxis3.png", "sixaxis4.png"}));

    testing::TTempDir restricted;
    run = testing::RunCliCaptured(
        {"export", SamplePath("d3d8/pad.txd"), "--as", "png", "--out", restricted.Path(), "--spec-formats"});
    EXPECT_TRUE(testing::FilesIn(restricted.Path()).empty());
    EXPECT_NE(run.Err.find("sixaxis1: Error! Unsupported texture format."), std::string::npos) << run.Err;
}

TEST(Samples, LargeDirectoryListsItsDictionaryEntriesWithoutItsImg)
{
    PELMORA_REQUIRE_SAMPLES();
    int status = -1;
    const auto lines = CliLines({"list", SamplePath("archives/large.img")}, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 723u);
    int upper = 0;
    for (const std::string& line : lines) upper += line.find(".TXD\t") != std::string::npos;
    EXPECT_EQ(upper, 300);
}

TEST(Samples, Ver2ArchiveListsAndExportsEveryDictionary)
{
    PELMORA_REQUIRE_SAMPLES();
    int status = -1;
    const auto lines = CliLines({"list", SamplePath("archives/v2.img")}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"1\tcsbmyap.txd\t98304", "3\tcsbfori.txd\t342016",
                                               "5\tcsbfyri.txd\t663552"}));

    TDocument doc;
    LoadDict(doc, SamplePath("archives/v2.img"));
    EXPECT_EQ(doc.Archive.Count, 6);
    int textures = 0;
    for (int item = 0; item < 3; ++item) {
        OpenDictItem(doc, item);
        ASSERT_FALSE(doc.Dict.Textures.empty());
        for (std::size_t i = 0; i < doc.Dict.Textures.size(); ++i, ++textures) {
            TRgbaImage image;
            EXPECT_TRUE(GetTexture(doc.Dict, int(i), image)) << TextureName(doc.Dict.Textures[i]);
        }
    }

    testing::TTempDir out;
    const testing::TCliRun run =
        testing::RunCliCaptured({"export", SamplePath("archives/v2.img"), "--as", "png", "--out", out.Path()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(testing::FilesIn(out.Path()).size(), std::size_t(textures));

    const auto found = CliLines({"find", "RAPTOR", SamplePath("archives/v2.img")}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(found.size(), 3u);
}

// A whole export imported back without an edit finds every picture
// unchanged and writes nothing, on every sample: exported from the sample
// in place, imported into a copy. BMP pictures carry no alpha, so the
// texture's own alpha (and a mask name that is the texture's name) is met.
TEST(Samples, UntouchedExportImportsBackUnchanged)
{
    PELMORA_REQUIRE_SAMPLES();
    std::vector<std::string> files = {"archives/v2.img"};
    for (const TSample& sample : kSamples) files.emplace_back(sample.File);
    for (const std::string& file : files) {
        for (const std::string kind : {"png", "bmp"}) {
            SCOPED_TRACE(file + " as " + kind);
            testing::TTempDir dir;
            const std::string copy = dir.File(FileNamePart(file));
            const fixtures::TBytes original = fixtures::ReadFile(SamplePath(file));
            fixtures::WriteFile(copy, original);
            const testing::TCliRun exported =
                testing::RunCliCaptured({"export", SamplePath(file), "--as", kind, "--out", dir.File("out")});
            ASSERT_EQ(exported.Status, kExitOk) << exported.Err;
            const testing::TCliRun run = testing::RunCliCaptured({"import", copy, "--from", dir.File("out")});
            EXPECT_EQ(run.Status, kExitOk) << run.Err;
            EXPECT_TRUE(std::regex_search(run.Out, std::regex("\n0 replaced, [0-9]+ unchanged, 0 refused, 0 without "
                                                              "a picture, 0 not used\n$")))
                << run.Out;
            EXPECT_EQ(fixtures::ReadFile(copy), original);
        }
    }
}

TEST(Samples, SmallDirectoryHasNoDictionaryEntries)
{
    PELMORA_REQUIRE_SAMPLES();
    TDocument doc;
    LoadDict(doc, SamplePath("archives/small.img"));
    ASSERT_EQ(doc.Archive.Count, 3);
    EXPECT_TRUE(doc.DictItems.empty());
    EXPECT_EQ(doc.Archive.Entries[0].Name(), "VIRGO.DFF");              // 0xFF padding after the NUL
    EXPECT_EQ(doc.Archive.Entries[2].Name(), "abcdefghijklmnopqrstuvwx"); // 24 bytes, no NUL
}

} // namespace
} // namespace pelmora
