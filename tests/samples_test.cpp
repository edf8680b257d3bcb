// Real dictionaries and directories made by other people with other tools,
// read in place from the shared samples folder.

#include "app/unitCli.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "imaging/unitTextureReads.h"
#include "testSupport.h"

#include "replace/unitReplace.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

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

// The textures of `file` that GetTexture reports unsupported when asked
// for `set`; every other one must decode to a real picture.
int CountUnsupported(const char* file, TFormatSet set)
{
    TDocument doc;
    LoadDict(doc, SamplePath(file));
    int unsupported = 0;
    for (std::size_t i = 0; i < doc.Dict.Textures.size(); ++i) {
        TRgbaImage image;
        const bool decoded = GetTexture(doc.Dict, int(i), set, image);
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
    EXPECT_FALSE(GetTexture(doc.Dict, 0, TFormatSet::Basic, image));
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
    ASSERT_TRUE(GetTexture(doc.Dict, 0, TFormatSet::Basic, image));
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
            EXPECT_TRUE(GetTexture(doc.Dict, int(i), TFormatSet::Basic, image)) << TextureName(doc.Dict.Textures[i]);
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

// The decoded texture `index` of the dictionary at `path`, every format.
TRgbaImage DecodedSample(const std::string& path, int index, TDictionary& dict)
{
    dict = {};
    dict.FileName = path;
    ReadDict(dict);
    TRgbaImage image;
    EXPECT_TRUE(GetTexture(dict, index, TFormatSet::All, image));
    return image;
}

// Colour PSNR of `shown` against `wanted` where `wanted` shows (alpha above
// 0, or everywhere for an opaque texture), and whether alpha is exact.
struct TMatch {
    double ColourPsnr = 0;
    bool AlphaExact = false;
};

TMatch Match(const TRgbaImage& shown, const QImage& wanted, bool opaque)
{
    double error = 0, samples = 0;
    bool alphaExact = true;
    for (int y = 0; y < wanted.height(); ++y)
        for (int x = 0; x < wanted.width(); ++x) {
            const QRgb w = wanted.pixel(x, y);
            const std::uint8_t* s = &shown.Pixels[std::size_t(y * shown.Width + x) * 4];
            alphaExact = alphaExact && (opaque ? s[3] == 255 : s[3] == qAlpha(w));
            if (!opaque && qAlpha(w) == 0) continue;
            for (const auto& [got, want] : {std::pair{int(s[0]), qRed(w)}, {int(s[1]), qGreen(w)}, {int(s[2]), qBlue(w)}})
                error += double(got - want) * (got - want);
            samples += 3;
        }
    return {error == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / error), alphaExact};
}

// Every palettised shape of the real samples (8-bit and 4-bit, with and
// without alpha) takes an edited picture on import and stays in its shape:
// the same format, raster format and data size, a 4-bit palette filled to
// 16 of its 32 entries, and the picture shown exactly when it has no more
// colours than the palette (a mirrored picture has the texture's own),
// else closely. Every other texture keeps its bytes.
TEST(Samples, PalettisedShapesTakeEditedPicturesAndKeepTheirShape)
{
    PELMORA_REQUIRE_SAMPLES();
    for (const std::string file : {"d3d8/particle.txd", "d3d8/MISC.TXD", "d3d8/frontend.txd"}) {
        SCOPED_TRACE(file);
        testing::TTempDir dir;
        const std::string copy = dir.File(FileNamePart(file));
        fixtures::WriteFile(copy, fixtures::ReadFile(SamplePath(file)));
        ASSERT_EQ(testing::RunCliCaptured({"export", copy, "--as", "png", "--out", dir.File("out")}).Status, kExitOk);
        TDictionary before;
        before.FileName = copy;
        ReadDict(before);
        const fixtures::TBytes original = fixtures::ReadFile(copy);
        // The first texture of each shape, its picture mirrored.
        std::map<std::pair<TTexFormat, bool>, int> shapes;
        for (int i = 0; i < int(before.Textures.size()); ++i) {
            const TTextureInfo& t = before.Textures[std::size_t(i)];
            if (t.PaletteBytes()) shapes.emplace(std::pair{TextureFormat(t), t.HasAlpha()}, i);
        }
        std::map<int, QImage> edited;
        for (const auto& [shape, index] : shapes) {
            const std::string name = TextureName(before.Textures[std::size_t(index)]);
            const QString png = QString::fromStdString(dir.File("out/" + name + ".png"));
            edited[index] = QImage(png).mirrored(true, true).convertToFormat(QImage::Format_ARGB32);
            ASSERT_TRUE(edited[index].save(png));
        }
        const testing::TCliRun run = testing::RunCliCaptured({"import", copy, "--from", dir.File("out")});
        EXPECT_EQ(run.Status, kExitOk) << run.Out << run.Err;
        const std::string replaced = std::to_string(edited.size()) + " replaced, ";
        EXPECT_NE(run.Out.find(replaced), std::string::npos) << run.Out;

        const fixtures::TBytes after = fixtures::ReadFile(copy);
        ASSERT_EQ(after.size(), original.size());
        for (int i = 0; i < int(before.Textures.size()); ++i) {
            const TTextureInfo& was = before.Textures[std::size_t(i)];
            TDictionary dict;
            const TRgbaImage shown = DecodedSample(copy, i, dict);
            const TTextureInfo& now = dict.Textures[std::size_t(i)];
            EXPECT_EQ(now.RawHeader, was.RawHeader) << i;
            const auto data = [i, &was](const fixtures::TBytes& bytes) {
                return fixtures::TBytes(bytes.begin() + was.DataOffset, bytes.begin() + was.DataOffset + was.DataSize());
            };
            if (!edited.count(i)) {
                EXPECT_EQ(data(after), data(original)) << i;
                continue;
            }
            SCOPED_TRACE(TextureName(was));
            const bool fourBit = TextureFormat(was) == TTexFormat::Palette4;
            const fixtures::TBytes stored = data(after);
            if (fourBit) {
                EXPECT_EQ(fixtures::TBytes(stored.begin() + 64, stored.begin() + 128), fixtures::TBytes(64, 0));
                EXPECT_LT(*std::max_element(stored.begin() + 132, stored.end()), 16);
            }
            const TMatch match = Match(shown, edited[i], TextureIsOpaque(was));
            EXPECT_GT(match.ColourPsnr, 30.0);
            EXPECT_TRUE(match.AlphaExact || fourBit);
        }
        // Bytes outside the edited textures' data regions are the file's own.
        for (std::size_t at = 0; at < after.size(); ++at) {
            const bool inEdited = std::any_of(edited.begin(), edited.end(), [&](const auto& e) {
                const TTextureInfo& t = before.Textures[std::size_t(e.first)];
                return at >= std::size_t(t.DataOffset) && at < std::size_t(t.DataOffset + t.DataSize());
            });
            if (!inEdited) {
                ASSERT_EQ(after[at], original[at]) << at;
            }
        }
    }
}

// Format changes both ways on real files of both platforms: a newer-
// platform DXT1 texture into pal4 and pal8, a palettised one into DXT1, and
// a palettised one taking a picture of another size with a whole chain of
// levels, all sharing its palette and padding their rows to 4 bytes.
TEST(Samples, FormatsChangeToAndFromPalettesOnBothPlatforms)
{
    PELMORA_REQUIRE_SAMPLES();
    testing::TTempDir dir;
    QImage picture(32, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) picture.setPixel(x, y, qRgba(x * 8, y * 16, 255 - x * 4, y < 8 ? 255 : 0));
    const std::string png = dir.File("picture.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    struct {
        const char* File;
        int Index;
        const char* Format; // --format, or "" for --resize in its own
        TTexFormat Expected;
    } const cases[] = {
        {"d3d9/hud.txd", 0, "pal4", TTexFormat::Palette4},
        {"d3d9/hud.txd", 0, "pal8", TTexFormat::Palette8},
        {"d3d8/particle.txd", 0, "dxt1", TTexFormat::DXT1},
        {"d3d8/particle.txd", 1, "", TTexFormat::Palette4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.File << " as " << c.Format);
        const std::string copy = dir.File(FileNamePart(c.File));
        fixtures::WriteFile(copy, fixtures::ReadFile(SamplePath(c.File)));
        std::vector<std::string> args = {"replace", copy, "--index", std::to_string(c.Index), "--color", png};
        for (const std::string& more : *c.Format ? std::vector<std::string>{"--format", c.Format}
                                                : std::vector<std::string>{"--resize", "--mips"})
            args.push_back(more);
        const testing::TCliRun run = testing::RunCliCaptured(args);
        ASSERT_EQ(run.Status, kExitOk) << run.Err;
        ASSERT_EQ(fixtures::DictionaryFault(copy), "");
        TDictionary dict;
        const TRgbaImage shown = DecodedSample(copy, c.Index, dict);
        const TTextureInfo& t = dict.Textures[std::size_t(c.Index)];
        EXPECT_EQ(TextureFormat(t), c.Expected);
        EXPECT_EQ(t.Width(), 32);
        const TMatch match = Match(shown, picture, false);
        EXPECT_GT(match.ColourPsnr, c.Expected == TTexFormat::Palette8 ? 35.0 : 20.0);
        EXPECT_TRUE(match.AlphaExact); // two alphas, 0 and 255, as DXT1 and the palettes keep them
        if (!*c.Format) {
            std::vector<std::int32_t> sizes;
            for (const TMipLevel& level : t.SmallerLevels) sizes.push_back(level.Size);
            EXPECT_EQ(sizes, (std::vector<std::int32_t>{16 * 8, 8 * 4, 4 * 2, 4 * 1, 4 * 1})); // 2x1 and 1x1 padded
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
