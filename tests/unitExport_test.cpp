/*
 * Checks texture export. Each supported raster format is decoded to RGBA and written as BMP
 * (colour, or alpha as grey), as TGA (upright or turned by 180 degrees) or as PNG. The expected
 * bytes come from hand-worked helpers, BlockPixels and ExpectedTga, or from Qt reading the files
 * back. ExportTest writes one dictionary of every FormatCases texture plus a DXT5 texture that
 * TFormatSet::Basic does not export, so a case's texture index equals its position in cases_.
 * ExportSelected is checked for overwrite questions, progress steps, list order while files are
 * built ahead on worker threads, read errors that end the run, and replacement that keeps
 * permissions and leaves no partial file. The last tests pin the naming rules of ExportFileName,
 * TExportNames, EntryFolderName and SafeFileName, and check that odd texture names stay inside the
 * output folder.
 */
#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "export/unitExport.h"
#include "export/unitPngWriter.h"
#include "imaging/unitRgbaImage.h"
#include "testSupport.h"
#include "unitBigFixtures.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace pelmora {
namespace {

// The red of a DXT1 end point whose red field is `value`, as decoded.
int DecodeColor565Red(int value) { return value * 255 / 31; }

namespace fs = std::filesystem;
using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using fixtures::TFixtureTexture;
using testing::FilesIn;
using testing::TTempDir;
using testing::WrittenDictionary;

using TRgba = std::array<std::uint8_t, 4>;

// Pixels of a 4x4 block from its four colours and its index rows, worked
// out by hand from the block layout (2 bits per pixel, lowest bits first).
TBytes BlockPixels(const std::array<TRgba, 4>& colours, const std::array<std::uint8_t, 4>& rows)
{
    // Each row byte holds four 2-bit colour indices with x = 0 in the lowest bits. For example,
    // 0xE4 gives indices 0, 1, 2, 3 and 0x1B gives 3, 2, 1, 0.
    TBytes pixels;
    for (const std::uint8_t row : rows)
        for (int x = 0; x < 4; ++x) {
            const TRgba& c = colours[(row >> (2 * x)) & 3];
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    return pixels;
}

// Every row uses all four indices in a different order (0xE4: 0 1 2 3, 0x1B: 3 2 1 0, 0x4E: 2 3 0
// 1, 0xB1: 1 0 3 2), so a wrong bit order or row order changes the pixels.
constexpr std::array<std::uint8_t, 4> kIndexRows = {0xE4, 0x1B, 0x4E, 0xB1};

// A texture of the fixture and the pixels it must decode to.
struct TFormatCase {
    const char* Name;
    TFixtureTexture Texture;
    TBytes Expected; // RGBA, rows top to bottom
};

// One case per decoder path, with the block bytes written out by hand. Colour end points are
// little-endian 16-bit 5:6:5 values, so the bytes 0x00, 0xF8 give 0xF800.
std::vector<TFormatCase> FormatCases()
{
    std::vector<TFormatCase> cases;
    // DXT1, r0 (red 0xF800) > r1 (blue 0x001F): four opaque colours, thirds between.
    cases.push_back({"dxt1",
                     fixtures::MakeDxtTexture("dxt1", 4, 4, 1, {{0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1}}),
                     BlockPixels({{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
                                 kIndexRows)});
    // DXT1, r0 <= r1: index 2 the average, index 3 transparent magenta.
    cases.push_back({"dxt1transparent",
                     fixtures::MakeDxtTexture("dxt1t", 4, 4, 1, {{0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x1B, 0x4E, 0xB1}}),
                     BlockPixels({{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {255, 0, 255, 0}}},
                                 kIndexRows)});
    // DXT3: r0 < r1 still gives thirds; alpha nibbles per row, lowest first.
    {
        // Here c0 is blue and c1 red, so index 2 is two thirds blue and one third red: 85, 0, 170.
        TBytes expected = BlockPixels(
            {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}, kIndexRows);
        // The first 8 block bytes are alphas, two 4-bit values per byte, low nibble first, each
        // scaled by 17. For example, 0x34 gives 4 and 3, so 68 and 51, and 0xFE gives 238 and 255.
        const std::uint8_t alphas[16] = {0, 255, 0, 255, 255, 0, 255, 0, 68, 51, 34, 17, 204, 221, 238, 255};
        // Only the A byte of each of the 16 expected pixels is replaced.
        for (int i = 0; i < 16; ++i) expected[std::size_t(i) * 4 + 3] = alphas[i];
        cases.push_back({"dxt3",
                         fixtures::MakeDxtTexture("dxt3", 4, 4, 3,
                                                  {{0xF0, 0xF0, 0x0F, 0x0F, 0x34, 0x12, 0xDC, 0xFE, 0x1F, 0x00, 0x00,
                                                    0xF8, 0xE4, 0x1B, 0x4E, 0xB1}}),
                         expected});
    }
    // 32-bit, 8 x 4 so that a swapped width and height shows.
    {
        // Pixel n is n, 100 + n, 200 + n, 255 - n as R, G, B, A, so every pixel and every channel
        // differs.
        TBytes pixels;
        for (int n = 0; n < 32; ++n)
            pixels.insert(pixels.end(), {std::uint8_t(n), std::uint8_t(100 + n), std::uint8_t(200 + n),
                                         std::uint8_t(255 - n)});
        cases.push_back({"raw32", fixtures::MakeRaw32Texture("raw32", 8, 4, pixels), pixels});
    }
    // Palettised, 256 entries and 32 entries.
    for (const int entries : {256, 32}) {
        TBytes palette;
        for (int k = 0; k < entries; ++k)
            palette.insert(palette.end(), {std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k / 2), 200});
        TBytes indices;
        TBytes expected;
        for (int n = 0; n < 16; ++n) {
            // Indices step by 7 and wrap at the palette size, so the 32-entry case stays in range:
            // n = 15 gives 105 with 256 entries and 105 % 32 = 9 with 32.
            const int k = (n * 7) % entries;
            indices.push_back(std::uint8_t(k));
            expected.insert(expected.end(), palette.begin() + k * 4, palette.begin() + k * 4 + 4);
        }
        TFixtureTexture texture =
            fixtures::MakePalette8Texture(entries == 256 ? "pal8" : "pal4", 4, 4, palette, indices);
        // The same raster format the dictionary tests use for a 32-entry palette.
        if (entries == 32) texture.RasterFormat = 0x4500;
        cases.push_back({entries == 256 ? "palette8" : "palette4", texture, expected});
    }
    return cases;
}

// The TGA file for `rgba` written out byte by byte from the format's rules.
TBytes ExpectedTga(int width, int height, const TBytes& rgba, bool rotated)
{
    // Image type 2 sits at byte 2 and the little-endian width and height at bytes 12 to 15. Bytes
    // 16 and 17 hold 32 bits per pixel and descriptor 0x28, which is 8 alpha bits with a top-left
    // origin.
    TBytes tga = {0, 0, 2, 0, 0, 0, 0, 32, 0, 0, 0, 0, std::uint8_t(width), std::uint8_t(width >> 8),
                  std::uint8_t(height), std::uint8_t(height >> 8), 32, 0x28};
    const int count = width * height;
    for (int i = 0; i < count; ++i) {
        // Rotated output reverses the whole pixel order, a 180-degree turn: for 8x4, i = 0 takes
        // pixel 31.
        const int n = rotated ? count - 1 - i : i;
        // Each pixel is stored as B, G, R, A.
        tga.insert(tga.end(), {rgba[n * 4 + 2], rgba[n * 4 + 1], rgba[n * 4], rgba[n * 4 + 3]});
    }
    return tga;
}

// A dictionary file of the format cases plus a DXT5 texture, read back.
class ExportTest : public ::testing::Test {
protected:
    // Textures go in cases_ order so that case i is texture i, with the DXT5 texture last; the
    // Basic set cannot export DXT5.
    void SetUp() override
    {
        TFixtureDictionary fixture;
        for (const TFormatCase& c : cases_) fixture.Textures.push_back(c.Texture);
        fixture.Textures.push_back(fixtures::MakeDxtTexture("dxt5", 4, 4, 5, {TBytes(16, 0x5A)}));
        dict_.FileName = dir_.File("formats.txd");
        fixtures::WriteFile(dict_.FileName, fixtures::WriteDictionary(fixture));
        ReadDict(dict_);
        ASSERT_EQ(dict_.Textures.size(), cases_.size() + 1);
    }

    // Looks a texture up by its name in the dictionary, not by case name (the dxt1transparent
    // case's texture is dxt1t). An unknown name throws, so a typo fails the test.
    int Index(const std::string& name) const
    {
        for (std::size_t i = 0; i < dict_.Textures.size(); ++i)
            if (TextureName(dict_.Textures[i]) == name) return int(i);
        throw std::runtime_error("no texture " + name);
    }

    // Built when the fixture object is constructed, before SetUp reads it; dir_ gives each test a
    // fresh temporary folder.
    const std::vector<TFormatCase> cases_ = FormatCases();
    TTempDir dir_;
    TDictionary dict_;
};

// 82 bytes: 18 header bytes plus 16 pixels of 4 bytes each.
TEST_F(ExportTest, TgaOfA4x4TextureIs82BytesWithTheFixedHeader)
{
    const std::string path = dir_.File("dxt1.tga");
    EXPECT_EQ(ExportTexTGA(dict_, Index("dxt1"), TFormatSet::Basic, path, false, {}), TExportResult::Written);
    const TBytes tga = fixtures::ReadFile(path);
    ASSERT_EQ(tga.size(), 82u);
    const TBytes header = {0, 0, 2, 0, 0, 0, 0, 32, 0, 0, 0, 0, 4, 0, 4, 0, 32, 40};
    EXPECT_EQ(TBytes(tga.begin(), tga.begin() + 18), header);
    // Top-left pixel red as B, G, R, A; the last one (index 2 of row 0xB1) 170, 0, 85.
    EXPECT_EQ(TBytes(tga.begin() + 18, tga.begin() + 22), (TBytes{0, 0, 255, 255}));
    EXPECT_EQ(TBytes(tga.end() - 4, tga.end()), (TBytes{85, 0, 170, 255}));
}

TEST_F(ExportTest, TgaBytesMatchTheDecodedPixelsForEveryFormat)
{
    // Index i works because SetUp added the textures in cases_ order.
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        const TFormatCase& c = cases_[i];
        for (const bool rotated : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (rotated ? " rotated" : " upright"));
            const std::string path = dir_.File(std::string(c.Name) + (rotated ? "_r.tga" : ".tga"));
            ASSERT_EQ(ExportTexTGA(dict_, int(i), TFormatSet::Basic, path, rotated, {}), TExportResult::Written);
            EXPECT_EQ(fixtures::ReadFile(path), ExpectedTga(c.Texture.Width, c.Texture.Height, c.Expected, rotated));
        }
    }
}

TEST_F(ExportTest, RotatedTgaStartsWithTheBottomRightPixel)
{
    const std::string path = dir_.File("r.tga");
    ExportTexTGA(dict_, Index("raw32"), TFormatSet::Basic, path, true, {});
    const TBytes tga = fixtures::ReadFile(path);
    // 18 + 8 * 4 pixels * 4 bytes. Width and height at bytes 12 and 14 stay 8 and 4, so the turn
    // does not swap them.
    ASSERT_EQ(tga.size(), 18u + 8 * 4 * 4);
    EXPECT_EQ(tga[12], 8);
    EXPECT_EQ(tga[14], 4);
    // Pixel 31 (x 7, y 3) first, pixel 0 last; stored as R, G, B, A = n, 100+n, 200+n, 255-n.
    EXPECT_EQ(TBytes(tga.begin() + 18, tga.begin() + 22), (TBytes{231, 131, 31, 224}));
    EXPECT_EQ(TBytes(tga.end() - 4, tga.end()), (TBytes{200, 100, 0, 255}));
}

// Each case as a colour BMP and as an alpha-only BMP. Qt reads each file back, and every pixel
// must equal the hand-worked RGB, or the alpha repeated in R, G and B.
TEST_F(ExportTest, BmpReopensWithTheColourOrTheAlphaAsGrey)
{
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        const TFormatCase& c = cases_[i];
        for (const bool alphaOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (alphaOnly ? " alpha" : " colour"));
            const std::string path = dir_.File(std::string(c.Name) + (alphaOnly ? "_a.bmp" : ".bmp"));
            ASSERT_EQ(ExportTex(dict_, int(i), TFormatSet::Basic, alphaOnly, path, {}), TExportResult::Written);
            const TBytes file = fixtures::ReadFile(path);
            ASSERT_GT(file.size(), 30u);
            EXPECT_EQ(file[0], 'B');
            // Byte 28 of a BMP file is the bits-per-pixel field of its info header, so these files
            // are 24-bit and carry no alpha channel.
            EXPECT_EQ(file[28], 24) << "bits per pixel";
            const QImage bitmap(QString::fromStdString(path));
            ASSERT_EQ(bitmap.width(), c.Texture.Width);
            ASSERT_EQ(bitmap.height(), c.Texture.Height);
            for (int y = 0; y < bitmap.height(); ++y)
                for (int x = 0; x < bitmap.width(); ++x) {
                    const std::uint8_t* p = &c.Expected[std::size_t(y * bitmap.width() + x) * 4];
                    const QRgb want = alphaOnly ? qRgb(p[3], p[3], p[3]) : qRgb(p[0], p[1], p[2]);
                    ASSERT_EQ(bitmap.pixel(x, y), want) << "pixel " << x << "," << y;
                }
        }
    }
}

