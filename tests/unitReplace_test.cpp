/*
 * Tests ReplaceTextureInPlace, which encodes a colour bitmap and an optional alpha bitmap into one
 * texture's data region of a dictionary file on disk. The ReplaceTest fixture writes an
 * eight-texture dictionary, reads it back, saves a gradient BMP and snapshots the file's bytes.
 * Each test then replaces one texture and checks that only that texture's data region changed,
 * decoding the result through GetTexture and scoring it by PSNR. Other cases check that every
 * refusal (wrong sizes, formats, missing or broken files, shared archive entries, file-system
 * failures) leaves the file as it was, and how the header's alpha and format choose the encoding.
 */
#include "containers/unitDictionary.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitReplace.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using fixtures::TFixtureTexture;
using testing::TTempDir;
using testing::WrittenDictionary;

// 16x8 is 4x2 DXT blocks: 64 bytes for DXT1, and 128 for DXT3 and DXT5.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// Gentle gradients, different in each channel: DXT keeps them within a few
// levels, while a swapped channel, a mirrored picture or blocks in the wrong
// order are off by tens of levels.
QImage SourcePicture(int width, int height)
{
    // Every channel stays within 0 to 255 without clipping: red reaches 100, green 102, and blue
    // falls no lower than 200 - 3*22 = 134.
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(40 + 4 * x, 60 + 6 * y, 200 - 3 * (x + y)));
    return picture;
}

std::string SaveBmp(const QImage& picture, const std::string& path)
{
    // Throwing stops a test at the save rather than handing on a path to a file that was never
    // written.
    if (!picture.save(QString::fromStdString(path), "BMP")) throw std::runtime_error("cannot save " + path);
    return path;
}

// Peak signal-to-noise ratio of the decoded colour against the source, in dB.
double ColourPsnr(const TRgbaImage& decoded, const QImage& source)
{
    // Only R, G and B count. Decoded pixels are found with the decoded image's own width.
    double squared = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const std::uint8_t* p = &decoded.Pixels[std::size_t(y * decoded.Width + x) * 4];
            const QRgb s = source.pixel(x, y);
            for (const auto& [got, want] : {std::pair{p[0], qRed(s)}, {p[1], qGreen(s)}, {p[2], qBlue(s)}})
                squared += double(got - want) * double(got - want);
        }
    const double mse = squared / (3.0 * source.width() * source.height());
    // An exact match is capped at 99 dB. As a guide, 32 dB is a mean squared error of about 41,
    // roughly 6.4 levels RMS per channel.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A DXT1 texture marked as real files mark one with 1-bit alpha.
TFixtureTexture WithAlphaFlag(TFixtureTexture texture)
{
    // Raster 0x100 with the alpha flag set is the combination the opacity table below reports as
    // having alpha.
    texture.RasterFormat = 0x100;
    texture.HasAlpha = 1;
    return texture;
}

// Dictionary: the replaceable textures between others whose bytes must not move.
class ReplaceTest : public ::testing::Test {
protected:
    // These values are the positions of the textures in SetUp's list and must stay in step with
    // it.
    enum { kHead, kDxt1, kDxt3, kDxt5, kPalette, kRaw, kShort, kTail };

    void SetUp() override
    {
        TFixtureDictionary fixture;
        // "head" and "tail" surround the replaceable textures so that a stray write shows up. The
        // sizes are: dxt1 64 bytes plus a 16-byte 8x4 level, dxt3 and dxt5 128 each, pal a
        // 1024-byte palette plus 128 indices, raw 16*8*4 = 512, and short only 32 of the 64 bytes
        // its blocks need.
        fixture.Textures = {
            fixtures::MakeRaw32Texture("head", 4, 4, TBytes(64, 0xA1)),
            WithAlphaFlag(fixtures::MakeDxtTexture("dxt1", kWidth, kHeight, 1, {TBytes(64, 0x11), TBytes(16, 0x22)})),
            fixtures::MakeDxtTexture("dxt3", kWidth, kHeight, 3, {TBytes(128, 0x33)}),
            fixtures::MakeDxtTexture("dxt5", kWidth, kHeight, 5, {TBytes(128, 0x55)}),
            fixtures::MakePalette8Texture("pal", kWidth, kHeight, TBytes(1024, 0x66), TBytes(128, 1)),
            fixtures::MakeRaw32Texture("raw", kWidth, kHeight, TBytes(512, 0x77)),
            fixtures::MakeDxtTexture("short", kWidth, kHeight, 1, {TBytes(32, 0x88)}),
            fixtures::MakeDxtTexture("tail", 4, 4, 1, {TBytes(8, 0x99)}),
        };
        dict_.FileName = dir_.File("replace.txd");
        fixtures::WriteFile(dict_.FileName, fixtures::WriteDictionary(fixture));
        ReadDict(dict_);
        ASSERT_EQ(dict_.Textures.size(), 8u);
        colour_ = SaveBmp(source_, dir_.File("colour.bmp"));
        // The snapshot is taken after the dictionary is written, so each comparison is against the
        // file as the replace found it.
        before_ = fixtures::ReadFile(dict_.FileName);
    }

