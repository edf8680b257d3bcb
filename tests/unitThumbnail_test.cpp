// Thumbnails: how a texture is fitted into its box and drawn over the
// checkerboard, which textures a file's thumbnail shows, and the
// pelmora-thumbnailer program as the desktop runs it.

#include "containers/unitError.h"
#include "imaging/unitThumbnail.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::SamplePath;
using testing::TTempDir;

TEST(FittedSize, ShrinksToTheBoxOrGrowsByWholeFactors)
{
    struct TCase {
        int Width, Height, Box;
        QSize Expected;
    };
    const TCase cases[] = {
        {4, 4, 128, {128, 128}},   // grows 32 times
        {3, 5, 128, {75, 125}},    // the longer side decides the factor
        {100, 60, 128, {100, 60}}, // no whole factor fits: as it is
        {128, 128, 128, {128, 128}},
        {512, 256, 128, {128, 64}},
        {256, 512, 100, {50, 100}},
        {1000, 1, 128, {128, 1}}, // never thinner than a pixel
        {0, 4, 128, {}},
        {4, 4, 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " in " + std::to_string(c.Box));
        EXPECT_EQ(FittedSize(c.Width, c.Height, c.Box), c.Expected);
    }
}

TRgbaImage Pixels(int width, int height, std::vector<std::uint8_t> rgba)
{
    return TRgbaImage{width, height, std::move(rgba)};
}

TEST(ThumbnailPicture, GrownPixelsStaySharpAndTransparentOnesShowTheCheckerboard)
{
    // An opaque red pixel beside a fully transparent green one.
    const QImage picture = ThumbnailPicture(Pixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 0}), 64);
    ASSERT_EQ(picture.size(), QSize(64, 32));
    EXPECT_FALSE(picture.hasAlphaChannel());
    for (const QPoint at : {QPoint(0, 0), QPoint(31, 31), QPoint(15, 20)}) EXPECT_EQ(picture.pixel(at), qRgb(255, 0, 0));
    // The right half is the checkerboard (squares of 4 pixels): both of its
    // greys, no green.
    const QRgb first = picture.pixel(32, 0), beside = picture.pixel(36, 0);
    EXPECT_NE(first, beside);
    for (const QRgb grey : {first, beside}) {
        EXPECT_EQ(qRed(grey), qGreen(grey));
        EXPECT_EQ(qGreen(grey), qBlue(grey));
    }
    EXPECT_EQ(picture.pixel(32, 4), beside);
    EXPECT_EQ(picture.pixel(36, 4), first);
}

TEST(ThumbnailPicture, ShrinkingWeighsColourByAlpha)
{
    // A 4x2 picture shrunk into a 2-pixel box: the left pixel of the result
    // comes from opaque red and transparent green, whose colour must lend
    // nothing; the right one from opaque blue alone.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (const std::array<std::uint8_t, 4> pixel : {std::array<std::uint8_t, 4>{255, 0, 0, 255},
                                                        {0, 255, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}})
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    const QImage picture = ThumbnailPicture(Pixels(4, 2, rgba), 2);
    ASSERT_EQ(picture.size(), QSize(2, 1));
    const QRgb left = picture.pixel(0, 0);
    EXPECT_GT(qRed(left), qGreen(left) + 40) << std::hex << left;
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 255));
}

TEST(ThumbnailPicture, EmptyOrShortBufferGivesNoPicture)
{
    EXPECT_TRUE(ThumbnailPicture(Pixels(0, 0, {}), 64).isNull());
    EXPECT_TRUE(ThumbnailPicture(Pixels(2, 2, std::vector<std::uint8_t>(15)), 64).isNull());
}

// A dictionary of `count` opaque 8x8 textures, texture i all of grey 40 * i + 20.
fixtures::TFixtureDictionary GreyDictionary(int count)
{
    fixtures::TFixtureDictionary dict;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t grey = std::uint8_t(40 * i + 20);
        TBytes bgra;
        for (int p = 0; p < 64; ++p) bgra.insert(bgra.end(), {grey, grey, grey, 255});
        dict.Textures.push_back(fixtures::MakeRaw32Texture("grey" + std::to_string(i), 8, 8, bgra));
    }
    return dict;
}