TEST_F(ExportTest, PngKeepsColourAndAlpha)
{
    // DXT3 is used because its alpha varies from pixel to pixel; the rows are compared as 16-byte
    // RGBA scan lines.
    const TFormatCase& c = cases_[std::size_t(Index("dxt3"))];
    const std::string path = dir_.File("dxt3.png");
    ASSERT_EQ(ExportTexPNG(dict_, Index("dxt3"), TFormatSet::Basic, path, {}), TExportResult::Written);
    const QImage png(QString::fromStdString(path));
    ASSERT_TRUE(png.hasAlphaChannel());
    const QImage rgba = png.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(rgba.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(TBytes(rgba.constScanLine(y), rgba.constScanLine(y) + 16),
                  TBytes(c.Expected.begin() + y * 16, c.Expected.begin() + y * 16 + 16));
}

// Pictures that take every row filter (noise, gradients, flat runs, an
// odd width, a single pixel) come back from the PNG file exactly, as Qt
// reads it; a picture without pixels is refused.
TEST(PngWriter, QtReadsBackEveryPixel)
{
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(3);
    const auto picture = [&](int width, int height, int kind) {
        TRgbaImage image{width, height, TBytes(std::size_t(width) * std::size_t(height) * 4)};
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
            const std::size_t pixel = i / 4, x = pixel % std::size_t(width), y = pixel / std::size_t(width);
            // Kind 0 is random, kind 1 a gradient of x, y and channel that wraps at 256, and kind
            // 2 flat runs five columns wide. For kind 1, x 36, y 18 in the alpha channel gives 252
            // + 54 + 150 = 456, stored as 200.
            image.Pixels[i] = std::uint8_t(kind == 0 ? random() : kind == 1 ? x * 7 + y * 3 + i % 4 * 50 : (x / 5) * 40);
        }
        return image;
    };
    const TRgbaImage images[] = {picture(1, 1, 0), picture(3, 5, 0), picture(37, 19, 1), picture(64, 8, 2)};
    // One writer and one output buffer are reused for all four pictures.
    TPngWriter writer;
    TBytes file;
    for (const TRgbaImage& image : images) {
        SCOPED_TRACE(std::to_string(image.Width) + "x" + std::to_string(image.Height));
        writer.Write(image, file);
        QImage read;
        ASSERT_TRUE(read.loadFromData(file.data(), qsizetype(file.size()), "PNG"));
        const QImage rgba = read.convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(rgba.size(), QSize(image.Width, image.Height));
        EXPECT_EQ(TBytes(rgba.constBits(), rgba.constBits() + rgba.sizeInBytes()), image.Pixels);
    }
    // A picture of width 0 has no pixels and must throw std::runtime_error.
    EXPECT_THROW(writer.Write(TRgbaImage{0, 4, {}}, file), std::runtime_error);
}