    // Exactly the data region of texture `index` differs from before.
    void ExpectOnlyDataRegionChanged(int index) const
    {
        const TTextureInfo& texture = dict_.Textures[std::size_t(index)];
        const auto begin = std::size_t(texture.DataOffset);
        // The allowed range is the texture's data region, from DataOffset for DataSize() bytes. A
        // byte changed anywhere else fails.
        testing::ExpectOnlyRangeChanged(before_, fixtures::ReadFile(dict_.FileName), begin,
                                        begin + std::size_t(texture.DataSize()));
    }

    void ExpectFileUnchanged() const { EXPECT_EQ(fixtures::ReadFile(dict_.FileName), before_); }

    // Decodes with formats_, which the every-format test widens to All.
    TRgbaImage Decode(int index) const
    {
        TRgbaImage image;
        EXPECT_TRUE(GetTexture(dict_, index, formats_, image));
        return image;
    }

    const QImage source_ = SourcePicture(kWidth, kHeight);
    TTempDir dir_;
    TDictionary dict_;
    TFormatSet formats_ = TFormatSet::Basic; // what Decode decodes
    std::string colour_;
    TBytes before_;
};

TEST_F(ReplaceTest, ColourOnlyDxt1WritesTheDataRegionAndStaysOpaque)
{
    ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, "");
    ExpectOnlyDataRegionChanged(kDxt1);
    const TRgbaImage image = Decode(kDxt1);
    EXPECT_GT(ColourPsnr(image, source_), 32.0);
    // With no alpha bitmap, every DXT1 pixel must decode opaque.
    for (std::size_t i = 3; i < image.Pixels.size(); i += 4) ASSERT_EQ(image.Pixels[i], 255) << "pixel " << i / 4;
}

TEST_F(ReplaceTest, Dxt1AlphaBitmapBelowHalfBecomesTransparent)
{
    // The left half's brightness is (120+130+130)/3 = 126 and the right half's is (130+128+128)/3
    // = 128. So 126, just under half, becomes transparent and 128 stays opaque.
    QImage mask(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) mask.setPixel(x, y, x < 8 ? qRgb(120, 130, 130) : qRgb(130, 128, 128));
    ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, SaveBmp(mask, dir_.File("mask.bmp")));
    ExpectOnlyDataRegionChanged(kDxt1);
    const TRgbaImage image = Decode(kDxt1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(image.Pixels[std::size_t(y * kWidth + x) * 4 + 3], x < 8 ? 0 : 255) << x << "," << y;
}

TEST_F(ReplaceTest, Dxt3AlphaIsTheAlphaBitmapsBrightness)
{
    // Brightness is (R + G + B) div 3: white 255, grey 128, pure red 85.
    const QRgb shades[] = {qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 0, 0),
                           qRgb(10, 20, 30),    qRgb(200, 100, 0),   qRgb(0, 255, 255), qRgb(60, 60, 61)};
    QImage mask(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) mask.setPixel(x, y, shades[(x + y) % 8]);
    ReplaceTextureInPlace(dict_, kDxt3, TFormatSet::Basic, colour_, SaveBmp(mask, dir_.File("mask.bmp")));
    ExpectOnlyDataRegionChanged(kDxt3);

    const TRgbaImage image = Decode(kDxt3);
    EXPECT_GT(ColourPsnr(image, source_), 32.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb s = shades[(x + y) % 8];
            const int want = (qRed(s) + qGreen(s) + qBlue(s)) / 3;
            // Four bits of alpha: the nearest multiple of 17.
            ASSERT_NEAR(image.Pixels[std::size_t(y * kWidth + x) * 4 + 3], want, 8) << x << "," << y;
        }
}