int GreyAt(const QImage& picture, int x, int y) { return qGray(picture.pixel(x, y)); }

TEST(FileThumbnail, OneTextureFillsTheBoxMoreMakeAGridOfTheFirstFour)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("one.txd"), fixtures::WriteDictionary(GreyDictionary(1)));
    const QImage one = FileThumbnail(dir.File("one.txd"), 100);
    ASSERT_EQ(one.size(), QSize(96, 96)); // 8 x 12
    EXPECT_EQ(GreyAt(one, 50, 50), 20);

    fixtures::WriteFile(dir.File("five.txd"), fixtures::WriteDictionary(GreyDictionary(5)));
    const QImage grid = FileThumbnail(dir.File("five.txd"), 128);
    // Cells of 62 pixels either side of a 4-pixel gap; each 8x8 texture
    // grows 7 times to 56 pixels, centred in its cell.
    ASSERT_EQ(grid.size(), QSize(128, 128));
    EXPECT_EQ(GreyAt(grid, 31, 31), 20);
    EXPECT_EQ(GreyAt(grid, 66 + 31, 31), 60);
    EXPECT_EQ(GreyAt(grid, 31, 66 + 31), 100);
    EXPECT_EQ(GreyAt(grid, 66 + 31, 66 + 31), 140);
    EXPECT_EQ(qAlpha(grid.pixel(64, 64)), 0); // the gap
    EXPECT_EQ(qAlpha(grid.pixel(1, 1)), 0);   // around a centred texture

    fixtures::WriteFile(dir.File("two.txd"), fixtures::WriteDictionary(GreyDictionary(2)));
    EXPECT_EQ(FileThumbnail(dir.File("two.txd"), 128).size(), QSize(128, 62)); // one row
}

TEST(FileThumbnail, PassesOverWhatCannotBeShown)
{
    TTempDir dir;
    fixtures::TFixtureDictionary dict = GreyDictionary(2);
    // First a texture of a format without a decoder, then one too large to decode.
    fixtures::TFixtureTexture unknown = dict.Textures[0];
    unknown.Compression = 9;
    unknown.Depth = 16;
    fixtures::TFixtureTexture huge = dict.Textures[0];
    huge.Width = huge.Height = 8192;
    dict.Textures.insert(dict.Textures.begin(), {unknown, huge});
    fixtures::WriteFile(dir.File("mixed.txd"), fixtures::WriteDictionary(dict));
    const QImage grid = FileThumbnail(dir.File("mixed.txd"), 128);
    ASSERT_EQ(grid.size(), QSize(128, 62));
    EXPECT_EQ(GreyAt(grid, 31, 31), 20);
    EXPECT_EQ(GreyAt(grid, 66 + 31, 31), 60);
}

TEST(FileThumbnail, ShowsWhatWasReadBeforeAFault)
{
    TTempDir dir;
    const fixtures::TFixtureDictionary dict = GreyDictionary(3);
    const TBytes bytes = fixtures::WriteDictionary(dict);
    // Cut inside the third texture's window.
    fixtures::WriteFile(dir.File("cut.txd"),
                        TBytes(bytes.begin(), bytes.begin() + fixtures::TextureWindowOffset(dict, 2) + 40));
    EXPECT_EQ(FileThumbnail(dir.File("cut.txd"), 128).size(), QSize(128, 62));
}