TEST_F(ExportTest, UnsupportedFormatWritesNothing)
{
    for (const TExportKind kind :
         {TExportKind::Texture, TExportKind::Alpha, TExportKind::Tga, TExportKind::TgaRotated, TExportKind::Png}) {
        // DXT5 is refused for every export kind and counted as Unsupported; afterwards no file has
        // appeared next to formats.txd.
        const TExportSummary summary = ExportSelected(dict_, {Index("dxt5")}, TFormatSet::Basic, dir_.Path(), kind, {});
        EXPECT_EQ(summary.Unsupported, 1);
    }
    EXPECT_EQ(FilesIn(dir_.Path()), std::set<std::string>{"formats.txd"});
}

TEST_F(ExportTest, IndexMinusOneDoesNothing)
{
    int asked = 0;
    const TAskOverwrite ask = [&](const std::string&) { return ++asked, true; };
    // Index -1 returns Skipped before the overwrite callback is asked and before any file is made,
    // for all three exporters.
    EXPECT_EQ(ExportTex(dict_, -1, TFormatSet::Basic, false, dir_.File("none.bmp"), ask), TExportResult::Skipped);
    EXPECT_EQ(ExportTexTGA(dict_, -1, TFormatSet::Basic, dir_.File("none.tga"), false, ask), TExportResult::Skipped);
    EXPECT_EQ(ExportTexPNG(dict_, -1, TFormatSet::Basic, dir_.File("none.png"), ask), TExportResult::Skipped);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(FilesIn(dir_.Path()), std::set<std::string>{"formats.txd"});
}

