#include "replace/unitPictures.h"

#include "containers/unitError.h"
#include "export/unitExport.h"
#include "testSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

TRgbaImage Sample()
{
    TRgbaImage image{3, 2, {}};
    for (int i = 0; i < 6; ++i) image.Pixels.insert(image.Pixels.end(), {std::uint8_t(i * 40), 7, 200, std::uint8_t(i * 50)});
    return image;
}

// The 18-byte header, then `pixels`.
TBytes Tga(int type, int width, int height, int bits, int descriptor, const TBytes& pixels = {})
{
    TBytes h(18 + pixels.size(), 0);
    std::copy(pixels.begin(), pixels.end(), h.begin() + 18);
    h[2] = std::uint8_t(type);
    h[12] = std::uint8_t(width);
    h[14] = std::uint8_t(height);
    h[16] = std::uint8_t(bits);
    h[17] = std::uint8_t(descriptor);
    return h;
}

TEST(DecodeTga, ReadsWhatExportWrites)
{
    const TPicture picture = DecodeTga(BuildTga(Sample(), false), "x.tga");
    EXPECT_TRUE(picture.HasAlpha);
    EXPECT_EQ(picture.Image.Width, 3);
    EXPECT_EQ(picture.Image.Height, 2);
    EXPECT_EQ(picture.Image.Pixels, Sample().Pixels);
}

TEST(DecodeTga, BottomUpTwentyFourBitAndRunLengthForms)
{
    // 2x2, rows stored bottom-up, B G R: bottom row blue, blue; top row red, green.
    const TBytes plain = Tga(2, 2, 2, 24, 0, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0});
    const TBytes expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const TPicture upright = DecodeTga(plain, "p.tga");
    EXPECT_FALSE(upright.HasAlpha);
    EXPECT_EQ(upright.Image.Pixels, expected);

    // The same picture packed: a run of two blue, then two literal pixels.
    const TBytes packed = Tga(10, 2, 2, 24, 0, {0x81, 255, 0, 0, 0x01, 0, 0, 255, 0, 255, 0});
    EXPECT_EQ(DecodeTga(packed, "r.tga").Image.Pixels, expected);
}

TEST(DecodeTga, RefusesOtherKindsAndDataCutShort)
{
    TBytes cut = BuildTga(Sample(), false);
    cut.resize(cut.size() - 1);
    TBytes huge = Tga(10, 255, 255, 32, 0x20);
    huge[13] = 255;  // 65535 wide, from a few bytes
    const TBytes cases[] = {TBytes(10, 0), Tga(1, 2, 2, 8, 0), Tga(2, 2, 2, 16, 0), cut, huge};
    for (const TBytes& bytes : cases) EXPECT_THROW(DecodeTga(bytes, "bad.tga"), TPelmoraError);
}

// A run-length TGA of width x height 32-bit pixels, all one colour: one
// 5-byte packet per 128 pixels, so a huge picture is a small file.
TBytes RunLengthTga(int width, int height)
{
    TBytes tga = Tga(10, 0, 0, 32, 0x20);
    tga[12] = std::uint8_t(width), tga[13] = std::uint8_t(width >> 8);
    tga[14] = std::uint8_t(height), tga[15] = std::uint8_t(height >> 8);
    const std::int64_t packets = (std::int64_t(width) * height + 127) / 128;
    for (std::int64_t i = 0; i < packets; ++i) tga.insert(tga.end(), {0xFF, 10, 20, 30, 255});
    return tga;
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header (IHDR, its checksum mended) claims width x height.
TBytes PngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB888).save(&buffer, "PNG");
    TBytes png(bytes.begin(), bytes.end());
    const auto put = [&png](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    put(29, Crc32(&png[12], 17));
    return png;
}

