// The modding round trip: export, edit, import with mip levels, undo.

#include "replace/unitImport.h"

#include "containers/unitDocument.h"
#include "imaging/unitMipmaps.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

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
        hud.Textures = {Chained("fence", 32, 1, 6), Chained("glow", 16, 5, 7)};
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
        const TLevelCodec& codec = *FindLevelCodec(TextureFormat(texture));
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
    dict.Textures = {Chained("wall", 8, 1, 1), Chained("sky", 8, 3, 2), fixtures::MakePalette8Texture("badge", 2, 2, TBytes(1024), TBytes(4)),
                     Chained("door", 8, 1, 3), Chained("roof", 8, 1, 4)};
    const std::string txd = dir.File("t.txd");
    fixtures::WriteFile(txd, fixtures::WriteDictionary(dict));
    std::filesystem::create_directories(dir.File("in"));
    WritePicture(dir.File("in/wall.png"), 16, [](int, int) { return 255; });  // wrong size
    WritePicture(dir.File("in/sky.tga.png"), 8, [](int, int) { return 255; });  // not a name export gives
    WritePicture(dir.File("in/badge.png"), 2, [](int, int) { return 255; });    // palettised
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
          std::string("is Uncompressed, 8bit: palettised textures cannot be replaced, as new pixels would need a "
                      "new palette"),
          std::string("more than one picture: ") + dir.File("in/door.png") + ", " + dir.File("in/door.bmp"),
          std::string("replaced\t\t4\troof\t"),
          std::string("1 replaced, 0 unchanged, 3 refused, 1 without a picture (dry run: nothing written)\n")})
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