TEST(ReplaceTextureInPlace, WithoutAnAlphaBitmapTheTextureKeepsItsAlpha)
{
    // The same check for a colour-only replace and for a named alpha bitmap
    // that does not exist (the window's cancelled alpha dialog gives "").
    for (const TTexFormat format : {TTexFormat::DXT3, TTexFormat::DXT1}) {
        // An empty name means no alpha bitmap. The other name points at a file that is never
        // created and must be treated the same way.
        for (const char* alphaName : {"", "no-such-alpha.bmp"}) {
            SCOPED_TRACE(std::string(format == TTexFormat::DXT3 ? "DXT3 " : "DXT1 ") + alphaName);
            TTempDir dir;
            TFixtureDictionary fixture;
            fixture.Textures = {fixtures::MakeDxtTextureWithAlpha("alpha", kWidth, kHeight, format == TTexFormat::DXT3 ? 3 : 1)};
            TDictionary dict = WrittenDictionary(fixture, dir.File("alpha.txd"));
            TRgbaImage before;
            ASSERT_TRUE(GetTexture(dict, 0, TFormatSet::Basic, before));
            const QImage source = SourcePicture(kWidth, kHeight);
            const std::string alphaPath = *alphaName ? dir.File(alphaName) : "";

            ReplaceTextureInPlace(dict, 0, TFormatSet::Basic, SaveBmp(source, dir.File("colour.bmp")), alphaPath);
            TRgbaImage after;
            ASSERT_TRUE(GetTexture(dict, 0, TFormatSet::Basic, after));
            // DXT1's transparent pixels decode as magenta, whatever colour they were given.
            if (format == TTexFormat::DXT3) {
                EXPECT_GT(ColourPsnr(after, source), 30.0);
            }
            int transparent = 0;
            for (std::size_t i = 3; i < after.Pixels.size(); i += 4) {
                // Alpha is compared byte for byte with the texture before the replace.
                ASSERT_EQ(after.Pixels[i], before.Pixels[i]) << "pixel " << i / 4;
                transparent += after.Pixels[i] == 0;
            }
            EXPECT_GT(transparent, 0); // the fixture really has alpha to keep
        }
    }
}

TEST(SettleAlpha, WithoutAlphaOfItsOwnThePictureTakesTheTexturesAlpha)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    fixture.Textures = {fixtures::MakeDxtTextureWithAlpha("alpha", kWidth, kHeight, 3)};
    TDictionary dict = WrittenDictionary(fixture, dir.File("alpha.txd"));
    const TReplaceTarget target = ReadReplaceTarget(dict, 0, TFormatSet::Basic);
    ASSERT_TRUE(target.Shown);

    // Every byte starts at 7, alpha included, so any alpha byte other than 7 afterwards came from
    // the texture.
    TRgbaImage picture{kWidth, kHeight, std::vector<std::uint8_t>(target.Current.Pixels.size(), 7)};
    // The picture has no alpha of its own, so it takes the texture's alpha and keeps its colour.
    // SettleAlpha returns false here.
    EXPECT_FALSE(SettleAlpha(target, false, picture));
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i)
        ASSERT_EQ(picture.Pixels[i], i % 4 == 3 ? target.Current.Pixels[i] : 7) << "byte " << i;
    // The texture's current image compared with itself counts as already shown.
    EXPECT_TRUE(ShowsAlready(target, target.Current));
}

