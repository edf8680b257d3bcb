// The modding round trip: export, edit, import with mip levels, undo.

#include "replace/unitImport.h"

#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "imaging/unitMipmaps.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitJournal.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <thread>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::RunCliCaptured;
using testing::TCliRun;
using testing::TTempDir;

// A block texture with a full chain of smaller levels of random (always
// decodable) blocks, down to 1x1.
fixtures::TFixtureTexture Chained(const std::string& name, int side, int compression, unsigned seed)
{
    std::mt19937 random(seed);
    const int blockBytes = compression == 1 ? 8 : 16;
    std::vector<TBytes> levels;
    for (int s = side;; s /= 2) {
        TBytes level(std::size_t(std::max(1, (s + 3) / 4) * std::max(1, (s + 3) / 4) * blockBytes));
        for (auto& b : level) b = std::uint8_t(random());
        levels.push_back(level);
        if (s == 1) break;
    }
    return fixtures::MakeDxtTexture(name, side, side, compression, levels);
}

// A new picture: a diagonal ramp between two colours (what block
// compression stores well at every level), and alpha by `alpha(x, y)`.
template <typename F>
void WritePicture(const std::string& path, int side, F alpha)
{
    QImage picture(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int t = 255 * (x + y) / (2 * side);
            picture.setPixelColor(x, y, QColor(40 + t * 3 / 4, 220 - t / 2, 128, alpha(x, y)));
        }
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
}

TRgbaImage ReadPicture(const std::string& path)
{
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888);
    TRgbaImage rgba{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        rgba.Pixels.insert(rgba.Pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
    return rgba;
}

double Psnr(const TRgbaImage& a, const TRgbaImage& b, int firstChannel, int channels)
{
    double error = 0;
    for (std::size_t i = 0; i < a.Pixels.size(); i += 4)
        for (int c = firstChannel; c < firstChannel + channels; ++c) {
            const double d = double(a.Pixels[i + std::size_t(c)]) - b.Pixels[i + std::size_t(c)];
            error += d * d;
        }
    const double samples = double(a.Pixels.size() / 4 * std::size_t(channels));
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / error);
}

struct TArchiveFixture {
    TTempDir Dir;
    std::string Img = Dir.File("cars.img");

    TArchiveFixture()
    {
        fixtures::TFixtureDictionary cars, carsAgain, hud;
        cars.Textures = {Chained("body", 32, 1, 1), Chained("body", 16, 1, 2), Chained("glass", 16, 3, 3)};
        carsAgain.Textures = {Chained("glass", 16, 3, 4), Chained("wheel", 8, 1, 5)};
        fixtures::TFixtureTexture fence = Chained("fence", 32, 1, 6);
        fence.RasterFormat = 0x100;  // DXT1 with 1-bit alpha, as real files mark it
        fence.HasAlpha = 1;
        hud.Textures = {fence, Chained("glow", 16, 5, 7)};
        const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"cars.txd", fixtures::WriteDictionary(cars)},
                                                                          {"x.dff", TBytes(3000, 7)},
                                                                          {"Cars.txd", fixtures::WriteDictionary(carsAgain)},
                                                                          {"hud.txd", fixtures::WriteDictionary(hud)}});
        fixtures::WriteFile(Img, archive.Img);
        fixtures::WriteFile(Dir.File("cars.dir"), archive.Dir);
    }
};

struct TChanged {
    const char* Entry;
    int Index;
    const char* Picture;  // as export named it
};

TEST(ImportRoundTrip, EditedPicturesComeBackAtEveryLevelAndUndoRestoresAll)
{
    TArchiveFixture f;
    const TCliRun exported = RunCliCaptured({"export", f.Img, "--as", "png", "--out", f.Dir.File("ex")});
    ASSERT_EQ(exported.Status, kExitOk) << exported.Err;
    const TChanged changed[] = {
        {"cars.txd", 0, "cars/body.png"},
        {"cars.txd", 1, "cars/body~1.png"},    // a repeated name
        {"Cars.txd", 0, "Cars~2/glass.png"},   // a folder name taken in another case
        {"hud.txd", 0, "hud/fence.png"},       // a DXT1 cut-out
        {"hud.txd", 1, "hud/glow.png"},        // DXT5: every level keeps its alpha
    };
    WritePicture(f.Dir.File("ex/cars/body.png"), 32, [](int, int) { return 255; });
    WritePicture(f.Dir.File("ex/cars/body~1.png"), 16, [](int, int) { return 255; });
    WritePicture(f.Dir.File("ex/Cars~2/glass.png"), 16, [](int x, int y) { return (x * 16 + y * 3) % 256; });
    WritePicture(f.Dir.File("ex/hud/fence.png"), 32, [](int x, int y) { return (x / 4 + y / 4) % 2 ? 255 : 0; });
    WritePicture(f.Dir.File("ex/hud/glow.png"), 16, [](int x, int y) { return 255 - 8 * (x + y); });
    const TBytes before = fixtures::ReadFile(f.Img);

    const TCliRun run = RunCliCaptured(
        {"import", f.Img, "--from", f.Dir.File("ex"), "--mips", "--undo", f.Dir.File("undo"), "--json"});
    ASSERT_EQ(run.Status, kExitOk) << run.Err << run.Out;
    const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object()["textures"].toArray();
    ASSERT_EQ(items.size(), 7) << run.Out;
    int replaced = 0;
    for (const QJsonValue& item : items) {
        const QJsonObject o = item.toObject();
        if (o["result"].toString() != "replaced") {
            EXPECT_EQ(o["result"].toString(), "unchanged") << o["name"].toString().toStdString();
            continue;
        }
        ++replaced;
        EXPECT_GT(o["psnr_colour"].toDouble(), 28.0);
        EXPECT_EQ(o["levels_left"].toInt(), 0);
        EXPECT_GT(o["levels_rebuilt"].toInt(), 3);
    }
    EXPECT_EQ(replaced, 5);

    // Every level of each changed texture decodes close to the new picture
    // halved; every other byte of the archive is as it was.
    const TBytes after = fixtures::ReadFile(f.Img);
    std::vector<bool> mayChange(after.size(), false);
    TDocument doc;
    LoadDict(doc, f.Img, false);
    for (const TChanged& c : changed) {
        SCOPED_TRACE(c.Picture);
        // Entry names are matched exactly here: two differ only in case.
        const auto item = std::find_if(doc.DictItems.begin(), doc.DictItems.end(),
                                       [&](const TDictItem& i) { return i.Text == c.Entry; });
        OpenDictItem(doc, int(item - doc.DictItems.begin()));
        const TTextureInfo& texture = doc.Dict.Textures[std::size_t(c.Index)];
        const TFormatRow& codec = *FindLevelCodec(TextureFormat(texture));
        TRgbaImage expected = ReadPicture(f.Dir.File("ex/" + std::string(c.Picture)));
        std::fill_n(mayChange.begin() + texture.DataOffset, texture.DataSize(), true);
        for (std::size_t level = 0; level <= texture.SmallerLevels.size(); ++level) {
            const std::int32_t offset = level == 0 ? texture.DataOffset : texture.SmallerLevels[level - 1].Offset;
            if (level > 0) {
                expected = HalveImage(expected);
                std::fill_n(mayChange.begin() + offset, texture.SmallerLevels[level - 1].Size, true);
            }
            TRgbaImage decoded = DecodeLevel(codec, &after[std::size_t(offset)], expected.Width, expected.Height);
            if (TextureFormat(texture) != TTexFormat::DXT1) {
                EXPECT_GT(Psnr(decoded, expected, 3, 1), 30.0) << level;
            }
            if (std::string(c.Picture) == "hud/fence.png") {
                // The cut-out stays a cut-out: every pixel of every level is
                // transparent exactly where the halved picture is mostly so.
                for (std::size_t i = 3; i < decoded.Pixels.size(); i += 4) {
                    ASSERT_EQ(decoded.Pixels[i], expected.Pixels[i] >= 128 ? 255 : 0) << level << " " << i;
                    // DXT1 stores no colour for transparent pixels.
                    if (decoded.Pixels[i] == 0) std::copy_n(&expected.Pixels[i - 3], 3, &decoded.Pixels[i - 3]);
                }
            }
            EXPECT_GT(Psnr(decoded, expected, 0, 3), 28.0) << level;
        }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (!mayChange[i]) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }

    const TCliRun undo = RunCliCaptured({"undo", f.Dir.File("undo")});
    EXPECT_EQ(undo.Status, kExitOk) << undo.Err;
    EXPECT_EQ(fixtures::ReadFile(f.Img), before);
    // Said plainly when run again; the journal's name is not free for another run.
    const TCliRun again = RunCliCaptured({"undo", f.Dir.File("undo")});
    EXPECT_EQ(again.Status, kExitOk) << again.Err;
    EXPECT_NE(again.Out.find("nothing to restore in "), std::string::npos) << again.Out;
    const TCliRun taken =
        RunCliCaptured({"import", f.Img, "--from", f.Dir.File("ex"), "--undo", f.Dir.File("undo")});
    EXPECT_EQ(taken.Status, kExitFailed);
    EXPECT_NE(taken.Err.find("an undo journal of this name exists already"), std::string::npos) << taken.Err;
    EXPECT_EQ(fixtures::ReadFile(f.Img), before);
}

