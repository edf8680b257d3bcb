// The image-format plugin as a Qt program meets it: QImageReader with the
// built plugin on its library path reads dictionaries from files and
// buffers, one image per texture, in whichever way the program steps
// through them, and takes any input without harm.

#include "containers/unitDictionary.h"
#include "imageformat/unitTxdHandler.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitJournal.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <filesystem>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::TBytes;
using testing::TTempDir;

// Makes QImageReader find the plugin of this build.
void UseBuiltPlugin()
{
    static const bool added = [] {
        QCoreApplication::addLibraryPath(QStringLiteral(PELMORA_PLUGIN_DIR));
        return true;
    }();
    ASSERT_TRUE(added);
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("txd"));
}

// Textures of several formats, the last of a format without a decoder.
fixtures::TFixtureDictionary MixedDictionary()
{
    TBytes bgra;
    for (int i = 0; i < 6 * 3; ++i) bgra.insert(bgra.end(), {std::uint8_t(i * 13), std::uint8_t(i * 7), 200, std::uint8_t(i * 14)});
    TBytes palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {std::uint8_t(i), std::uint8_t(255 - i), 9, 255});
    fixtures::TFixtureTexture unknown = fixtures::MakeDxtTexture("unknown", 8, 4, 1, {TBytes(16, 0x5A)});
    unknown.Compression = 9;
    fixtures::TFixtureDictionary dict;
    dict.Textures = {
        fixtures::MakeDxtTextureWithAlpha("cutout", 16, 8, 1),
        fixtures::MakeDxtTextureWithAlpha("smooth", 8, 12, 3),
        fixtures::MakeRaw32Texture("badge", 6, 3, bgra),
        fixtures::MakePalette8Texture("sky", 2, 2, palette, {0, 80, 160, 255}),
        fixtures::AsD3D9(fixtures::MakeDxtTextureWithAlpha("nine", 4, 4, 3), fixtures::FourCC("DXT3")),
        unknown,
    };
    return dict;
}

// What the core decodes for texture `index`, as the plugin should give it;
// a null image for one without a decoder.
QImage Decoded(const std::string& path, int index)
{
    TDictionary dict;
    dict.FileName = path;
    ReadDict(dict);
    TRgbaImage rgba;
    if (!GetTexture(dict, index, TFormatSet::All, rgba)) return {};
    return QImage(rgba.Pixels.data(), rgba.Width, rgba.Height, rgba.Width * 4, QImage::Format_RGBA8888).copy();
}

// The ways a program steps through a multi-image file.
enum class TStepping { JumpToEach, ReadRepeatedly, ReadWhileCanRead, ReadThenJumpToNext };

// Reads images until the stepping says there are no more (at most 1000), a
// failed read as a null image; with the size reported before each read.
std::vector<std::pair<QSize, QImage>> ReadAll(QImageReader& reader, TStepping stepping)
{
    std::vector<std::pair<QSize, QImage>> images;
    const auto readOne = [&] {
        const QSize size = reader.size();
        images.emplace_back(size, reader.read());
    };
    const int count = reader.imageCount();
    for (int i = 0; i < 1000; ++i) {
        switch (stepping) {
        case TStepping::JumpToEach:
            if (i == count) return images;
            EXPECT_TRUE(reader.jumpToImage(i));
            EXPECT_EQ(reader.currentImageNumber(), i);
            break;
        case TStepping::ReadRepeatedly:
            if (i == count) return images;
            break;
        case TStepping::ReadWhileCanRead:
            if (!reader.canRead()) return images;
            break;
        case TStepping::ReadThenJumpToNext:
            if (i > 0 && !reader.jumpToNextImage()) return images;
            break;
        }
        readOne();
    }
    return images;
}

void ExpectImagesOf(const std::string& path, const std::vector<std::pair<QSize, QImage>>& images)
{
    TDictionary dict;
    dict.FileName = path;
    ReadDict(dict);
    ASSERT_EQ(images.size(), dict.Textures.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const TTextureInfo& texture = dict.Textures[i];
        // The size comes from the header, also for a texture that cannot be decoded.
        EXPECT_EQ(images[i].first, QSize(texture.Width(), texture.Height()));
        const QImage expected = Decoded(path, int(i));
        EXPECT_EQ(images[i].second.isNull(), expected.isNull());
        if (!expected.isNull()) {
            EXPECT_EQ(images[i].second.convertToFormat(QImage::Format_RGBA8888), expected);
            EXPECT_EQ(images[i].second.text(QStringLiteral("Name")), QString::fromLatin1(TextureName(texture)));
        }
    }
}