// A texture whose header says it has no alpha, by its alpha flag or by its
// format, stays opaque whatever alpha it is given, and the replacement says
// so; one with alpha takes it. Both layouts, as real files fill them.
TEST(ReplaceTextureInPlace, TextureWithoutAlphaStaysOpaque)
{
    const auto dxt = [](int compression, std::uint32_t raster, std::uint32_t alpha) {
        // 16x8 is 8 blocks, of 8 bytes for DXT1 and 16 for DXT3.
        const std::size_t blocks = kWidth / 4 * kHeight / 4;
        TFixtureTexture t = fixtures::MakeDxtTexture("t", kWidth, kHeight, compression,
                                                     {TBytes(blocks * (compression == 1 ? 8 : 16), 0x11)});
        t.RasterFormat = raster;
        t.HasAlpha = alpha;
        return t;
    };
    const auto raw32 = [](std::uint32_t raster) {
        TFixtureTexture t = fixtures::MakeRaw32Texture("t", kWidth, kHeight, TBytes(kWidth * kHeight * 4, 0x40));
        t.RasterFormat = raster;
        return t;
    };
    struct TRow {
        const char* Header;
        TFixtureTexture Texture;
        bool Opaque;
    } const rows[] = {
        {"platform 8 DXT1, 565, no alpha flag", dxt(1, 0x200, 0), true},
        {"platform 8 DXT1, 1555, alpha flag", dxt(1, 0x100, 1), false},
        {"platform 9 DXT1, flags 8", fixtures::AsD3D9(dxt(1, 0x200, 0), fixtures::FourCC("DXT1")), true},
        {"platform 9 DXT1, flags 9", fixtures::AsD3D9(dxt(1, 0x100, 1), fixtures::FourCC("DXT1")), false},
        {"platform 9 DXT3, flags 8", fixtures::AsD3D9(dxt(3, 0x300, 0), fixtures::FourCC("DXT3")), true},
        {"platform 8 32-bit 888", raw32(0x600), true},
        {"platform 9 X8R8G8B8 with the alpha flag", fixtures::AsD3D9(raw32(0x500), fixtures::kD3DX8R8G8B8), true},
        {"platform 9 A8R8G8B8, flags 1", fixtures::AsD3D9(raw32(0x500), fixtures::kD3DA8R8G8B8), false},
    };
    TTempDir dir;
    QImage mask(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) mask.setPixel(x, y, x < kWidth / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const std::string alphaPath = SaveBmp(mask, dir.File("mask.bmp"));
    const std::string colourPath = SaveBmp(SourcePicture(kWidth, kHeight), dir.File("colour.bmp"));
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Header);
        TFixtureDictionary fixture;
        fixture.Textures = {row.Texture};
        TDictionary dict = WrittenDictionary(fixture, dir.File("t.txd"));
        EXPECT_EQ(TextureIsOpaque(dict.Textures[0]), row.Opaque);
        TReplaceReport report;
        // The report is where the replace states that the alpha bitmap was not used.
        ReplaceTextureInPlace(dict, 0, TFormatSet::All, colourPath, alphaPath, {}, &report);
        EXPECT_EQ(report.AlphaIgnored, row.Opaque);
        TRgbaImage image;
        ASSERT_TRUE(GetTexture(dict, 0, TFormatSet::All, image));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(image.Pixels[std::size_t(y * kWidth + x) * 4 + 3], row.Opaque || x >= kWidth / 2 ? 255 : 0)
                    << x << "," << y;
    }
}

// Colour and Alpha take the temp dir, so each row writes its files only when it runs and into the
// fixture's folder. UserError says which catch handler the row's exception must reach.
struct TRefusal {
    const char* Fault;
    int Index;
    std::function<std::string(const TTempDir&)> Colour; // path of the colour file
    std::function<std::string(const TTempDir&)> Alpha;
    const char* Message; // what() must contain this
    bool UserError;      // a refusal the program words itself
};

std::string GoodColour(const TTempDir& dir) { return SaveBmp(SourcePicture(kWidth, kHeight), dir.File("good.bmp")); }
// An empty path means no alpha bitmap.
std::string NoAlpha(const TTempDir&) { return ""; }