TEST_F(ExportTest, AnsweringNoKeepsTheExistingFileForEveryKind)
{
    const TBytes old = {'o', 'l', 'd'};
    for (const TExportKind kind :
         {TExportKind::Texture, TExportKind::Alpha, TExportKind::Tga, TExportKind::TgaRotated, TExportKind::Png}) {
        // For each kind, a declined overwrite counts as Skipped, asks once with the full path and
        // keeps the old bytes. An accepted one then writes the export over it.
        const std::string path = dir_.File(ExportFileName(dict_.Textures[0], kind));
        fixtures::WriteFile(path, old);
        std::vector<std::string> asked;
        const TAskOverwrite no = [&](const std::string& p) { return asked.push_back(p), false; };
        const TExportSummary summary = ExportSelected(dict_, {0}, TFormatSet::Basic, dir_.Path(), kind, no);
        EXPECT_EQ(summary.Skipped, 1);
        EXPECT_EQ(asked, std::vector<std::string>{path});
        EXPECT_EQ(fixtures::ReadFile(path), old);

        const TAskOverwrite yes = [](const std::string&) { return true; };
        EXPECT_EQ(ExportSelected(dict_, {0}, TFormatSet::Basic, dir_.Path(), kind, yes).Written, 1);
        EXPECT_NE(fixtures::ReadFile(path), old);
    }
}