TEST(Import, RefusalsAreReportedAndWriteNothingForTheirTextures)
{
    TTempDir dir;
    fixtures::TFixtureDictionary dict;
    fixtures::TFixtureTexture luminance = fixtures::MakeDxtTexture("badge", 2, 2, 0, {TBytes(4)});
    luminance.Depth = 8;
    luminance.RasterFormat = 0x400;
    dict.Textures = {Chained("wall", 8, 1, 1), Chained("sky", 8, 3, 2), luminance, Chained("door", 8, 1, 3),
                     Chained("roof", 8, 1, 4)};
    const std::string txd = dir.File("t.txd");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(dict));
    std::filesystem::create_directories(dir.File("in"));
    WritePicture(dir.File("in/wall.png"), 16, [](int, int) { return 255; });  // wrong size
    WritePicture(dir.File("in/sky.tga.png"), 8, [](int, int) { return 255; });  // not a name export gives
    WritePicture(dir.File("in/badge.png"), 2, [](int, int) { return 255; });    // a format with no encoder
    WritePicture(dir.File("in/door.png"), 8, [](int, int) { return 255; });
    WritePicture(dir.File("in/door.bmp"), 8, [](int, int) { return 255; });     // two pictures for one texture
    WritePicture(dir.File("in/roof.png"), 8, [](int, int) { return 255; });    // fine
    const TBytes before = fixtures::ReadFile(txd);

    const TCliRun dry = RunCliCaptured({"import", txd, "--from", dir.File("in"), "--dry-run"});
    EXPECT_EQ(dry.Status, kExitFailed);
    EXPECT_EQ(fixtures::ReadFile(txd), before);
    for (const std::string& says :
         {std::string("refused\t\t0\twall\t") + dir.File("in/wall.png") + "\t" + dir.File("in/wall.png") +
              ": is 16x16, but texture 0 'wall' is 8x8\n",
          std::string("is Uncompressed, 8bit: textures of this format cannot be replaced"),
          std::string("more than one picture: ") + dir.File("in/door.bmp") + ", " + dir.File("in/door.png"),
          std::string("replaced\t\t4\troof\t"),
          "not used\t\t\t\t" + dir.File("in/sky.tga.png") + "\tno texture of this name\n",
          std::string("1 replaced, 0 unchanged, 3 refused, 1 without a picture, 1 not used (dry run: nothing written)\n")})
        EXPECT_NE(dry.Out.find(says), std::string::npos) << says << "\n" << dry.Out;

    const TCliRun run = RunCliCaptured({"import", txd, "--from", dir.File("in")});
    EXPECT_EQ(run.Status, kExitFailed);
    TDictionary read;
    read.FileName = txd;
    ReadDict(read);
    const TBytes after = fixtures::ReadFile(txd);
    for (int i : {0, 1, 2, 3}) {
        const TTextureInfo& t = read.Textures[std::size_t(i)];
        EXPECT_TRUE(std::equal(after.begin() + t.DataOffset, after.begin() + t.DataOffset + t.DataSize(),
                               before.begin() + t.DataOffset)) << i;
    }
    EXPECT_NE(after, before);  // roof was replaced
    EXPECT_EQ(RunCliCaptured({"import", txd, "--from", dir.File("missing")}).Status, kExitFailed);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TRgbaImage Decoded(const std::string& txd, int index)
{
    TDictionary dict;
    dict.FileName = txd;
    ReadDict(dict);
    TRgbaImage image;
    EXPECT_TRUE(GetTexture(dict, index, TFormatSet::All, image));
    return image;
}