// The "data region" row is texture 6, which stores 32 bytes where 4x2 blocks of 8 need 64. The
// missing-colour row passes a good alpha bitmap, so the fault must come from the colour file
// alone.
const TRefusal kRefusals[] = {
    {"colour bitmap turned on its side", 1, [](const TTempDir& d) { return SaveBmp(SourcePicture(kHeight, kWidth), d.File("side.bmp")); },
     NoAlpha, "side.bmp is 8x16; texture 1 'dxt1' needs 16x8", true},
    {"alpha bitmap of another size", 1, GoodColour,
     [](const TTempDir& d) { return SaveBmp(SourcePicture(kWidth, kWidth), d.File("square.bmp")); },
     "square.bmp is 16x16; texture 1 'dxt1' needs 16x8", true},
    {"DXT3 with a wrong alpha bitmap", 2, GoodColour,
     [](const TTempDir& d) { return SaveBmp(SourcePicture(kWidth, kHeight + 1), d.File("tall.bmp")); },
     "tall.bmp is 16x9; texture 2 'dxt3' needs 16x8", true},
    {"DXT5 texture", 3, GoodColour, NoAlpha, "'dxt5' is DXT5, 16bit: only DXT1 and DXT3 textures can be replaced", true},
    {"palettised texture", 4, GoodColour, NoAlpha, "'pal' is Uncompressed, 8bit", true},
    {"32-bit texture", 5, GoodColour, NoAlpha, "'raw' is Uncompressed, 32bit", true},
    {"data region smaller than the blocks", 6, GoodColour, NoAlpha, "holds 32 bytes of data, but its 16 x 8 blocks need 64", true},
    {"colour file that is no picture",
     1,
     [](const TTempDir& d) {
         fixtures::WriteFile(d.File("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
         return d.File("text.bmp");
     },
     NoAlpha, "text.bmp: cannot read the file as a picture", false},
    {"colour file that does not exist", 1, [](const TTempDir& d) { return d.File("missing.bmp"); }, GoodColour,
     "missing.bmp: no such file", false},
    {"no texture chosen", -1, GoodColour, NoAlpha, "there is no texture -1", false},
};

TEST_F(ReplaceTest, EveryRefusalLeavesTheFileUntouched)
{
    // Each row must be refused by one of the two handled exception types, and must land in the
    // handler that matches its UserError flag.
    for (const TRefusal& row : kRefusals) {
        SCOPED_TRACE(row.Fault);
        try {
            ReplaceTextureInPlace(dict_, row.Index, TFormatSet::Basic, row.Colour(dir_), row.Alpha(dir_));
            ADD_FAILURE() << "not refused";
        } catch (const TUserError& e) {
            EXPECT_TRUE(row.UserError) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << e.what();
        } catch (const TPelmoraError& e) {
            EXPECT_FALSE(row.UserError) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << e.what();
        }
        // The file is checked after every row, so each refusal must come before any byte is
        // written.
        ExpectFileUnchanged();
    }
}

// With every format: DXT5, 32-bit and palettised textures take their own
// writing (the 32-bit one stored B, G, R, A, exactly; the palettised one,
// of fewer colours than its palette holds, exactly too, with a palette of
// its own).
TEST_F(ReplaceTest, EveryFormatWritesDxt5And32BitAndPalettes)
{
    formats_ = TFormatSet::All;
    QImage grey(kWidth, kHeight, QImage::Format_RGB888);
    grey.fill(qRgb(128, 128, 128));
    // The brightness of grey 128 is 128, so every stored alpha must be 128.
    const std::string alpha = SaveBmp(grey, dir_.File("grey.bmp"));
    for (const int index : {int(kDxt5), int(kRaw), int(kPalette)}) {
        SCOPED_TRACE(index);
        // The snapshot is renewed per texture, because each earlier replace changed the file on
        // purpose.
        before_ = fixtures::ReadFile(dict_.FileName);
        ReplaceTextureInPlace(dict_, index, formats_, colour_, alpha);
        ExpectOnlyDataRegionChanged(index);
        const TRgbaImage image = Decode(index);
        // Above 98 dB means exact here. The smallest error above zero over 384 samples gives about
        // 74 dB, so only the capped 99 passes.
        EXPECT_GT(ColourPsnr(image, source_), index == kDxt5 ? 35.0 : 98.0);
        for (std::size_t a = 3; a < image.Pixels.size(); a += 4) ASSERT_EQ(image.Pixels[a], 128) << a;
    }
    const std::vector<std::uint8_t> stored = ReadTextureData(dict_, kRaw);
    const QRgb first = source_.pixel(0, 0);
    // The 32-bit texture stores each pixel as B, G, R, A.
    EXPECT_EQ(TBytes(stored.begin(), stored.begin() + 4),
              (TBytes{std::uint8_t(qBlue(first)), std::uint8_t(qGreen(first)), std::uint8_t(qRed(first)), 128}));
    // The palette's size field is kept; entries past the picture's colours are zero.
    const std::vector<std::uint8_t> palettised = ReadTextureData(dict_, kPalette);
    // The 128 distinct gradient colours fit in 256 entries. The count field after the 1024-byte
    // palette keeps its value, 16*8 = 128.
    EXPECT_EQ(LoadU32(&palettised[1024]), std::uint32_t(kWidth * kHeight));
    // Entry 255, the palette's last 4 bytes, is unused and so zero.
    EXPECT_EQ(TBytes(palettised.begin() + 1020, palettised.begin() + 1024), TBytes(4, 0));
}

// 16-bit kinds store each channel rounded to their bits; DXT2 and DXT4
// store the colour premultiplied by alpha and show it so.
TEST(ReplaceTextureInPlace, SixteenBitKindsRoundAndPremultipliedKindsPremultiply)
{
    const auto raw16 = [](const char* name, std::uint32_t raster) {
        // 4x4 pixels at two bytes each is 32 bytes. The raster kind set below picks the 16-bit
        // layout.
        TFixtureTexture texture = fixtures::MakeDxtTexture(name, 4, 4, 0, {TBytes(32, 0x5A)});
        texture.RasterFormat = raster;
        return texture;
    };
    TFixtureDictionary fixture;
    fixture.Textures = {raw16("565", 0x200), raw16("1555", 0x100), raw16("4444", 0x300), raw16("555", 0xA00),
                        fixtures::MakeDxtTexture("dxt2", 4, 4, 2, {TBytes(16, 0x5A)}),
                        fixtures::MakeDxtTexture("dxt4", 4, 4, 4, {TBytes(16, 0x5A)})};
    TTempDir dir;
    TDictionary dict = WrittenDictionary(fixture, dir.File("kinds.txd"));
    QImage colour(4, 4, QImage::Format_RGB888), alpha(4, 4, QImage::Format_RGB888);
    colour.fill(qRgb(200, 100, 50));
    alpha.fill(qRgb(102, 102, 102));
    const std::string colourPath = SaveBmp(colour, dir.File("c.bmp")), alphaPath = SaveBmp(alpha, dir.File("a.bmp"));

    // 200, 100, 50 and alpha 102 rounded: 5 bits 24, 12, 6; 6 bits 25; 4
    // bits 12, 6, 3, alpha 6; 1 bit of alpha 0.
    const std::uint16_t words[] = {24 << 11 | 25 << 5 | 6, 24 << 10 | 12 << 5 | 6, 6 << 12 | 12 << 8 | 6 << 4 | 3,
                                   24 << 10 | 12 << 5 | 6};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(TextureName(dict.Textures[std::size_t(i)]));
        ReplaceTextureInPlace(dict, i, TFormatSet::All, colourPath, alphaPath);
        const std::vector<std::uint8_t> stored = ReadTextureData(dict, i);
        // All 16 pixels must hold the same rounded word.
        for (std::size_t p = 0; p < 16; ++p) ASSERT_EQ(LoadU16(&stored[2 * p]), words[i]) << p;
    }
    // 200 * 102 / 255 = 80, 40, 20; alpha 102 is 6 * 17, exact in both.
    for (int i = 4; i < 6; ++i) {
        SCOPED_TRACE(TextureName(dict.Textures[std::size_t(i)]));
        ReplaceTextureInPlace(dict, i, TFormatSet::All, colourPath, alphaPath);
        TRgbaImage image;
        ASSERT_TRUE(GetTexture(dict, i, TFormatSet::All, image));
        for (std::size_t p = 0; p < image.Pixels.size(); p += 4) {
            EXPECT_NEAR(image.Pixels[p], 80, 4);
            EXPECT_NEAR(image.Pixels[p + 1], 40, 2);
            EXPECT_NEAR(image.Pixels[p + 2], 20, 4);
            EXPECT_EQ(image.Pixels[p + 3], 102);
        }
    }
}

TEST_F(ReplaceTest, DimensionRefusalNamesEachBitmapAndTheSizeNeeded)
{
    const std::string side = SaveBmp(SourcePicture(kHeight, kWidth), dir_.File("side.bmp"));
    const std::string square = SaveBmp(SourcePicture(kWidth, kWidth), dir_.File("square.bmp"));
    struct TRow {
        std::string Alpha;
        std::string Detail;
        std::optional<TPictureSize> AlphaSize;
    };
    // The detail lists each bitmap's size on its own line, ending with the size needed. what()
    // adds the file name and joins the lines with "; ". With no alpha bitmap, the alpha line is
    // absent and Alpha() is empty.
    const TRow rows[] = {
        {"", "colour bitmap " + side + " is 8x16\ntexture 2 'dxt3' needs 16x8", std::nullopt},
        {square, "colour bitmap " + side + " is 8x16\nalpha bitmap " + square + " is 16x16\ntexture 2 'dxt3' needs 16x8",
         TPictureSize{16, 16}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Alpha);
        try {
            ReplaceTextureInPlace(dict_, kDxt3, TFormatSet::Basic, side, row.Alpha);
            ADD_FAILURE() << "not refused";
        } catch (const TDimensionError& e) {
            EXPECT_EQ(e.what(), dict_.FileName + ": " + ReplaceAll(row.Detail, "\n", "; "));
            EXPECT_EQ(e.Detail(), row.Detail);
            EXPECT_EQ(e.Texture(), (TPictureSize{16, 8}));
            EXPECT_EQ(e.Colour(), (TPictureSize{8, 16}));
            EXPECT_EQ(e.Alpha(), row.AlphaSize);
        }
    }
    ExpectFileUnchanged();
}

TEST_F(ReplaceTest, DataRegionPastTheEndOfTheFileIsNotWritten)
{
    // The file lost its tail after it was read: the write would extend it.
    const auto cut = std::uintmax_t(dict_.Textures[kDxt1].DataOffset + 10);
    fs::resize_file(dict_.FileName, cut);
    // The snapshot is trimmed to match, so the check below proves that the refused replace neither
    // wrote nor extended the file.
    before_.resize(cut);
    try {
        ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, "");
        FAIL() << "not refused";
    } catch (const TPelmoraError& e) {
        EXPECT_NE(std::string(e.what()).find(dict_.FileName + ": texture 1 'dxt1' data"), std::string::npos)
            << e.what();
    }
    ExpectFileUnchanged();
}