TEST_F(ExportTest, FailedWriteThrowsNamingTheFileAndLeavesNoPartialFile)
{
    // A folder that does not exist makes the write throw with the target path in the message.
    const std::string missing = dir_.File("no/such/folder/x.tga");
    try {
        ExportTexTGA(dict_, 0, TFormatSet::Basic, missing, false, {});
        FAIL() << "no error";
    } catch (const TPelmoraError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }

    // A write that the system cuts short (file size limit) must not replace
    // the existing file or leave a piece of the new one behind.
    const std::string path = dir_.File("dxt1.tga");
    fixtures::WriteFile(path, {'o', 'l', 'd'});
    // Nothing may be printed while the limit holds; results are checked after.
    const auto throws = [](const auto& write) {
        try {
            write();
        } catch (const TPelmoraError&) {
            return true;
        }
        return false;
    };
    bool tgaThrew = false;
    bool bmpThrew = false;
    {
        // 40 bytes is below both exports (the 4x4 TGA alone is 82 bytes). The limit is held by
        // this scoped object, so it ends with the block.
        const testing::TFileSizeLimit limit(40);
        ASSERT_TRUE(limit.Applied());
        tgaThrew = throws([&] { ExportTexTGA(dict_, Index("dxt1"), TFormatSet::Basic, path, false, {}); });
        bmpThrew = throws([&] { ExportTex(dict_, Index("raw32"), TFormatSet::Basic, false, path, {}); });
    }

    EXPECT_TRUE(tgaThrew);
    EXPECT_TRUE(bmpThrew);

    // The old file is untouched, and no temporary file is left beside it.
    EXPECT_EQ(fixtures::ReadFile(path), (TBytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir_.Path()), (std::set<std::string>{"formats.txd", "dxt1.tga"}));
}

TEST_F(ExportTest, ReplacedFileKeepsItsPermissions)
{
    const std::string path = dir_.File("dxt1.tga");
    // An existing file with owner read-write and group read must keep exactly that mode once the
    // export replaces its contents.
    fixtures::WriteFile(path, {'o', 'l', 'd'});
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(ExportTexTGA(dict_, Index("dxt1"), TFormatSet::Basic, path, false, {}), TExportResult::Written);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fixtures::ReadFile(path).size(), 82u);
}

TEST_F(ExportTest, WriteProtectedFileIsNotReplaced)
{
    // Root can write to read-only files, so the expectation would not hold there.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
    const std::string path = dir_.File("dxt1.tga");
    fixtures::WriteFile(path, {'o', 'l', 'd'});
    fs::permissions(path, fs::perms::owner_read);
    // An owner-read-only target makes the export throw; the old bytes stay and no temporary file
    // is left.
    EXPECT_THROW(ExportTexTGA(dict_, Index("dxt1"), TFormatSet::Basic, path, false, {}), TPelmoraError);
    EXPECT_EQ(fixtures::ReadFile(path), (TBytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir_.Path()), (std::set<std::string>{"formats.txd", "dxt1.tga"}));
}

TEST_F(ExportTest, ExportSelectedGoesOnPastUnsupportedAndReportsEachStep)
{
    std::vector<TExportStep> steps;
    const std::string out = dir_.File("out");
    fs::create_directory(out);
    // The selection is given as raw32, dxt5, dxt1 but handled in dictionary order: dxt1, raw32,
    // then the unsupported dxt5.
    const std::vector<int> selection = {Index("raw32"), Index("dxt5"), Index("dxt1")};
    const TExportSummary summary = ExportSelected(dict_, selection, TFormatSet::Basic, out, TExportKind::Tga, {},
                                                  [&](const TExportStep& s) { steps.push_back(s); });
    EXPECT_EQ(summary.Written, 2);
    EXPECT_EQ(summary.Unsupported, 1);
    ASSERT_EQ(steps.size(), 3u);
    // Handled in list order, whatever order they were given in.
    EXPECT_EQ(steps[0].Index, Index("dxt1"));
    // Step paths join the output folder and the file name with a slash.
    EXPECT_EQ(steps[0].Path, out + "/dxt1.tga");
    EXPECT_EQ(steps[1].Index, Index("raw32"));
    EXPECT_EQ(steps[2].Result, TExportResult::Unsupported);
    // Done and Total count handled textures against the selection size, 3 of 3 at the last step.
    EXPECT_EQ(steps[2].Done, 3);
    EXPECT_EQ(steps[2].Total, 3);
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"dxt1.tga", "raw32.tga"}));
}