std::string Line(const std::string& out, const std::string& start)
{
    const std::size_t at = out.find(start);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// A texture whose header says it has no alpha (DXT1 without the alpha flag
// on either platform, X8R8G8B8) stays opaque whatever alpha its picture
// has, and the report says so; DXT1 marked with 1-bit alpha takes it.
TEST(Import, OpaqueTextureIgnoresThePicturesAlphaAndSaysSo)
{
    TTempDir dir;
    const auto dxt1 = [](const char* name, bool alpha) {
        fixtures::TFixtureTexture t = fixtures::MakeDxtTexture(name, 8, 8, 1, {TBytes(32, 0x11)});
        t.RasterFormat = alpha ? 0x100 : 0x200;
        t.HasAlpha = alpha ? 1 : 0;
        return t;
    };
    fixtures::TFixtureDictionary fixture;
    fixture.Textures = {dxt1("plain", false), dxt1("cutout", true),
                        fixtures::AsD3D9(dxt1("plain9", false), fixtures::FourCC("DXT1")),
                        fixtures::AsD3D9(fixtures::MakeRaw32Texture("xrgb", 8, 8, TBytes(256, 0x80)),
                                         fixtures::kD3DX8R8G8B8)};
    const std::string txd = dir.File("t.txd");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(fixture));
    std::filesystem::create_directories(dir.File("in"));
    for (const char* name : {"plain", "cutout", "plain9", "xrgb"})
        WritePicture(dir.File("in/" + std::string(name) + ".png"), 8, [](int x, int) { return x < 4 ? 0 : 255; });

    const TCliRun run = RunCliCaptured({"import", txd, "--from", dir.File("in")});
    ASSERT_EQ(run.Status, kExitOk) << run.Err << run.Out;
    const std::string ignored = "; the picture's alpha is ignored: the texture has none";
    for (int i = 0; i < 4; ++i) {
        const bool opaque = i != 1;
        const std::string line = Line(run.Out, "replaced\t\t" + std::to_string(i) + "\t");
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty()) << run.Out;
        EXPECT_EQ(line.ends_with(ignored), opaque);
        const TRgbaImage image = Decoded(txd, i);
        for (std::size_t p = 0; p < image.Pixels.size(); p += 4)
            ASSERT_EQ(image.Pixels[p + 3], opaque || (p / 4) % 8 >= 4 ? 255 : 0) << p / 4;
    }

    // replace says it too, for the alpha bitmap it was given.
    QImage mask(8, 8, QImage::Format_RGB888);
    mask.fill(Qt::black);
    ASSERT_TRUE(mask.save(QString::fromStdString(dir.File("mask.bmp"))));
    const TCliRun replaced = RunCliCaptured(
        {"replace", txd, "--index", "0", "--color", dir.File("mask.bmp"), "--alpha", dir.File("mask.bmp")});
    EXPECT_EQ(replaced.Status, kExitOk) << replaced.Err;
    EXPECT_NE(replaced.Out.find("\nthe picture's alpha is ignored: the texture has none\n"), std::string::npos)
        << replaced.Out;
    const TRgbaImage image = Decoded(txd, 0);
    for (std::size_t p = 3; p < image.Pixels.size(); p += 4) ASSERT_EQ(image.Pixels[p], 255) << p / 4;
}

// Nothing is imported into a dictionary that could not be read to its
// end: a dictionary file is refused whole, as replace refuses it; an
// archive entry is refused alone and the other entries are imported.
TEST(Import, DamagedDictionaryIsRefusedBeforeAnythingIsWritten)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    fixture.Textures = {Chained("a", 8, 1, 1), Chained("b", 8, 1, 2), Chained("c", 8, 1, 3)};
    const TBytes whole = fixtures::WriteDictionary(fixture);
    const std::size_t cData = std::size_t(fixtures::TextureWindowOffset(fixture, 2)) + 128;
    const TBytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(cData + 10));
    fixtures::WriteFile(dir.File("cut.txd"), cut);
    std::filesystem::create_directories(dir.File("in"));
    WritePicture(dir.File("in/a.png"), 8, [](int, int) { return 255; });

    const TCliRun run = RunCliCaptured({"import", dir.File("cut.txd"), "--from", dir.File("in")});
    EXPECT_EQ(run.Status, kExitFailed);
    EXPECT_NE(run.Err.find(dir.File("cut.txd") + ": texture 2 'c' data needs"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(fixtures::ReadFile(dir.File("cut.txd")), cut);

    // The archive: good.txd, then bad.txd, cut inside its last texture.
    fixtures::TFixtureArchive archive =
        fixtures::WriteArchive({{"good.txd", fixtures::WriteDictionary(fixture)}, {"bad.txd", whole}});
    const std::size_t badStart = std::size_t(fixtures::WriteArchive({{"good.txd", whole}}).Img.size());
    archive.Img.resize(badStart + cData + 10);
    fixtures::WriteFile(dir.File("gta.img"), archive.Img);
    fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);
    for (const char* entry : {"good", "bad"}) {
        std::filesystem::create_directories(dir.File("ex/" + std::string(entry)));
        WritePicture(dir.File("ex/" + std::string(entry) + "/a.png"), 8, [](int, int) { return 255; });
    }
    const TCliRun mixed = RunCliCaptured({"import", dir.File("gta.img"), "--from", dir.File("ex")});
    EXPECT_EQ(mixed.Status, kExitFailed);
    EXPECT_NE(mixed.Err.find("texture 2 'c' data needs"), std::string::npos) << mixed.Err;
    EXPECT_NE(mixed.Err.find("(in entry 'bad.txd': nothing was imported into it)"), std::string::npos) << mixed.Err;
    EXPECT_NE(mixed.Out.find("replaced\tgood.txd\t0\ta\t"), std::string::npos) << mixed.Out;
    EXPECT_NE(mixed.Out.find("not used\t\t\t\t" + dir.File("ex/bad") + "/\tits entry 'bad.txd' could not be read\n"),
              std::string::npos)
        << mixed.Out;
    const TBytes after = fixtures::ReadFile(dir.File("gta.img"));
    EXPECT_TRUE(std::equal(after.begin() + std::ptrdiff_t(badStart), after.end(),
                           archive.Img.begin() + std::ptrdiff_t(badStart)));
    EXPECT_NE(after, archive.Img);
}