// Every kind of picture Qt reads comes out as the same RGBA pixels, read
// into the buffer directly (32-bit bitmaps and PNG files) or converted
// (everything else); the kind is told by the file's first bytes, not its
// name.
TEST(LoadPicture, ReadsEachKindOfPictureAsTheSameRgbaPixels)
{
    testing::TTempDir dir;
    QImage source(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgba(40 * x, 7 + 60 * y, 200 - 30 * x, 50 + 40 * x));
    const QImage opaque = source.convertToFormat(QImage::Format_RGB32);
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    struct TCase {
        const char* Name;
        QImage Saved;
        const char* Format;
        bool HasAlpha;
    } cases[] = {
        {"24-bit BMP.bmp", opaque, "BMP", false},
        {"RGB PNG.png", opaque, "PNG", false},
        {"RGBA PNG.png", source, "PNG", true},
        {"grey PNG.png", grey, "PNG", false},
        {"palettised PNG.png", source.convertToFormat(QImage::Format_Indexed8), "PNG", true},
        {"PNG named.bmp", source, "PNG", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name);
        ASSERT_TRUE(c.Saved.save(QString::fromStdString(path), c.Format));
        const TPicture picture = LoadPicture(path);
        EXPECT_EQ(picture.HasAlpha, c.HasAlpha);
        const QImage expected = c.Saved.convertToFormat(c.HasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        ASSERT_EQ(picture.Image.Width, 5);
        ASSERT_EQ(picture.Image.Height, 3);
        EXPECT_EQ(picture.Image.Pixels, TBytes(expected.constBits(), expected.constBits() + 5 * 3 * 4));
    }
    // A bitmap cut short is a fault naming the file, as is a file that is
    // no picture at all.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    opaque.save(&buffer, "BMP");
    fixtures::WriteFile(dir.File("cut.bmp"), TBytes(bmp.begin(), bmp.begin() + bmp.size() / 2));
    fixtures::WriteFile(dir.File("text.png"), TBytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    for (const char* name : {"cut.bmp", "text.png"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LoadPicture(dir.File(name)), TPelmoraError);
    }
}

// The pair decodes both pictures (on two threads) as LoadPicture does; a
// fault of the colour picture comes first, and one of the alpha picture
// alone is not lost on the other thread.
TEST(LoadPicturePair, ReadsBothAndReportsTheColourFaultFirst)
{
    testing::TTempDir dir;
    QImage colour(6, 4, QImage::Format_RGB32), alpha(6, 4, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 30));
    alpha.fill(qRgb(200, 200, 200));
    const std::string colourPath = dir.File("colour.bmp"), alphaPath = dir.File("alpha.bmp");
    ASSERT_TRUE(colour.save(QString::fromStdString(colourPath), "BMP"));
    ASSERT_TRUE(alpha.save(QString::fromStdString(alphaPath), "BMP"));
    const std::string cutPath = dir.File("cut.bmp");
    const TBytes whole = fixtures::ReadFile(colourPath);
    fixtures::WriteFile(cutPath, TBytes(whole.begin(), whole.begin() + 30));  // within the header

    const TPicturePair pair = LoadPicturePair(colourPath, alphaPath, {});
    ASSERT_TRUE(pair.Alpha.has_value());
    EXPECT_EQ(pair.Colour.Image.Pixels, LoadPicture(colourPath).Image.Pixels);
    EXPECT_EQ(pair.Alpha->Image.Pixels, LoadPicture(alphaPath).Image.Pixels);
    EXPECT_FALSE(LoadPicturePair(colourPath, "", {}).Alpha.has_value());

    const auto faultOf = [](const std::string& colourFile, const std::string& alphaFile) -> std::string {
        try {
            LoadPicturePair(colourFile, alphaFile, {});
        } catch (const TPelmoraError& fault) {
            return fault.what();
        }
        return "no fault";
    };
    EXPECT_NE(faultOf(colourPath, cutPath).find("cut.bmp"), std::string::npos);
    EXPECT_NE(faultOf(cutPath, dir.File("none.bmp")).find("cut.bmp"), std::string::npos);
}

// A small file claiming a huge picture is refused from its header: the
// check runs with at most 48 MiB beyond what the process has, while
// decoding any of these would take 256 MiB or more.
TEST(LoadPicture, AHugeSizeInTheHeaderIsRefusedBeforeDecoding)
{
    testing::TTempDir dir;
    const std::string big = dir.File("big.tga"), huge = dir.File("huge.tga"), png = dir.File("huge.png");
    fixtures::WriteFile(big, RunLengthTga(8192, 8192));
    fixtures::WriteFile(huge, RunLengthTga(16384, 16384));
    fixtures::WriteFile(png, PngClaiming(30000, 30000));
    struct TCase {
        const char* Name;
        std::string Path;
        TPictureBounds Bounds;
        const char* Message;
    } cases[] = {
        {"another size than the texture's", big, {{4, 4}, 0}, "is 8192x8192, but 4x4 is needed"},
        {"a side above the bound", big, {{}, 4096}, "sides of more than 4096 pixels are not taken"},
        {"beyond the allocation limit (TGA)", huge, {}, "more than the image library may allocate"},
        {"beyond the allocation limit (PNG)", png, {{30000, 30000}, 0}, "more than the image library may allocate"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int status = testing::RunWithMemoryBound(std::size_t(48) << 20, [&] {
            try {
                LoadPicture(c.Path, c.Bounds);
            } catch (const TUserError& e) {
                return std::string(e.what()).find(c.Message) != std::string::npos ? 0 : 2;
            }
            return 1;
        });
        EXPECT_EQ(status, 0);
    }
    // The same through import into a 4x4 texture: refused, nothing written.
    fixtures::TFixtureDictionary fixture;
    fixture.Textures.push_back(fixtures::MakeDxtTexture("a", 4, 4, 1, {TBytes(8, 0x55)}));
    const TBytes before = fixtures::WriteDictionary(fixture);
    fixtures::WriteFile(dir.File("t.txd"), before);
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::copy_file(huge, dir.File("in/a.tga"));
    const int status = testing::RunWithMemoryBound(std::size_t(48) << 20, [&] {
        const testing::TCliRun run = testing::RunCliCaptured({"import", dir.File("t.txd"), "--from", dir.File("in")});
        return run.Status == kExitFailed && run.Out.find("more than the image library may allocate") != std::string::npos
                   ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fixtures::ReadFile(dir.File("t.txd")), before);

    EXPECT_EQ(PictureSize(big), (TPictureSize{8192, 8192}));
    EXPECT_THROW(PictureSize(png), TUserError);
}

// A bitmap cut short is refused, whatever its depth: the reader stops at
// the end of the file without a word, so the rows it never reached are
// found out. A bitmap whose rows hold the very bytes that find them out is
// read whole all the same.
TEST(LoadPicture, ABitmapCutShortIsRefused)
{
    testing::TTempDir dir;
    const auto saved = [&](const std::string& name, QImage image) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return fixtures::ReadFile(path);
    };
    QImage colour(64, 64, QImage::Format_RGB888);
    colour.fill(QColor(10, 200, 30));
    QImage withAlpha(64, 64, QImage::Format_ARGB32);
    withAlpha.fill(QColor(10, 200, 30, 90));
    QImage indexed(64, 64, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i) table.push_back(qRgb(i, 255 - i, 7));
    indexed.setColorTable(table);
    indexed.fill(0xA5);  // the first mark, everywhere
    QImage mono(64, 64, QImage::Format_Mono);
    mono.fill(1);
    const TBytes kinds[] = {saved("24.bmp", colour), saved("32.bmp", withAlpha), saved("8.bmp", indexed),
                            saved("1.bmp", mono)};
    for (const TBytes& whole : kinds) {
        SCOPED_TRACE(::testing::Message() << "depth " << int(whole[28]));
        const std::string path = dir.File("pic.bmp");
        fixtures::WriteFile(path, whole);
        EXPECT_EQ(LoadPicture(path).Image.Width, 64);
        const std::size_t data = whole[10] | whole[11] << 8;
        fixtures::WriteFile(path, TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(data + (whole.size() - data) / 2)));
        try {
            LoadPicture(path);
            ADD_FAILURE() << "a bitmap of half its rows was read";
        } catch (const TPelmoraError& e) {
            EXPECT_NE(std::string(e.what()).find("the pixel data is cut short: 32 of its 64 rows are not in the file"),
                      std::string::npos)
                << e.what();
        }
    }
    // A few kilobytes that claim 8192 x 8192, through replace: refused,
    // nothing written.
    TBytes claiming(kinds[0].begin(), kinds[0].begin() + 4096);
    for (const int at : {18, 22}) claiming[std::size_t(at)] = 0, claiming[std::size_t(at) + 1] = 0x20;
    fixtures::WriteFile(dir.File("claims.bmp"), claiming);
    fixtures::TFixtureDictionary fixture;
    fixture.Textures.push_back(fixtures::MakeDxtTexture("a", 4, 4, 1, {TBytes(8, 0x55)}));
    const TBytes before = fixtures::WriteDictionary(fixture);
    fixtures::WriteFile(dir.File("t.txd"), before);
    const testing::TCliRun run = testing::RunCliCaptured(
        {"replace", dir.File("t.txd"), "--index", "0", "--color", dir.File("claims.bmp"), "--resize"});
    EXPECT_EQ(run.Status, kExitFailed);
    EXPECT_NE(run.Err.find("claims.bmp: the pixel data is cut short"), std::string::npos) << run.Err;
    EXPECT_EQ(fixtures::ReadFile(dir.File("t.txd")), before);
}

} // namespace
} // namespace pelmora
