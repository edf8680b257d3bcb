/*
 * Builds an HD pack on disk from a layout that depends only on the entry count. HdPackLayout draws
 * each entry's texture sizes and formats from Mix, while MakeEntry cuts each picture from a shared
 * TSources, saves it at twice the texture's sides, and compresses a scaled-down copy into the
 * entry's dictionary. MakeHdPack builds the entries on several threads, writes the archive, and
 * marks the folder complete last.
 */
#include "unitHdPack.h"

#include "imaging/unitImageProcess.h"
#include "imaging/unitMipmaps.h"
#include "unitBenchPictures.h"
#include "unitDemoPictures.h"
#include "unitFixtureWriter.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace pelmora::bench {
namespace {

using fixtures::TBytes;

// A small deterministic generator, so that a pack is the same on every machine.
std::uint32_t Mix(std::uint32_t x)
{
    // Alternating xor-shifts and multiplications spread every input bit across the result, so
    // consecutive seeds give unrelated draws.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Sides of a game archive's textures: mostly 64 and 128, few of 1024
// (percentages; about 36,000 pixels a texture on average, as in a real
// pack of 7,700 textures).
int Side(std::uint32_t draw)
{
    constexpr struct { int Side, Percent; } kSides[] = {{64, 55}, {128, 28}, {256, 12}, {512, 4}, {1024, 1}};
    // The percentages add up to 100, so a draw of 70 gives 70 - 55 = 15, then 15 - 28 < 0, which
    // selects 128.
    int percent = int(draw % 100);
    for (const auto& row : kSides)
        if ((percent -= row.Percent) < 0) return row.Side;
    return 64;
}

QImage ToRgba(const fixtures::TPicture& picture)
{
    // The copy gives the QImage its own pixels, since the wrapped buffer belongs to the temporary
    // picture.
    return QImage(picture.Pixels.data(), picture.Width, picture.Height, QImage::Format_RGBA8888).copy();
}

std::vector<QImage> Sources(const char* sub, bool photographs)
{
    std::vector<QImage> images;
    for (const std::string& path : PictureFiles(sub))
        images.push_back(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888));
    // Only the photograph list falls back to a drawn brick wall, so Photographs is never empty
    // while Alpha may be.
    if (images.empty() && photographs) images.push_back(ToRgba(fixtures::DrawBrickWall(1024, 1024)));
    return images;
}

// A cut of `source` with the sides' proportions, from a quarter of it to
// all of it, scaled to width x height.
QImage Cut(const QImage& source, int width, int height, std::uint32_t draw)
{
    // fit is the largest scale at which a width x height cut still fits the source.
    const double fit = std::min(double(source.width()) / width, double(source.height()) / height);
    // scale runs from half to 0.99 of fit, so w and h stay within the source and the modulus below
    // is at least 1. For a 1024x1024 source and a 256x128 cut, fit is 4, and draw % 50 == 0 takes
    // a 512x256 region.
    const double scale = fit * (0.5 + double(draw % 50) / 100);
    const int w = std::max(1, int(width * scale)), h = std::max(1, int(height * scale));
    const int x = int(Mix(draw) % std::uint32_t(source.width() - w + 1));
    const int y = int(Mix(draw + 1) % std::uint32_t(source.height() - h + 1));
    return source.copy(x, y, w, h).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TRgbaImage FromQImage(const QImage& image)
{
    TRgbaImage rgba{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        rgba.Pixels.insert(rgba.Pixels.end(), line, line + std::size_t(image.width()) * 4);
    }
    return rgba;
}

// Every level of `picture` down to 1x1, as stored; levels below 4x4 take
// one block of zeros.
std::vector<TBytes> StoredLevels(TRgbaImage picture, TTexFormat format)
{
    std::vector<TBytes> levels;
    for (;;) {
        // Levels below 4x4 are still sized as one 4x4 block but are left zero rather than
        // compressed.
        const int w = std::max(4, picture.Width), h = std::max(4, picture.Height);
        levels.emplace_back(std::size_t(TextureDataNeeded(format, w, h)), 0);
        if (picture.Width >= 4 && picture.Height >= 4)
            CompressToDXT(picture.Pixels.data(), picture.Width, picture.Height, format, levels.back().data());
        // The loop ends only at the 1x1 level.
        if (picture.Width == 1 && picture.Height == 1) return levels;
        picture = HalveImage(picture);
    }
}

struct TSources {
    // Member initialisers run before the constructor body, so the "opaque" pictures follow the
    // "photos1024" ones.
    std::vector<QImage> Photographs = Sources("photos1024", true);
    std::vector<QImage> Alpha = Sources("alpha", false);
    TSources()
    {
        for (QImage& image : Sources("opaque", false)) Photographs.push_back(std::move(image));
    }
};

// Writes the pictures of `entry` (number `e`) and returns its dictionary.
TBytes MakeEntry(const TSources& sources, const THdEntry& entry, int e, const std::string& folder)
{
    // The stem drops the last four characters, the ".txd" of the entry name.
    const std::string pictures = folder + "/up/" + entry.Name.substr(0, entry.Name.size() - 4);
    std::filesystem::create_directories(pictures);
    fixtures::TFixtureDictionary dict;
    for (std::size_t t = 0; t < entry.Textures.size(); ++t) {
        const THdTexture& texture = entry.Textures[t];
        // Xoring in a constant keeps these draws apart from the ones HdPackLayout took from the
        // same seed.
        const std::uint32_t draw = Mix(std::uint32_t(e * 64 + int(t)) ^ 0x5bd1e995U);
        const QImage& photograph = sources.Photographs[draw % sources.Photographs.size()];
        QImage up = Cut(photograph, texture.Width * 2, texture.Height * 2, draw);
        // Without alpha pictures, a DXT3 texture keeps the photograph's own alpha.
        if (texture.Dxt3 && !sources.Alpha.empty())
            up.setAlphaChannel(Cut(sources.Alpha[draw % sources.Alpha.size()], up.width(), up.height(), draw >> 8)
                                   .convertToFormat(QImage::Format_Alpha8));
        up.save(QString::fromStdString(pictures + "/" + texture.Name + ".png"));
        // The stored texture is the saved picture scaled back to the texture's sides, so the PNG
        // reads as its upscaled version.
        const QImage stored = up.scaled(texture.Width, texture.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const TTexFormat format = texture.Dxt3 ? TTexFormat::DXT3 : TTexFormat::DXT1;
        dict.Textures.push_back(fixtures::MakeDxtTexture(texture.Name, texture.Width, texture.Height,
                                                         texture.Dxt3 ? 3 : 1,
                                                         StoredLevels(FromQImage(stored), format)));
    }
    return fixtures::WriteDictionary(dict);
}

} // namespace

std::vector<THdEntry> HdPackLayout(int entries)
{
    std::vector<THdEntry> layout(static_cast<std::size_t>(entries));
    for (int e = 0; e < entries; ++e) {
        char name[16];
        std::snprintf(name, sizeof name, "hd%04d", e);
        layout[std::size_t(e)].Name = std::string(name) + ".txd";
        // Each entry gets 8 to 12 textures.
        const int count = 8 + int(Mix(std::uint32_t(e)) % 5);
        for (int t = 0; t < count; ++t) {
            const std::uint32_t draw = Mix(std::uint32_t(e * 64 + t));
            // The same seed e*64+t picks the side, the halved height and, through its upper bits,
            // DXT3 for about one texture in five.
            const int side = Side(draw);
            // Every sixth texture is twice as wide as high.
            THdTexture texture{std::string(name) + "_" + std::to_string(t), side, draw % 6 == 0 ? side / 2 : side,
                               (draw >> 8) % 5 == 0};
            layout[std::size_t(e)].Textures.push_back(texture);
        }
    }
    return layout;
}

const std::string& MakeHdPack(const std::string& folder, int entries)
{
    const std::string complete = folder + "/complete";
    // The marker is written only after pack.img and pack.dir, so a folder left by an interrupted
    // build lacks it and is wiped and rebuilt.
    if (std::filesystem::exists(complete)) return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const TSources sources;
    const std::vector<THdEntry> layout = HdPackLayout(entries);
    std::vector<fixtures::TFixtureEntry> archive(layout.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    // At least one thread runs even when the core count is reported as 0.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            // Each thread takes the next index from the shared counter, so each archive slot is
            // written by one thread only; sources and layout are only read.
            for (std::size_t e; (e = next++) < layout.size();)
                archive[e] = {layout[e].Name, MakeEntry(sources, layout[e], int(e), folder)};
        });
    for (std::thread& thread : threads) thread.join();
    // The archive is written only after every thread has joined.
    const fixtures::TFixtureArchive written = fixtures::WriteArchive(archive);
    fixtures::WriteFile(folder + "/pack.img", written.Img);
    fixtures::WriteFile(folder + "/pack.dir", written.Dir);
    fixtures::WriteFile(complete, {});
    return folder;
}

} // namespace pelmora::bench