// Every format Pelmora decodes, with random data (DXT1 blocks that use
// the transparent index included), on both platforms, and two textures
// whose names differ only in case.
fixtures::TFixtureDictionary EveryFormat()
{
    std::mt19937 random(7);
    const auto bytes = [&random](std::size_t count) {
        TBytes b(count);
        for (auto& v : b) v = std::uint8_t(random());
        return b;
    };
    const auto plain = [&](const char* name, std::uint8_t depth, std::uint32_t raster, std::size_t size) {
        fixtures::TFixtureTexture t = fixtures::MakeDxtTexture(name, 8, 8, 0, {bytes(size)});
        t.Depth = depth;
        t.RasterFormat = raster;
        return t;
    };
    fixtures::TFixtureTexture opaque = fixtures::MakeDxtTexture("Wall", 8, 8, 1, {bytes(32)});
    fixtures::TFixtureTexture cutout = fixtures::MakeDxtTexture("wall", 8, 8, 1, {bytes(32)});
    cutout.RasterFormat = 0x100;
    cutout.HasAlpha = 1;
    fixtures::TFixtureTexture pal4 = fixtures::MakePalette8Texture("pal4", 8, 8, bytes(128), bytes(64));
    pal4.RasterFormat = 0x4500;
    fixtures::TFixtureDictionary fixture;
    fixture.Textures = {
        opaque, cutout,
        fixtures::MakeDxtTexture("dxt3", 8, 8, 3, {bytes(64)}),
        fixtures::MakeDxtTexture("dxt5", 8, 8, 5, {bytes(64)}),
        fixtures::MakePalette8Texture("pal8", 8, 8, bytes(1024), bytes(64)),
        pal4,
        fixtures::MakeRaw32Texture("argb", 8, 8, bytes(256)),
        plain("xrgb", 32, 0x600, 256),
        plain("565", 16, 0x200, 128), plain("1555", 16, 0x100, 128), plain("4444", 16, 0x300, 128),
        plain("555", 16, 0xA00, 128), plain("lum", 8, 0x400, 64),
        fixtures::AsD3D9(fixtures::MakeDxtTexture("dxt1nine", 8, 8, 1, {bytes(32)}), fixtures::FourCC("DXT1")),
        fixtures::AsD3D9(fixtures::MakePalette8Texture("p8nine", 8, 8, bytes(1024), bytes(64)), fixtures::kD3DP8),
    };
    return fixture;
}

// A whole export imported back without an edit writes nothing and exits
// 0, whatever the formats (palettised included) and the kind of picture;
// a palettised texture whose picture did change takes it, and nothing else
// changes: imported again, every picture is unchanged.
TEST(Import, UntouchedExportOfEveryFormatComesBackUnchanged)
{
    TTempDir dir;
    const fixtures::TFixtureDictionary fixture = EveryFormat();
    const TBytes original = fixtures::WriteDictionary(fixture);
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({{"every.txd", original}});
    fixtures::WriteFile(dir.File("gta.img"), archive.Img);
    fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);
    for (const std::string kind : {"png", "tga", "bmp"}) {
        SCOPED_TRACE(kind);
        const std::string out = dir.File(kind);
        const TCliRun exported = RunCliCaptured({"export", dir.File("gta.img"), "--as", kind, "--out", out});
        ASSERT_EQ(exported.Status, kExitOk) << exported.Err;
        const TCliRun run =
            RunCliCaptured({"import", dir.File("gta.img"), "--from", out, "--undo", dir.File(kind + ".undo")});
        EXPECT_EQ(run.Status, kExitOk) << run.Err << run.Out;
        EXPECT_NE(run.Out.find("0 replaced, " + std::to_string(fixture.Textures.size()) +
                               " unchanged, 0 refused, 0 without a picture, 0 not used\n"),
                  std::string::npos)
            << run.Out;
        EXPECT_EQ(fixtures::ReadFile(dir.File("gta.img")), archive.Img);
        EXPECT_FALSE(std::filesystem::exists(dir.File(kind + ".undo")));
    }

    QImage edited(QString::fromStdString(dir.File("png/every/pal8.png")));
    edited.setPixelColor(0, 0, edited.pixelColor(0, 0).red() > 128 ? Qt::black : Qt::white);
    ASSERT_TRUE(edited.save(QString::fromStdString(dir.File("png/every/pal8.png"))));
    const TCliRun run = RunCliCaptured({"import", dir.File("gta.img"), "--from", dir.File("png")});
    EXPECT_EQ(run.Status, kExitOk) << run.Out << run.Err;
    EXPECT_NE(Line(run.Out, "replaced\tevery.txd\t4\tpal8\t"), "") << run.Out;
    EXPECT_NE(run.Out.find("1 replaced, " + std::to_string(fixture.Textures.size() - 1) + " unchanged"),
              std::string::npos)
        << run.Out;
    TDocument doc;
    LoadDict(doc, dir.File("gta.img"));
    const TTextureInfo& pal8 = doc.Dict.Textures[4];
    const TBytes after = fixtures::ReadFile(dir.File("gta.img"));
    ASSERT_EQ(after.size(), archive.Img.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool inPal8 = i >= std::size_t(pal8.DataOffset) && i < std::size_t(pal8.DataOffset + pal8.DataSize());
        if (!inPal8) {
            ASSERT_EQ(after[i], archive.Img[i]) << i;
        }
    }
    const TCliRun again = RunCliCaptured({"import", dir.File("gta.img"), "--from", dir.File("png"), "--dry-run"});
    EXPECT_NE(again.Out.find("0 replaced, " + std::to_string(fixture.Textures.size()) + " unchanged"),
              std::string::npos)
        << again.Out;
}