TEST(FileThumbnail, ArchivesShowTheFirstTexturesOfTheirEntries)
{
    TTempDir dir;
    const std::vector<fixtures::TFixtureEntry> entries = {
        {"readme.txt", TBytes(100, 'x')},
        {"a.txd", fixtures::WriteDictionary(GreyDictionary(1))},
        {"b.TXD", fixtures::WriteDictionary(GreyDictionary(3))},
    };
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive(entries);
    fixtures::WriteFile(dir.File("v1.img"), archive.Img);
    fixtures::WriteFile(dir.File("v1.dir"), archive.Dir);
    fixtures::WriteFile(dir.File("v2.img"), fixtures::WriteVer2Archive(entries));
    // Named otherwise, a VER2 archive is still told by its first bytes.
    fixtures::WriteFile(dir.File("v2.bin"), fixtures::WriteVer2Archive(entries));
    for (const char* name : {"v1.img", "v2.img", "v2.bin"}) {
        SCOPED_TRACE(name);
        const QImage grid = FileThumbnail(dir.File(name), 128);
        ASSERT_EQ(grid.size(), QSize(128, 128));
        EXPECT_EQ(GreyAt(grid, 31, 31), 20);      // a.txd's only texture
        EXPECT_EQ(GreyAt(grid, 66 + 31, 31), 20); // then b.TXD's first three
        EXPECT_EQ(GreyAt(grid, 31, 66 + 31), 60);
        EXPECT_EQ(GreyAt(grid, 66 + 31, 66 + 31), 100);
    }
}

TEST(FileThumbnail, FileThatShowsNothingIsRefusedNamingIt)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("lone.img"), fixtures::WriteArchive({{"a.txd", TBytes(2048, 0)}}).Img);
    fixtures::WriteFile(dir.File("empty.txd"), fixtures::WriteDictionary({}));
    fixtures::WriteFile(dir.File("noise.txd"), TBytes(300, 0xA5));
    // A version-1 archive without its .dir names the .dir.
    const std::pair<const char*, const char*> cases[] = {
        {"missing.txd", "missing.txd"}, {"lone.img", "lone.dir"}, {"empty.txd", "empty.txd"}, {"noise.txd", "noise.txd"}};
    for (const auto& [name, named] : cases) {
        SCOPED_TRACE(name);
        try {
            FileThumbnail(dir.File(name), 128);
            ADD_FAILURE() << "no error";
        } catch (const TPelmoraError& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
}

TEST(FileThumbnail, RealSamplesFitTheBox)
{
    PELMORA_REQUIRE_SAMPLES();
    struct TCase {
        const char* File;
        QSize Expected;
    };
    const TCase cases[] = {
        {"d3d8/LOADSC1.TXD", {256, 256}}, // 4x4, grown 64 times
        {"d3d8/SPLASH1.TXD", {256, 128}},
        {"d3d8/hands.txd", {256, 256}},
        {"d3d8/pad.txd", {256, 256}}, // DXT5
        {"d3d9/hud.txd", {256, 256}},
        {"d3d9/bars.txd", {256, 124}},
        {"archives/v2.img", {256, 256}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(FileThumbnail(SamplePath(c.File), 256).size(), c.Expected);
    }
}

// Runs pelmora-thumbnailer with `arguments` as the desktop would: without
// a display or a chosen platform. Returns its exit status.
int RunThumbnailer(const std::string& arguments)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                std::string(PELMORA_THUMBNAILER) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Thumbnailer, WritesAPngWithoutADisplayOrNothingAtAll)
{
    TTempDir dir;
    const std::string demo = std::string(PELMORA_DEMO_DIR) + "/demo.txd";
    ASSERT_EQ(RunThumbnailer("-s 96 " + demo + " " + dir.File("demo.png")), 0);
    const QImage written(QString::fromStdString(dir.File("demo.png")), "PNG");
    ASSERT_FALSE(written.isNull());
    EXPECT_LE(written.width(), 96);
    EXPECT_LE(written.height(), 96);

    fixtures::WriteFile(dir.File("noise.txd"), TBytes(300, 0xA5));
    EXPECT_EQ(RunThumbnailer(dir.File("noise.txd") + " " + dir.File("noise.png")), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("noise.png")));

    for (const std::string& usage : {"-s 0 " + demo + " " + dir.File("x.png"), "-s " + demo, demo}) {
        SCOPED_TRACE(usage);
        EXPECT_EQ(RunThumbnailer(usage), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));
}

} // namespace
} // namespace pelmora