TEST(TxdPlugin, ReadsEveryTextureWhicheverWayTheProgramSteps)
{
    UseBuiltPlugin();
    TTempDir dir;
    const std::string path = dir.File("mixed.txd");
    fixtures::WriteFile(path, fixtures::WriteDictionary(MixedDictionary()));
    const std::pair<TStepping, const char*> steppings[] = {
        {TStepping::JumpToEach, "jumpToImage(i), read()"},
        {TStepping::ReadRepeatedly, "read() imageCount() times"},
        {TStepping::ReadWhileCanRead, "read() while canRead()"},
        {TStepping::ReadThenJumpToNext, "read(), jumpToNextImage(), read() ..."},
    };
    for (const auto& [stepping, name] : steppings) {
        SCOPED_TRACE(name);
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format(), "txd");
        EXPECT_EQ(reader.imageCount(), 6);
        ExpectImagesOf(path, ReadAll(reader, stepping));
    }
}

// A write into the file that was stopped (its rollback journal is beside
// it) may have left old and new bytes side by side: nothing is shown until
// Pelmora has rolled it back.
TEST(TxdPlugin, ShowsNothingOfAFileAWriteWasStoppedIn)
{
    UseBuiltPlugin();
    TTempDir dir;
    const std::string path = dir.File("mixed.txd");
    fixtures::WriteFile(path, fixtures::WriteDictionary(MixedDictionary()));
    const std::string journal = RollbackJournalPath(path);
    fixtures::WriteFile(journal, TBytes(64, 0));
    QImage image;
    EXPECT_FALSE(QImageReader(QString::fromStdString(path)).read(&image));
    fs::remove(journal);
    EXPECT_TRUE(QImageReader(QString::fromStdString(path)).read(&image));
}

TEST(TxdPlugin, TellsDictionariesByContentWithoutConsumingTheDevice)
{
    UseBuiltPlugin();
    TTempDir dir;
    const TBytes bytes = fixtures::WriteDictionary(MixedDictionary());
    // A file without the suffix, and a buffer, which is copied before reading.
    const std::string path = dir.File("no-suffix");
    fixtures::WriteFile(path, bytes);
    QImageReader byName(QString::fromStdString(path));
    EXPECT_EQ(byName.format(), "txd");
    ExpectImagesOf(path, ReadAll(byName, TStepping::JumpToEach));

    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader fromBuffer(&buffer);
    EXPECT_TRUE(fromBuffer.canRead());
    EXPECT_EQ(fromBuffer.format(), "txd");
    EXPECT_EQ(buffer.pos(), 0);
    ExpectImagesOf(path, ReadAll(fromBuffer, TStepping::ReadRepeatedly));

    // Another picture is left to its own reader.
    QBuffer png;
    ASSERT_TRUE(png.open(QIODevice::ReadWrite));
    ASSERT_TRUE(QImage(2, 2, QImage::Format_RGB32).save(&png, "PNG"));
    png.seek(0);
    EXPECT_EQ(QImageReader(&png).format(), "png");
}

TEST(TxdPlugin, ReadsEveryTextureOfRealDictionariesAsTheCoreDecodesIt)
{
    PELMORA_REQUIRE_SAMPLES();
    UseBuiltPlugin();
    for (const char* sample : {"d3d8/hands.txd", "d3d8/menu.txd", "d3d8/MISC.TXD", "d3d8/pad.txd", "d3d8/frontend.txd",
                               "d3d8/particle.txd", "d3d9/hud.txd", "d3d9/bars.txd", "other/radar00.txd"}) {
        SCOPED_TRACE(sample);
        const std::string path = testing::SamplePath(sample);
        QImageReader reader(QString::fromStdString(path));
        ExpectImagesOf(path, ReadAll(reader, TStepping::ReadThenJumpToNext));
    }
}

TEST(TxdPlugin, EveryFuzzInputIsTakenWithoutHarm)
{
    UseBuiltPlugin();
    int inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path root = fs::path(PELMORA_FUZZ_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            // Forced to be read as a dictionary, whatever it is.
            QImageReader reader(QString::fromStdString(entry.path().string()), "txd");
            const int count = reader.imageCount();
            EXPECT_GE(count, 0);
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(reader.jumpToImage(i));
                const QSize size = reader.size();
                const QImage image = reader.read();
                if (!image.isNull()) {
                    EXPECT_EQ(image.size(), size);
                }
            }
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 20);
}

} // namespace
} // namespace pelmora