// Entry folders and pictures match their names ignoring case, in every
// format the image library reads; two pictures of one name in different
// case are ambiguous; every file and folder not used is listed with why.
TEST(Import, NamesMatchIgnoringCaseAndEveryUnusedFileIsListed)
{
    TTempDir dir;
    fixtures::TFixtureDictionary love, cars;
    love.Textures = {Chained("love256", 8, 1, 1), Chained("Heart", 8, 3, 2)};
    cars.Textures = {Chained("wheel", 8, 1, 3), Chained("body", 8, 3, 4)};
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive(
        {{"LOVE.TXD", fixtures::WriteDictionary(love)}, {"cars.txd", fixtures::WriteDictionary(cars)}});
    const std::string img = dir.File("gta.img");
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);
    const std::string ex = dir.File("ex");
    ASSERT_EQ(RunCliCaptured({"export", img, "--as", "png", "--out", ex}).Status, kExitOk);
    namespace fs = std::filesystem;
    fs::rename(ex + "/LOVE", ex + "/love");
    fs::remove(ex + "/love/love256.png");
    WritePicture(ex + "/love/Love256.PNG", 8, [](int, int) { return 255; });
    fs::remove(ex + "/love/Heart.png");
    WritePicture(ex + "/love/heart.jpg", 8, [](int, int) { return 255; });
    WritePicture(ex + "/cars/WHEEL.png", 8, [](int, int) { return 255; });
    WritePicture(ex + "/cars/body_a.bmp", 8, [](int, int) { return 255; });
    fixtures::WriteFile(ex + "/cars/notes.txt", {'h', 'i'});
    fs::create_directories(ex + "/cars/extra");
    fixtures::WriteFile(ex + "/readme.txt", {'h', 'i'});
    fs::create_directories(ex + "/stray");

    const TCliRun run = RunCliCaptured({"import", img, "--from", ex, "--dry-run"});
    EXPECT_EQ(run.Status, kExitFailed);
    for (const std::string& says : {
             "replaced\tLOVE.TXD\t0\tlove256\t" + ex + "/love/Love256.PNG\t",
             "replaced\tLOVE.TXD\t1\tHeart\t" + ex + "/love/heart.jpg\t",
             "refused\tcars.txd\t0\twheel\t\tmore than one picture: " + ex + "/cars/WHEEL.png, " + ex +
                 "/cars/wheel.png; keep one\n",
             "unchanged\tcars.txd\t1\tbody\t" + ex + "/cars/body.png\t",
             "not used\t\t\t\t" + ex + "/cars/body_a.bmp\talpha picture of texture 1 'body', whose picture " + ex +
                 "/cars/body.png has an alpha channel of its own\n",
             "not used\t\t\t\t" + ex + "/cars/extra/\ta folder: the pictures of a dictionary are read from its folder itself\n",
             "not used\t\t\t\t" + ex + "/cars/notes.txt\tnot a picture: its extension is none of the picture formats import reads\n",
             "not used\t\t\t\t" + ex + "/readme.txt\tnot in an entry's folder: an archive's pictures are read from DIR/ENTRY/\n",
             "not used\t\t\t\t" + ex + "/stray/\tno dictionary entry of this name\n",
             std::string("2 replaced, 1 unchanged, 1 refused, 0 without a picture, 5 not used (dry run: nothing written)\n"),
         })
        EXPECT_NE(run.Out.find(says), std::string::npos) << says << "\n" << run.Out;

    const TCliRun json = RunCliCaptured({"import", img, "--from", ex, "--dry-run", "--json"});
    const QJsonArray unused =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object()["not_used"].toArray();
    ASSERT_EQ(unused.size(), 5) << json.Out;
    EXPECT_EQ(unused[4].toObject()["path"].toString().toStdString(), ex + "/stray/");
    EXPECT_EQ(unused[4].toObject()["reason"].toString().toStdString(), "no dictionary entry of this name");
    EXPECT_EQ(fixtures::ReadFile(img), archive.Img);
}

// Textures are planned side by side but reported in the dictionary's
// order, each once, with the progress told on the calling thread: a
// refusal, a texture without a picture and one whose alpha picture lies
// beside it keep their places, and a second plan is the same, byte for
// byte.
TEST(Import, ManyTexturesArePlannedSideBySideAndReportedInOrder)
{
    TTempDir dir;
    constexpr int kCount = 24;
    const auto name = [](int i) {
        std::string text = "t";
        text += std::to_string(i);
        return text;
    };
    fixtures::TFixtureDictionary dict;
    for (int i = 0; i < kCount; ++i) dict.Textures.push_back(Chained(name(i), 16, i % 3 == 0 ? 3 : 1, unsigned(i)));
    const std::string txd = dir.File("many.txd");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(dict));
    std::filesystem::create_directories(dir.File("in"));
    const auto without = [](int i) { return i % 5 == 4; };
    const auto wrongSize = [](int i) { return i % 7 == 6; };
    const auto withAlpha = [](int i) { return i % 4 == 1; };
    for (int i = 0; i < kCount; ++i) {
        const std::string stem = dir.File("in/" + name(i));
        if (without(i)) continue;
        if (withAlpha(i)) {
            // A picture without alpha of its own, and its alpha beside it.
            WritePicture(stem + ".jpg", 16, [](int, int) { return 255; });
            WritePicture(stem + "_a.bmp", 16, [](int, int) { return 255; });
        } else {
            WritePicture(stem + ".png", wrongSize(i) ? 8 : 16, [i](int x, int) { return (x * 16 + i) & 255; });
        }
    }
    TDocument doc;
    LoadDict(doc, txd);
    const std::thread::id caller = std::this_thread::get_id();
    int steps = 0;
    const auto plan = [&] {
        return PlanImport(doc, -1, dir.File("in"), TFormatSet::Basic, false, {}, [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++steps;
        });
    };
    const TImportPlan first = plan();
    EXPECT_EQ(steps, kCount);
    EXPECT_TRUE(first.Unused.empty());
    int expectedItem = 0, withoutPicture = 0;
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        if (without(i)) {
            ++withoutPicture;
            continue;
        }
        ASSERT_LT(std::size_t(expectedItem), first.Items.size());
        const TImportItem& item = first.Items[std::size_t(expectedItem++)];
        EXPECT_EQ(item.Index, i);
        if (wrongSize(i) && !withAlpha(i)) {
            EXPECT_EQ(item.Outcome, TImportOutcome::Refused);
            EXPECT_NE(item.Reason.find("is 8x8"), std::string::npos) << item.Reason;
            continue;
        }
        EXPECT_EQ(item.Outcome, TImportOutcome::Replaced) << item.Reason;
        EXPECT_EQ(item.AlphaPicture, withAlpha(i) ? dir.File("in/" + name(i) + "_a.bmp") : "");
    }
    EXPECT_EQ(first.Items.size(), std::size_t(expectedItem));
    EXPECT_EQ(first.WithoutPicture, withoutPicture);

    const TImportPlan second = plan();
    ASSERT_EQ(second.Items.size(), first.Items.size());
    for (std::size_t i = 0; i < first.Items.size(); ++i) {
        ASSERT_EQ(second.Items[i].Ranges.size(), first.Items[i].Ranges.size());
        for (std::size_t r = 0; r < first.Items[i].Ranges.size(); ++r)
            EXPECT_EQ(second.Items[i].Ranges[r].Bytes, first.Items[i].Ranges[r].Bytes) << i;
    }

    // One saved picture, colour or alpha, plans its own texture alone, as
    // the whole folder plans it.
    for (const auto& [picture, index] : {std::pair<std::string, int>{"t0.png", 0}, {"t1_a.bmp", 1}}) {
        SCOPED_TRACE(picture);
        TImportRewrite only;
        only.OnlyPicture = picture;
        steps = 0;
        const TImportPlan one = PlanImport(doc, -1, dir.File("in"), TFormatSet::Basic, false, only);
        ASSERT_EQ(one.Items.size(), 1u);
        EXPECT_EQ(one.Items[0].Index, index);
        EXPECT_EQ(one.Items[0].Outcome, TImportOutcome::Replaced) << one.Items[0].Reason;
        EXPECT_EQ(one.Items[0].Ranges[0].Bytes, first.Items[std::size_t(index)].Ranges[0].Bytes);
        EXPECT_EQ(one.WithoutPicture, kCount - 1);
    }
}