TEST_F(ExportTest, ReadErrorEndsTheLoop)
{
    // Cut the file so that the third texture's data is gone.
    fs::resize_file(dict_.FileName, std::uintmax_t(dict_.Textures[2].DataOffset));
    const std::string out = dir_.File("out");
    fs::create_directory(out);
    // Textures 0 and 1 are written before texture 2's read fails. The throw ends the run, so
    // texture 3 is never written.
    EXPECT_THROW(ExportSelected(dict_, {0, 1, 2, 3}, TFormatSet::Basic, out, TExportKind::Tga, {}), TPelmoraError);
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"dxt1.tga", "dxt1t.tga"}));
}

// Files are built and written ahead on worker threads, yet questions, the
// files' appearance and faults come in list order as one by one: twelve textures of one name, each a
// different flat red, the last three unreadable. Every later texture asks
// to overwrite the file of the one before; a declined question skips even
// an unreadable texture; an accepted one reaches its fault and ends the run
// with the previous texture's file in place.
TEST(ExportSelected, BuildsAheadButHandlesTexturesInOrder)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    for (int i = 0; i < 12; ++i) {
        TBytes block(8, 0);
        // Colour 0 of each block has red field i + 1 in 5:6:5 and every index is 0, so texture i
        // decodes to a flat red of DecodeColor565Red(i + 1): i = 0 stores 0x0800 and decodes to 8.
        StoreU16(block.data(), std::uint16_t((i + 1) << 11));
        fixture.Textures.push_back(fixtures::MakeDxtTexture("same", 4, 4, 1, {block}));
    }
    TDictionary dict = WrittenDictionary(fixture, dir.File("same.txd"));
    // Cutting the file at texture 9's data makes textures 9, 10 and 11 unreadable.
    fs::resize_file(dict.FileName, std::uintmax_t(dict.Textures[9].DataOffset));
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[std::size_t(i)] = i;
    const std::string file = dir.File("same.png");
    // The red of the top-left pixel of the single shared output file.
    const auto redOfFile = [&] { return qRed(QImage(QString::fromStdString(file)).pixel(0, 0)); };

    // The first run declines questions 9 to 11; the second accepts every question.
    for (const bool acceptAll : {false, true}) {
        SCOPED_TRACE(acceptAll ? "every question accepted" : "questions past the ninth texture declined");
        fs::remove(file);
        std::vector<std::string> asked;
        const TAskOverwrite ask = [&](const std::string& path) {
            // The file of the last texture written: texture 8 at the latest.
            EXPECT_EQ(redOfFile(), DecodeColor565Red(std::min(int(asked.size()) + 1, 9)));
            asked.push_back(path);
            // Texture 0 writes without a question because the file was removed, and textures 1 to
            // 11 each ask. When declining, the first 8 answers are yes, so textures 1 to 8 are
            // written and 9 to 11 skipped: Written 9, Skipped 3, 11 questions. When accepting, the
            // ninth yes reaches texture 9's read error.
            return acceptAll || asked.size() <= 8;
        };
        std::vector<int> done;
        const auto progress = [&](const TExportStep& step) { done.push_back(step.Index); };
        if (acceptAll) {
            EXPECT_THROW(ExportSelected(dict, all, TFormatSet::Basic, dir.Path(), TExportKind::Png, ask, progress), TPelmoraError);
            EXPECT_EQ(asked.size(), 9u);
            EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        } else {
            const TExportSummary summary = ExportSelected(dict, all, TFormatSet::Basic, dir.Path(), TExportKind::Png, ask, progress);
            EXPECT_EQ(summary.Written, 9);
            EXPECT_EQ(summary.Skipped, 3);
            EXPECT_EQ(asked.size(), 11u);
            EXPECT_EQ(done, all);
        }
        // Either way, the file ends as texture 8's output, with red field 9.
        EXPECT_EQ(redOfFile(), DecodeColor565Red(9));
        // Files written ahead for textures skipped or never reached are gone.
        EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"same.txd", "same.png"}));
    }
}