TEST_F(ReplaceTest, VanishedFileIsAnErrorAndIsNotCreated)
{
    fs::remove(dict_.FileName);
    try {
        ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, "");
        FAIL() << "not refused";
    } catch (const TPelmoraError& e) {
        // The message must begin with the dictionary's file name.
        EXPECT_EQ(std::string(e.what()).rfind(dict_.FileName + ": ", 0), 0u) << e.what();
    }
    // The replace must not create a file that has vanished.
    EXPECT_FALSE(fs::exists(dict_.FileName));
}

TEST_F(ReplaceTest, ReadOnlyFileIsAnError)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
    fs::permissions(dict_.FileName, fs::perms::owner_read);
    EXPECT_THROW(ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, ""), TPelmoraError);
    fs::permissions(dict_.FileName, fs::perms::owner_read | fs::perms::owner_write);
    ExpectFileUnchanged();
}

TEST_F(ReplaceTest, ShortWriteIsReportedNotTakenForSuccess)
{
    // The system stops the write 10 bytes into the data region.
    bool threw = false;
    {
        // The limit lasts only for this block and is lifted before the checks below. If it could
        // not be set, the write would succeed and the test would prove nothing.
        const testing::TFileSizeLimit limit(std::size_t(dict_.Textures[kDxt1].DataOffset + 10));
        ASSERT_TRUE(limit.Applied());
        try {
            ReplaceTextureInPlace(dict_, kDxt1, TFormatSet::Basic, colour_, "");
        } catch (const TPelmoraError&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
}

// An .img with a .dir of older-layout textures, and a VER2 .img of
// platform-9 textures, as the newer release keeps them.
TEST(ReplaceTextureInPlace, WritesIntoTheArchiveEntryOnly)
{
    for (const bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "VER2, platform 9" : ".dir, platform 8");
        TTempDir dir;
        TFixtureDictionary fixture;
        fixture.Textures = {fixtures::MakeDxtTexture("a", 8, 8, 1, {TBytes(32, 0x11)}),
                            fixtures::MakeDxtTexture("b", 8, 8, 3, {TBytes(64, 0x22)})};
        if (ver2) {
            fixture.Textures[0] = fixtures::AsD3D9(fixture.Textures[0], fixtures::FourCC("DXT1"));
            fixture.Textures[1] = fixtures::AsD3D9(fixture.Textures[1], fixtures::FourCC("DXT3"));
        }
        // The 3000-byte entry fills two 2048-byte sectors, so the dictionary starts at byte 4096.
        // b's DataOffset is therefore an offset into the .img itself.
        const std::vector<fixtures::TFixtureEntry> entries = {{"model.dff", TBytes(3000, 0xDF)},
                                                              {"tex.txd", fixtures::WriteDictionary(fixture)}};
        const fixtures::TFixtureArchive archive = fixtures::WriteArchive(entries);
        // A VER2 image carries its own directory. The older layout keeps the directory in a
        // separate .dir file, which must not be touched.
        const TBytes before = ver2 ? fixtures::WriteVer2Archive(entries) : archive.Img;
        fixtures::WriteFile(dir.File("gta.img"), before);
        if (!ver2) fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);

        TDocument doc;
        LoadDict(doc, dir.File("gta.img"));
        ASSERT_EQ(doc.Dict.Textures.size(), 2u);
        const TTextureInfo& b = doc.Dict.Textures[1];
        ASSERT_GE(b.DataOffset, 2 * 2048);
        const std::string colour = SaveBmp(SourcePicture(8, 8), dir.File("c.bmp"));
        ReplaceTextureInPlace(doc.Dict, 1, TFormatSet::Basic, colour, "");

        const TBytes after = fixtures::ReadFile(dir.File("gta.img"));
        // ChangeOutside returns an empty string when no byte outside b's data region differs.
        ASSERT_EQ(
            fixtures::ChangeOutside(before, after, std::size_t(b.DataOffset), std::size_t(b.DataOffset + b.DataSize())),
            "");
        if (!ver2) {
            EXPECT_EQ(fixtures::ReadFile(dir.File("gta.dir")), archive.Dir);
        }
        TRgbaImage image;
        ASSERT_TRUE(GetTexture(doc.Dict, 1, TFormatSet::Basic, image));
        EXPECT_GT(ColourPsnr(image, SourcePicture(8, 8)), 30.0);
    }
}