// An import that grows an archive entry says which moved and how much the
// .img grows, in a dry run too; --entry given the archive's export folder
// points at the entry's own.
TEST(Import, SaysWhatMovesAndWhereAnEntrysPicturesAre)
{
    TArchiveFixture f;
    const std::string ex = f.Dir.File("ex");
    ASSERT_EQ(RunCliCaptured({"export", f.Img, "--as", "png", "--out", ex}).Status, kExitOk);
    WritePicture(ex + "/hud/glow.png", 64, [](int, int) { return 200; });
    const auto before = fixtures::ReadFile(f.Img);
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "written");
        std::vector<std::string> args = {"import", f.Img, "--from", ex, "--resize"};
        if (dry) args.push_back("--dry-run");
        const TCliRun run = RunCliCaptured(args);
        ASSERT_EQ(run.Status, kExitOk) << run.Err;
        EXPECT_NE(run.Out.find("entry 'hud.txd' no longer fits its"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(f.Img + (dry ? " would grow by " : " grew by ")), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("compact gives back the sectors the 1 moved entries left"), std::string::npos);
        if (dry) {
            EXPECT_EQ(fixtures::ReadFile(f.Img), before);
        }
    }
    EXPECT_GT(fixtures::ReadFile(f.Img).size(), before.size());

    const TCliRun entry = RunCliCaptured({"import", f.Img, "--entry", "HUD.TXD", "--from", ex, "--dry-run"});
    EXPECT_NE(entry.Err.find("but its folder " + ex + "/hud does: with --entry, pictures are read from --from itself"),
              std::string::npos)
        << entry.Err;
}

// Several paths: each exported into and imported from a folder of its own;
// a path that fails is reported and the others go on.
TEST(Import, SeveralPathsEachWithItsOwnFolder)
{
    TArchiveFixture f;
    fixtures::TFixtureDictionary hud;
    hud.Textures = {Chained("radar", 8, 1, 9)};
    const std::string txd = f.Dir.File("hud.txd"), ex = f.Dir.File("ex");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(hud));
    const TCliRun exported = RunCliCaptured({"export", f.Img, txd, "--as", "png", "--out", ex});
    ASSERT_EQ(exported.Status, kExitOk) << exported.Err;
    EXPECT_TRUE(std::filesystem::exists(ex + "/cars/hud/glow.png"));
    EXPECT_TRUE(std::filesystem::exists(ex + "/hud/radar.png"));
    EXPECT_NE(exported.Out.find(txd + ":\n1 written"), std::string::npos) << exported.Out;

    WritePicture(ex + "/hud/radar.png", 8, [](int, int) { return 255; });
    const auto imgBefore = fixtures::ReadFile(f.Img);
    const TCliRun imported = RunCliCaptured({"import", f.Img, f.Dir.File("gone.txd"), txd, "--from", ex});
    EXPECT_EQ(imported.Status, kExitFailed);
    EXPECT_NE(imported.Err.find("gone.txd: cannot find the file"), std::string::npos) << imported.Err;
    EXPECT_NE(imported.Out.find("0 replaced, 7 unchanged"), std::string::npos) << imported.Out;
    EXPECT_NE(imported.Out.find("replaced\t\t0\tradar\t" + ex + "/hud/radar.png"), std::string::npos) << imported.Out;
    EXPECT_EQ(fixtures::ReadFile(f.Img), imgBefore);
    const TCliRun json = RunCliCaptured({"import", f.Img, txd, "--from", ex, "--dry-run", "--json"});
    QJsonParseError error;
    const QJsonArray documents = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out), &error).array();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.Out;
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[1].toObject()["file"].toString().toStdString(), txd);

    const TCliRun twoEntries = RunCliCaptured({"import", f.Img, txd, "--entry", "hud.txd", "--from", ex});
    EXPECT_EQ(twoEntries.Status, kExitUsage);
    EXPECT_NE(twoEntries.Err.find("--entry and --index with one PATH only"), std::string::npos) << twoEntries.Err;
}

// With --format KIND a texture already of KIND whose picture has its size
// is imported as without it: untouched, it stays byte for byte with its
// levels; edited, it is replaced in place. Only the others are rewritten,
// and the reason says what changed.
TEST(Import, ATargetFormatRewritesOnlyTexturesOfAnotherFormat)
{
    TTempDir dir;
    const auto partialChain = [](const std::string& name, unsigned seed) {
        fixtures::TFixtureTexture texture = Chained(name, 16, 1, seed);
        texture.Levels.resize(3);  // 16, 8 and 4: not a whole chain
        return texture;
    };
    fixtures::TFixtureDictionary dict;
    dict.Textures = {partialChain("keep", 1), partialChain("edit", 2), Chained("other", 16, 5, 3)};
    const std::string txd = dir.File("d.txd");
    const TBytes original = fixtures::WriteDictionary(dict);
    fixtures::WriteFile(txd, original);
    const std::string ex = dir.File("ex");
    ASSERT_EQ(RunCliCaptured({"export", txd, "--as", "png", "--out", ex}).Status, kExitOk);
    const std::string other = ex + "/other.png", otherAside = dir.File("other.png");
    std::filesystem::rename(other, otherAside);

    const TCliRun untouched = RunCliCaptured({"import", txd, "--from", ex, "--format", "dxt1"});
    EXPECT_EQ(untouched.Status, kExitOk) << untouched.Err;
    EXPECT_NE(untouched.Out.find("0 replaced, 2 unchanged, 0 refused"), std::string::npos) << untouched.Out;
    EXPECT_EQ(fixtures::ReadFile(txd), original);

    std::filesystem::rename(otherAside, other);
    WritePicture(ex + "/edit.png", 16, [](int, int) { return 255; });
    const TCliRun plain = RunCliCaptured({"import", txd, "--from", ex, "--format", "dxt1", "--dry-run"});
    EXPECT_NE(Line(plain.Out, "replaced\t\t2\tother\t").find("; rewritten: format dxt5 \u2192 dxt1, levels rebuilt"),
              std::string::npos)
        << plain.Out;
    const TCliRun json = RunCliCaptured({"import", txd, "--from", ex, "--format", "dxt1", "--json"});
    ASSERT_EQ(json.Status, kExitOk) << json.Err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object()["textures"].toArray();
    ASSERT_EQ(rows.size(), 3) << json.Out;
    struct {
        const char* Result;
        bool Rewritten;
        int Levels;
    } const expected[] = {{"unchanged", false, 3}, {"replaced", false, 3}, {"replaced", true, 5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row["result"].toString().toStdString(), expected[i].Result);
        EXPECT_EQ(row["rewritten"].toBool(), expected[i].Rewritten);
        EXPECT_EQ(row["levels"].toInt(), expected[i].Levels);
        EXPECT_EQ(row["format"].toString().toStdString(), "dxt1");
        EXPECT_EQ(row["width"].toInt(), 16);
    }
    EXPECT_EQ(RunCliCaptured({"list", txd}).Out,
              "0\tkeep\t16bit\t16x16\tDXT1\t3\n1\tedit\t16bit\t16x16\tDXT1\t3\n2\tother\t16bit\t16x16\tDXT1\t5\n");
}