// Kept files are not touched, and what the workers wrote ahead for them is
// removed again.
TEST(ExportSelected, KeptFilesLeaveNothingBehind)
{
    TTempDir dir;
    // The dictionary gives TGA names big00000 to big00015. Three of those files exist beforehand,
    // and every question is declined.
    const TDictionary dict = WrittenDictionary(fixtures::BigDictionary(16, 8), dir.File("many.txd"));
    const std::string out = dir.File("out");
    fs::create_directories(out);
    const TBytes old = {'o', 'l', 'd'};
    for (const char* kept : {"big00002.tga", "big00005.tga", "big00015.tga"}) fixtures::WriteFile(out + "/" + kept, old);
    std::vector<int> all(16);
    for (int i = 0; i < 16; ++i) all[std::size_t(i)] = i;
    const TExportSummary summary =
        ExportSelected(dict, all, TFormatSet::Basic, out, TExportKind::Tga, [](const std::string&) { return false; });
    // 13 new files plus the 3 kept ones make 16, so nothing written ahead for a kept file remains.
    EXPECT_EQ(summary.Written, 13);
    EXPECT_EQ(summary.Skipped, 3);
    EXPECT_EQ(FilesIn(out).size(), 16u);
    EXPECT_EQ(fixtures::ReadFile(out + "/big00005.tga"), old);
}

TEST(ExportFileName, FollowsTheNamingRules)
{
    TFixtureDictionary fixture;
    TFixtureTexture wall = fixtures::MakeDxtTexture("wall", 4, 4, 1, {TBytes(8, 0)});
    wall.AlphaName = "wallmask";
    fixture.Textures = {wall, fixtures::MakeDxtTexture("", 4, 4, 1, {TBytes(8, 0)}),
                        fixtures::MakeDxtTexture("sky", 4, 4, 1, {TBytes(8, 0)})};
    TTempDir dir;
    TDictionary dict = WrittenDictionary(fixture, dir.File("names.txd"));
    ASSERT_EQ(dict.Textures.size(), 3u);

    struct TRow {
        int Index;
        TExportKind Kind;
        const char* Expected;
    };
    // Colour BMP, alpha BMP, TGA for both orientations, and PNG. An alpha name replaces the file
    // name for alpha export; otherwise _a is added. An empty texture name leaves only the suffix.
    const TRow rows[] = {
        {0, TExportKind::Texture, "wall.bmp"}, {0, TExportKind::Alpha, "wallmask.bmp"},
        {0, TExportKind::Tga, "wall.tga"},     {0, TExportKind::TgaRotated, "wall.tga"},
        {0, TExportKind::Png, "wall.png"},     {2, TExportKind::Alpha, "sky_a.bmp"},
        {1, TExportKind::Texture, ".bmp"},     {1, TExportKind::Tga, ".tga"},
        {1, TExportKind::Alpha, "_a.bmp"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Expected);
        EXPECT_EQ(ExportFileName(dict.Textures[std::size_t(row.Index)], row.Kind), row.Expected);
    }

    // Alpha export of textures 0 and 2: one named after its alpha name, one after its name.
    const std::string out = dir.File("out");
    fs::create_directory(out);
    // The batch uses the same names on disk.
    ExportSelected(dict, {0, 2}, TFormatSet::Basic, out, TExportKind::Alpha, {});
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"wallmask.bmp", "sky_a.bmp"}));
}

TEST(TExportNames, ALaterTextureOrEntryWithATakenNameGetsItsIndex)
{
    struct TAsk {
        bool Folder; // FolderName rather than FileName
        const char* Where;
        const char* Name;
        int Index;
        const char* Expected;
    };
    // TExportNames remembers every name it gave out, per folder. A taken file name gets ~index
    // before its last dot and is compared with case. Folder names are compared without case and
    // get ~index at the end, with no extension split. Names it made up count as taken too, so they
    // can gain a second suffix.
    const TAsk asks[] = {
        {false, "out", "wall.tga", 0, "wall.tga"},
        {false, "out", "wall.tga", 3, "wall~3.tga"},       // same name: stem + "~" + index
        {false, "out", "Wall.tga", 4, "Wall.tga"},         // file names keep their case
        {false, "out/b", "wall.tga", 5, "wall.tga"},       // another folder
        {false, "out", "wall_a.bmp", 1, "wall_a.bmp"},
        {false, "out", "wall_a.bmp", 3, "wall_a~3.bmp"},
        {false, "out", "wall~3.tga", 6, "wall~3~6.tga"},   // given out as a new name above
        {false, "out", "wall.tga", 6, "wall~6.tga"},
        {false, "out", "wall~6.tga", 2, "wall~6~2.tga"},   // the new name is taken too
        {false, "out", "a.b.png", 7, "a.b.png"},
        {false, "out", "a.b.png", 8, "a.b~8.png"},         // the extension is from the last dot
        {false, "out", ".bmp", 1, ".bmp"},
        {false, "out", ".bmp", 9, "~9.bmp"},               // empty texture name
        {true, "out", "cars", 17, "cars"},
        {true, "out", "CARS", 20, "CARS~20"},              // folders differ from each other in more than case
        {true, "out", "cars", 21, "cars~21"},
        {true, "elsewhere", "cars", 22, "cars"},
        {true, "out", "a.b", 2, "a.b"},
        {true, "out", "a.B", 3, "a.B~3"},                  // no extension split for folders
    };
    // One TExportNames serves all the asks, so each row depends on the rows before it.
    TExportNames names;
    for (const TAsk& ask : asks) {
        SCOPED_TRACE(std::string(ask.Where) + "/" + ask.Name + " " + std::to_string(ask.Index));
        EXPECT_EQ(ask.Folder ? names.FolderName(ask.Where, ask.Name, ask.Index)
                             : names.FileName(ask.Where, ask.Name, ask.Index),
                  ask.Expected);
    }
}