// Two directory entries over the same bytes: any write into either is
// refused naming both, by replace and import alike, and nothing changes;
// listing and export read them as before.
TEST(ReplaceTextureInPlace, EntriesThatShareBytesAreRefusedNamingBoth)
{
    TTempDir dir;
    TFixtureDictionary fixture;
    fixture.Textures = {fixtures::MakeDxtTexture("a", 8, 8, 1, {TBytes(32, 0x11)})};
    fixtures::TFixtureArchive archive =
        fixtures::WriteArchive({{"model.dff", TBytes(3000, 0xDF)}, {"a.txd", fixtures::WriteDictionary(fixture)}});
    // This appends a second directory entry, b.txd, over the same sector as a.txd.
    const TBytes shared = fixtures::DirEntry(2, 1, "b.txd");  // a.txd's sector
    archive.Dir.insert(archive.Dir.end(), shared.begin(), shared.end());
    const std::string img = dir.File("gta.img");
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(dir.File("gta.dir"), archive.Dir);
    const std::string colour = SaveBmp(SourcePicture(8, 8), dir.File("c.bmp"));

    TDocument doc;
    LoadDict(doc, img);
    try {
        ReplaceTextureInPlace(doc.Dict, 0, TFormatSet::Basic, colour, "");
        ADD_FAILURE() << "a write into a shared entry went through";
    } catch (const TUserError& e) {
        // The message names the other entry by number and name, and where the shared bytes begin.
        EXPECT_NE(std::string(e.what()).find("'a.txd' and 2 'b.txd' share the bytes from 0x1000"), std::string::npos)
            << e.what();
    }
    const testing::TCliRun replace =
        testing::RunCliCaptured({"replace", img, "--entry", "b.txd", "--index", "0", "--color", colour});
    EXPECT_EQ(replace.Status, kExitFailed);
    // Replacing through b.txd on the command line is refused too, naming a.txd as the other entry.
    EXPECT_NE(replace.Err.find("'b.txd' and 1 'a.txd' share"), std::string::npos) << replace.Err;

    ASSERT_EQ(testing::RunCliCaptured({"export", img, "--as", "png", "--out", dir.File("ex")}).Status, kExitOk);
    // The export made a folder per entry. Overwriting a.png in each, as BMP under the .png name,
    // with a mirrored picture gives the import something different to write.
    for (const char* folder : {"a", "b"}) SaveBmp(SourcePicture(8, 8).mirrored(), dir.File(std::string("ex/") + folder + "/a.png"));
    const testing::TCliRun import = testing::RunCliCaptured({"import", img, "--from", dir.File("ex")});
    EXPECT_EQ(import.Status, kExitFailed);
    // Import reports no replacement and the sharing fault. Neither file changes, and listing still
    // shows both entries.
    EXPECT_NE(import.Out.find("0 replaced"), std::string::npos) << import.Out;
    EXPECT_NE(import.Out.find("share the bytes"), std::string::npos) << import.Out;
    EXPECT_EQ(fixtures::ReadFile(img), archive.Img);
    EXPECT_EQ(fixtures::ReadFile(dir.File("gta.dir")), archive.Dir);
    EXPECT_EQ(testing::RunCliCaptured({"list", img}).Out, "1\ta.txd\t4096\n2\tb.txd\t4096\n");
}

} // namespace
} // namespace pelmora