// An archive's entries are planned a few ahead of the one being taken,
// on every thread, but the plan is what planning each entry alone gives,
// in the directory's order: entries of a few textures and of many, of
// small textures and of large ones (which finish late), entries without a
// folder or without textures, a file that is no dictionary, and entries
// whose folder is ambiguous (faults, in order), more entries than are
// ever in flight at once. Progress is told once per texture, and each
// dictionary once its items are all in, on the calling thread.
TEST(Import, ArchiveEntriesPlannedAheadComeOutAsEachEntryAlone)
{
    TTempDir dir;
    constexpr int kEntries = 70;
    std::vector<fixtures::TFixtureEntry> entries;
    const std::string ex = dir.File("ex");
    int textures = 0;
    std::vector<std::string> ambiguous;
    // Built by appending: GCC 12 warns wrongly about "e" + std::to_string(e).
    const auto numbered = [](const char* prefix, int number) {
        std::string text = prefix;
        text += std::to_string(number);
        return text;
    };
    for (int e = 0; e < kEntries; ++e) {
        const std::string name = numbered("e", e);
        if (e % 11 == 5) entries.push_back({name + ".dff", TBytes(100, 7)});
        const bool hasFolder = e % 7 != 3 || e % 17 == 8;
        if (hasFolder) std::filesystem::create_directories(ex + "/" + name);
        if (e % 17 == 8) {
            std::filesystem::create_directories(ex + "/" + numbered("E", e));
            ambiguous.push_back(name);
        }
        if (hasFolder && e % 10 == 4) fixtures::WriteFile(ex + "/" + name + "/stray.png", {1});
        fixtures::TFixtureDictionary dict;
        const int count = e % 13 == 0 ? 0 : 1 + e % 4;
        for (int t = 0; t < count; ++t) {
            const int side = (e + t) % 9 == 0 ? 64 : 8 << (t % 2);
            dict.Textures.push_back(Chained(numbered("t", t), side, t % 3 == 2 ? 3 : 1, unsigned(e * 8 + t)));
            if (hasFolder && t != 3)  // the fourth texture has no picture
                WritePicture(ex + "/" + name + "/" + numbered("t", t) + ".png", side,
                             [e](int x, int y) { return (x * 8 + y + e) & 255; });
        }
        entries.push_back({name + ".txd", fixtures::WriteDictionary(dict)});
        if (e % 17 != 8) textures += count;
    }
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive(entries);
    const std::string img = dir.File("gta.img");
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);

    TDocument doc;
    LoadDict(doc, img);
    const std::thread::id caller = std::this_thread::get_id();
    int steps = 0;
    // Each dictionary is told once, in order, when all its items are in.
    std::vector<std::size_t> firstItems;
    int dictionaries = 0;
    const TImportPlan whole = PlanImport(
        doc, -1, ex, TFormatSet::Basic, true, {},
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++steps;
        },
        [&](TImportPlan& plan, std::size_t first) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++dictionaries;
            if (first < plan.Items.size()) firstItems.push_back(first);
            for (std::size_t i = first; i < plan.Items.size(); ++i)
                EXPECT_EQ(plan.Items[i].EntryPosition, plan.Items[first].EntryPosition);
        });
    EXPECT_EQ(steps, textures);
    EXPECT_EQ(dictionaries, int(doc.DictItems.size() - ambiguous.size()));
    for (std::size_t i = 0; i < whole.Items.size(); ++i)
        EXPECT_EQ(std::count(firstItems.begin(), firstItems.end(), i) == 1,
                  i == 0 || whole.Items[i].EntryPosition != whole.Items[i - 1].EntryPosition)
            << i;
    ASSERT_EQ(whole.Faults.size(), ambiguous.size());
    for (std::size_t i = 0; i < ambiguous.size(); ++i)
        EXPECT_NE(whole.Faults[i].find("more than one folder for entry '" + ambiguous[i] + ".txd'"),
                  std::string::npos)
            << whole.Faults[i];

    std::vector<TImportItem> alone;
    std::vector<TUnusedFile> aloneUnused;
    for (int item = 0; item < int(doc.DictItems.size()); ++item) {
        const std::string entry = doc.Archive.Entries[std::size_t(doc.DictItems[std::size_t(item)].EntryIndex)].Name();
        const std::string folder = ex + "/" + entry.substr(0, entry.size() - 4);
        if (!std::filesystem::exists(folder) ||
            std::find(ambiguous.begin(), ambiguous.end(), entry.substr(0, entry.size() - 4)) != ambiguous.end())
            continue;
        TImportPlan one = PlanImport(doc, item, folder, TFormatSet::Basic, true);
        for (TImportItem& i : one.Items) alone.push_back(std::move(i));
        for (TUnusedFile& u : one.Unused) aloneUnused.push_back(std::move(u));
    }
    ASSERT_EQ(whole.Items.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(alone[i].Entry + " " + std::to_string(alone[i].Index));
        EXPECT_EQ(whole.Items[i].EntryPosition, alone[i].EntryPosition);
        EXPECT_EQ(whole.Items[i].Index, alone[i].Index);
        EXPECT_EQ(whole.Items[i].Outcome, alone[i].Outcome) << whole.Items[i].Reason;
        ASSERT_EQ(whole.Items[i].Ranges.size(), alone[i].Ranges.size());
        for (std::size_t r = 0; r < alone[i].Ranges.size(); ++r) {
            EXPECT_EQ(whole.Items[i].Ranges[r].Offset, alone[i].Ranges[r].Offset);
            EXPECT_EQ(whole.Items[i].Ranges[r].Bytes, alone[i].Ranges[r].Bytes);
        }
    }
    // Each entry's unused files in the directory's order, then the
    // archive folder's own (the ambiguous folders).
    ASSERT_GE(whole.Unused.size(), aloneUnused.size());
    for (std::size_t i = 0; i < aloneUnused.size(); ++i) EXPECT_EQ(whole.Unused[i].Path, aloneUnused[i].Path);
    EXPECT_EQ(whole.Unused.size() - aloneUnused.size(), 2 * ambiguous.size());
}