TEST(EntryFolderName, IsTheSafeEntryNameWithoutItsExtension)
{
    // a:b.TXD loses its upper-case extension and its colon. A bare .txd leaves nothing and gives
    // _, while ...txd leaves .., which becomes __ as in SafeFileName.
    EXPECT_EQ(EntryFolderName("cars.txd"), "cars");
    EXPECT_EQ(EntryFolderName("a:b.TXD"), "a_b");
    EXPECT_EQ(EntryFolderName(".txd"), "_");
    EXPECT_EQ(EntryFolderName("...txd"), "__");
}

TEST(SafeFileName, ReplacesEverythingThatLeavesTheFolder)
{
    struct TRow {
        std::string Name;
        std::string Expected;
    };
    // Separators, drive colons, control characters including 0x7F, and the whole names . and ..
    // become _; other dots and 8-bit bytes stay.
    const TRow rows[] = {
        {"wall", "wall"},
        {"../x", ".._x"},           // parent step with a separator
        {"a/b", "a_b"},             // separator
        {"a\\b", "a_b"},            // the other separator
        {"C:x", "C_x"},             // drive prefix
        {"..", "__"},               // the parent folder as a whole name
        {".", "_"},                 // the folder itself
        {"...", "..."},             // dots alone are an ordinary name
        {std::string("a\x01\x1f\x7f" "b"), "a___b"}, // control characters
        {"\xE9t\xE9", "\xE9t\xE9"}, // 8-bit letters stay
        {"", ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(SafeFileName(row.Name), row.Expected);
    }
}

TEST(ExportSelected, HostileNamesStayInsideTheFolder)
{
    TFixtureDictionary fixture;
    // Each texture is exported as TGA and as alpha BMP into a/out, two levels below the scratch
    // folder, so a name climbing one or two levels would land where EntriesIn lists it.
    for (const char* name : {"../up", "..", ".", "a/b", "/abs", "C:x", "sub\\x", "\x01\x02"})
        fixture.Textures.push_back(fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x40)}));
    TFixtureTexture masked = fixtures::MakeDxtTexture("m", 4, 4, 1, {TBytes(8, 0x40)});
    masked.AlphaName = "../../mask";
    fixture.Textures.push_back(masked);
    // A Latin-1 byte in a name; on disk it appears as the UTF-8 pair C3 A9.
    fixture.Textures.push_back(fixtures::MakeDxtTexture("caf\xE9", 4, 4, 1, {TBytes(8, 0x40)}));

    TTempDir dir;
    TDictionary dict = WrittenDictionary(fixture, dir.File("hostile.txd"));
    const std::string out = dir.File("a/out");
    fs::create_directories(out);
    std::vector<int> all(dict.Textures.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    for (const TExportKind kind : {TExportKind::Tga, TExportKind::Alpha})
        EXPECT_EQ(ExportSelected(dict, all, TFormatSet::Basic, out, kind, {}).Written, int(all.size()));

    const std::string written = "a/out/"; // `out`, relative to the scratch folder
    // The cleaning applies to the whole file name, suffix included: .. with .tga becomes ...tga
    // and . becomes ..tga. The alpha names keep .. and . ahead of _a.bmp, and two control bytes
    // give __.
    const std::set<std::string> expected = {
        "hostile.txd",
        "a",
        "a/out",
        written + ".._up.tga",
        written + "...tga",
        written + "..tga",
        written + "a_b.tga",
        written + "_abs.tga",
        written + "C_x.tga",
        written + "sub_x.tga",
        written + "__.tga",
        written + "m.tga",
        written + "caf\xC3\xA9.tga",
        written + ".._up_a.bmp",
        written + ".._a.bmp",
        written + "._a.bmp",
        written + "a_b_a.bmp",
        written + "_abs_a.bmp",
        written + "C_x_a.bmp",
        written + "sub_x_a.bmp",
        written + "___a.bmp",
        written + ".._.._mask.bmp",
        written + "caf\xC3\xA9_a.bmp",
    };
    // EntriesIn lists folders too, so a and a/out are the only entries allowed besides the files.
    EXPECT_EQ(fixtures::EntriesIn(dir.Path()), expected);
}

} // namespace
} // namespace pelmora