// The archive of TArchiveFixture and a dictionary file beside it, with
// pictures that leave an entry in place with new ranges (cars), make one
// smaller, rewritten in its own sectors (Cars), make one grow and move to
// the end (hud), and rewrite the dictionary file whole, another texture's
// new bytes in it.
struct TStagedImportFixture : TArchiveFixture {
    std::string Txd = Dir.File("alone.txd");
    std::string From = Dir.File("ex");
    std::string TxdFrom = Dir.File("alone");

    TStagedImportFixture()
    {
        fixtures::TFixtureDictionary alone;
        alone.Textures = {Chained("sky", 16, 1, 8), Chained("sea", 16, 3, 9)};
        fixtures::WriteFile(Txd, fixtures::WriteDictionary(alone));
        for (const char* folder : {"/cars", "/Cars~2", "/hud"}) std::filesystem::create_directories(From + folder);
        std::filesystem::create_directories(TxdFrom);
        const auto opaque = [](int, int) { return 255; };
        WritePicture(From + "/cars/body.png", 32, opaque);
        WritePicture(From + "/Cars~2/glass.png", 8, opaque);
        WritePicture(From + "/hud/fence.png", 64, opaque);
        WritePicture(TxdFrom + "/sky.png", 32, opaque);
        WritePicture(TxdFrom + "/sea.png", 16, opaque);
    }

    // Every file of the folder but the pictures' folders, with its bytes.
    std::map<std::string, TBytes> Files() const
    {
        std::map<std::string, TBytes> files;
        for (const std::string& name : testing::FilesIn(Dir.Path()))
            if (std::filesystem::is_regular_file(Dir.File(name))) files[name] = fixtures::ReadFile(Dir.File(name));
        return files;
    }
};

// `target`'s import planned (staged, or held in memory without `stage`),
// under its lock.
TImportPlan PlanFor(const std::string& target, const std::string& from, const TDictionaryPlanned& stage)
{
    TDocument doc;
    LoadDict(doc, target, /*openFirstEntry=*/false);
    TImportRewrite rewrite;
    rewrite.Resize = true;
    return PlanImport(doc, -1, from, TFormatSet::Basic, /*rebuildMips=*/true, rewrite, {}, stage);
}

void ImportInto(const std::string& target, const std::string& from, const TDictionaryPlanned& stage)
{
    const TWriteLock lock(TWriteLock::DocumentFiles(target));
    ApplyImport(PlanFor(target, from, stage), "", lock);
}

// Staged, an import writes byte for byte what the plan held in memory
// writes, into an archive and into a dictionary file, while the plan keeps
// none of the new bytes; a dry run's sizes alone say the same of what moves
// and grows. Nothing is left beside the files, after a write or a dry run.
TEST(ImportStaging, WritesWhatTheInMemoryPlanWritesAndLeavesNothing)
{
    TStagedImportFixture inMemory, staged;
    const std::map<std::string, TBytes> before = staged.Files();

    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "written");
        const TImportPlan held = PlanFor(inMemory.Img, inMemory.From, {});
        const TImportPlan plan = PlanFor(staged.Img, staged.From, StageNewBytes(/*sizesOnly=*/dry));
        ASSERT_EQ(plan.Rewritten.size(), 2u);
        for (const TEntryWrite& entry : plan.Rewritten) {
            EXPECT_TRUE(entry.Dictionary.empty());
            EXPECT_EQ(bool(entry.Staged.Source), !dry);
        }
        for (const TImportItem& item : plan.Items)
            for (const TWriteRange& range : item.Ranges) EXPECT_TRUE(range.Bytes.empty());
        const TImportWrites heldWrites = PlanImportWrites(held, false), writes = PlanImportWrites(plan, false);
        EXPECT_EQ(writes.Notes, heldWrites.Notes);
        ASSERT_EQ(writes.Notes.size(), 1u);
        EXPECT_NE(writes.Notes[0].find("'hud.txd'"), std::string::npos);
        EXPECT_EQ(writes.Growth, heldWrites.Growth);
        EXPECT_EQ(staged.Files(), before);
    }
    ImportInto(inMemory.Img, inMemory.From, {});
    ImportInto(inMemory.Txd, inMemory.TxdFrom, {});
    ImportInto(staged.Img, staged.From, StageNewBytes());
    ImportInto(staged.Txd, staged.TxdFrom, StageNewBytes());
    const std::map<std::string, TBytes> written = staged.Files();
    EXPECT_TRUE(written == inMemory.Files());
    EXPECT_NE(written.at("cars.img"), before.at("cars.img"));
    EXPECT_NE(written.at("cars.dir"), before.at("cars.dir"));
    EXPECT_NE(written.at("alone.txd"), before.at("alone.txd"));
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : written) EXPECT_TRUE(names.count(name)) << name;
}

// A staged import killed at any step of its write, or failing at any step
// (a full disk, a fault of the device), leaves the archive as it was once
// the next open has rolled it back, or as the finished import leaves it,
// and nothing of its staging beside it.
TEST(ImportStaging, AKilledOrFailingStagedWriteIsRolledBack)
{
    std::map<std::string, TBytes> before, finished;
    {
        TStagedImportFixture f;
        before = f.Files();
        ImportInto(f.Img, f.From, StageNewBytes());
        finished = f.Files();
    }
    ASSERT_NE(before, finished);
    for (const bool kill : {true, false}) {
        bool done = false;
        for (int stopAt = 0; !done; ++stopAt) {
            SCOPED_TRACE((kill ? "killed at step " : "failed at step ") + std::to_string(stopAt));
            TStagedImportFixture f;
            if (kill) {
                done = testing::RunKilledAt(stopAt, [&](const std::function<void(const char*)>& step) {
                    SetWriteStepForTests(step);
                    ImportInto(f.Img, f.From, StageNewBytes());
                });
                RecoverUnfinishedWrite(f.Img);
            } else {
                int step = 0;
                SetWriteStepForTests([&](const char* name) {
                    if (std::string_view(name) != "commit" && step++ == stopAt)
                        throw TPelmoraError(f.Img, "cannot write: No space left on device");
                });
                try {
                    ImportInto(f.Img, f.From, StageNewBytes());
                    done = true;
                } catch (const TPelmoraError&) {
                }
                SetWriteStepForTests({});
            }
            const std::map<std::string, TBytes> now = f.Files();
            EXPECT_TRUE(now == before || now == finished);
            EXPECT_TRUE(kill || done || now == before);
        }
    }
}

} // namespace
} // namespace pelmora
