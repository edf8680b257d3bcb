// pelmora-fuzz-seeds: writes the seed corpora of the fuzz targets, made by
// the fixture writer, into DIR/<target>/. The seeds in fuzz/corpus/ were
// written by it; run it again after changing the fixture layout.

#include "unitDemo.h"
#include "unitFuzzSupport.h"

#include <QBuffer>
#include <QImage>

#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace pelmora;
using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using fixtures::TFixtureTexture;

using TSeeds = std::map<std::string, TBytes>;

// Wraps a texture list into a fixture dictionary, leaving its other fields at their defaults.
TFixtureDictionary Dictionary(std::vector<TFixtureTexture> textures)
{
    TFixtureDictionary dict;
    dict.Textures = std::move(textures);
    return dict;
}

// Platform-9 textures of every format field the reader tells apart.
TFixtureDictionary Platform9Dictionary()
{
    using fixtures::AsD3D9;
    using fixtures::FourCC;
    using fixtures::MakeDxtTexture;
    // A 4x2 palette texture whose raster format is overwritten after it is made, so the reader
    // meets this format value on a palette texture.
    TFixtureTexture pal4 = fixtures::MakePalette8Texture("p4", 4, 2, TBytes(128, 0x66), TBytes(8, 3));
    pal4.RasterFormat = 0x4500;
    // Each texture is wrapped by AsD3D9 with its own format field: a FourCC for the DXT kinds and
    // a constant for the others, so every branch the reader tells apart gets a seed.
    return Dictionary({
        AsD3D9(MakeDxtTexture("dxt1", 8, 8, 1, {TBytes(32, 0x11), TBytes(8, 0x22)}), FourCC("DXT1")),
        AsD3D9(MakeDxtTexture("dxt3", 4, 4, 3, {TBytes(16, 0x33)}), FourCC("DXT3")),
        AsD3D9(MakeDxtTexture("dxt5", 4, 4, 5, {TBytes(16, 0x55)}), FourCC("DXT5")),
        AsD3D9(fixtures::MakeRaw32Texture("argb", 2, 2, TBytes(16, 0x44)), fixtures::kD3DA8R8G8B8),
        AsD3D9(fixtures::MakeRaw32Texture("xrgb", 2, 2, TBytes(16, 0x45)), fixtures::kD3DX8R8G8B8),
        AsD3D9(fixtures::MakePalette8Texture("p8", 2, 2, TBytes(1024, 0x46), {1, 2, 3, 4}), fixtures::kD3DP8),
        AsD3D9(pal4, fixtures::kD3DP8),
        AsD3D9(MakeDxtTexture("rgb565", 4, 4, 0, {TBytes(32, 0x5A)}), fixtures::kD3DR5G6B5),
    });
}

// Small dictionaries of every kind the reader and decoders know.
std::map<std::string, TFixtureDictionary> SmallDictionaries()
{
    using fixtures::EncodeMipChain;
    using fixtures::MakeDxtTexture;
    // An 8x8 DXT1 with three levels of 32, 8 and 8 bytes, and an alpha name, so the seeds hold mip
    // chains and alpha names.
    TFixtureTexture wall = MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0x11), TBytes(8, 0x22), TBytes(8, 0x33)});
    wall.AlphaName = "wallmask";
    TFixtureTexture pal4 = fixtures::MakePalette8Texture("pal4", 4, 2, TBytes(128, 0x66), TBytes(8, 3));
    pal4.RasterFormat = 0x4500;
    TFixtureTexture rgb565 = MakeDxtTexture("rgb565", 4, 4, 0, {TBytes(32, 0x5A)});
    // A 4x4 DXT1 with 20 extension bytes after its data, so the seeds also cover trailing bytes
    // inside a texture.
    TFixtureTexture padded = MakeDxtTexture("padded", 4, 4, 1, {TBytes(8, 0x44)});
    padded.Extension = TBytes(20, 0xEE);
    const fixtures::TIndexedPicture sky = fixtures::DrawPaletteSky(8, 8);

    std::map<std::string, TFixtureDictionary> dicts;
    // A 2x1 raw texture needs 2*1*4 = 8 bytes, which is what badge is given.
    dicts["three.txd"] = Dictionary({wall, fixtures::MakePalette8Texture("sky", 2, 2, TBytes(1024, 0x44), {1, 2, 3, 4}),
                                     fixtures::MakeRaw32Texture("badge", 2, 1, TBytes(8, 0x55))});
    // Unlike the constant-byte fills elsewhere, these textures hold encoded drawings, so the
    // decoders start from data that gives varied pixels.
    dicts["encoded.txd"] =
        Dictionary({MakeDxtTexture("tiles", 16, 16, 1, EncodeMipChain(fixtures::DrawTiles(16), TTexFormat::DXT1, 3)),
                    MakeDxtTexture("glow", 8, 8, 3, EncodeMipChain(fixtures::DrawGlow(8, 8), TTexFormat::DXT3, 2)),
                    fixtures::MakePalette8Texture("sky", 8, 8, sky.Palette, sky.Indices),
                    fixtures::MakeRaw32Texture("badge", 4, 4, fixtures::DrawBadge(4, 4).Pixels)});
    dicts["pal4-and-unsupported.txd"] =
        Dictionary({pal4, MakeDxtTexture("dxt5", 4, 4, 5, {TBytes(16, 0x77)}), rgb565, padded});
    // Names with a parent-folder step, separators, control characters and a 32-character length,
    // for the export target's check that every file stays inside its folder. The third name passes
    // its length of 12 explicitly.
    dicts["odd-names.txd"] = Dictionary({MakeDxtTexture("../up", 4, 4, 1, {TBytes(8, 1)}),
                                         MakeDxtTexture("a/b\\c:d", 4, 4, 1, {TBytes(8, 2)}),
                                         MakeDxtTexture(std::string("tab\tnl\n\x1B[31m", 12), 4, 4, 1, {TBytes(8, 3)}),
                                         MakeDxtTexture(std::string(32, 'x'), 4, 4, 1, {TBytes(8, 4)})});
    // A dictionary with no textures, for which the export target's loop does nothing.
    dicts["empty.txd"] = Dictionary({});
    dicts["platform9.txd"] = Platform9Dictionary();
    return dicts;
}

// Only the dictionary corpus gets the demo dictionary. The export, desktop and rewrite corpora are
// built without it.
TSeeds DictionarySeeds(bool withDemo)
{
    TSeeds seeds;
    for (const auto& [name, dict] : SmallDictionaries()) seeds[name] = fixtures::WriteDictionary(dict);
    if (withDemo) seeds["demo.txd"] = fixtures::WriteDictionary(fixtures::DemoDictionary());
    return seeds;
}

// Lays out an archive the way the archive target splits its input: the .dir bytes with a 16-bit
// length prefix, then the .img bytes as the rest. A directory over 65535 bytes makes
// AppendLengthPrefixed throw.
TBytes ArchiveSeed(const fixtures::TFixtureArchive& archive)
{
    TBytes seed;
    fuzz::AppendLengthPrefixed(seed, archive.Dir);
    seed.insert(seed.end(), archive.Img.begin(), archive.Img.end());
    return seed;
}

TSeeds ArchiveSeeds()
{
    const auto dicts = SmallDictionaries();
    TSeeds seeds;
    seeds["small.img"] = ArchiveSeed(fixtures::WriteArchive({
        {"car.dff", TBytes(100, 0xCC)},
        {"world.txd", fixtures::WriteDictionary(dicts.at("three.txd"))},
        {"HUD.TXD", fixtures::WriteDictionary(dicts.at("encoded.txd"))},
        {"notes.txt", TBytes(10, 'n')},
    }));
    // A directory entry is added after the archive was written, so the directory names an entry
    // for which no data was written into Img.
    fixtures::TFixtureArchive far = fixtures::WriteArchive({{"near.txd", fixtures::WriteDictionary(dicts.at("three.txd"))}});
    const TBytes farEntry = fixtures::DirEntry(0x0FFFFF, 1, "far.txd");
    far.Dir.insert(far.Dir.end(), farEntry.begin(), farEntry.end());
    seeds["far-entry.img"] = ArchiveSeed(far);
    seeds["demo.img"] = ArchiveSeed(fixtures::WriteArchive(fixtures::DemoArchiveEntries(fixtures::DemoDictionary())));
    // A VER2 archive carries its directory itself: the .dir part is empty.
    TBytes ver2;
    // An empty part is written as the two length bytes 0, 0.
    fuzz::AppendLengthPrefixed(ver2, {});
    const TBytes img = fixtures::WriteVer2Archive({
        {"car.dff", TBytes(100, 0xCC)},
        {"world.txd", fixtures::WriteDictionary(dicts.at("three.txd"))},
        {"hud.txd", fixtures::WriteDictionary(dicts.at("platform9.txd"))},
    });
    ver2.insert(ver2.end(), img.begin(), img.end());
    seeds["ver2.img"] = ver2;
    return seeds;
}

// Encodes in memory through Qt's BMP writer. A failure throws, and main reports it with exit
// status 1.
TBytes Bitmap(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP")) throw std::runtime_error("cannot write a BMP seed");
    return TBytes(bytes.begin(), bytes.end());
}

// Draws in RGB32 and then converts to the requested format. qRgb keeps only the low 8 bits of each
// channel, so at x = 7 red is 280 & 0xFF = 24.
QImage Picture(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 40, y * 40, (x + y) * 20));
    return image.convertToFormat(format);
}

// The selector byte, then the length-prefixed colour bitmap, then the alpha bitmap as the
// unprefixed rest. Without an alpha the rest is empty.
TBytes ReplaceSeed(int selector, const QImage& colour, const QImage* alpha)
{
    TBytes seed{std::uint8_t(selector)};
    fuzz::AppendLengthPrefixed(seed, Bitmap(colour));
    if (alpha) {
        const TBytes alphaBytes = Bitmap(*alpha);
        seed.insert(seed.end(), alphaBytes.begin(), alphaBytes.end());
    }
    return seed;
}

// Bitmaps of each replace texture's size (and one of a wrong size) in the
// BMP flavours Qt writes: 24-bit, 32-bit with alpha, 8-bit grey, 1-bit.
TSeeds ReplaceSeeds()
{
    // The same bit 3 that the replace target reads as an alpha being given.
    constexpr int kWithAlpha = 0x08;
    const fixtures::TFixtureDictionary dict = fuzz::ReplaceDictionary();
    TSeeds seeds;
    // Two seeds per texture: one with no alpha, and one with a grey alpha. For index 2 the
    // selectors are 2 and 10.
    for (int index = 0; index < fuzz::kReplaceTextureCount; ++index) {
        const TFixtureTexture& t = dict.Textures[std::size_t(index)];
        const QImage colour = Picture(t.Width, t.Height, QImage::Format_RGB888);
        const QImage grey = Picture(t.Width, t.Height, QImage::Format_Grayscale8);
        const std::string stem = "texture" + std::to_string(index);
        seeds[stem + "-colour.bin"] = ReplaceSeed(index, colour, nullptr);
        seeds[stem + "-colour-alpha.bin"] = ReplaceSeed(index | kWithAlpha, colour, &grey);
    }
    const QImage mono = Picture(8, 8, QImage::Format_Mono);
    seeds["texture0-argb-mono.bin"] = ReplaceSeed(0 | kWithAlpha, Picture(8, 8, QImage::Format_ARGB32), &mono);
    // A 4x8 bitmap for texture 0, which is 8x8, so the size check is reached.
    seeds["texture0-wrong-size.bin"] = ReplaceSeed(0, Picture(4, 8, QImage::Format_RGB888), nullptr);
    // Selector 7 has all three index bits set, which the replace target reads as no texture (index
    // -1).
    seeds["no-texture.bin"] = ReplaceSeed(7, Picture(8, 8, QImage::Format_RGB888), nullptr);
    return seeds;
}

// Creates the folder if needed and overwrites same-named files, so it can be run again over an
// existing corpus.
void WriteSeeds(const std::filesystem::path& folder, const TSeeds& seeds)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) fixtures::WriteFile((folder / name).string(), bytes);
}

} // namespace

int main(int argc, char** argv)
{
    // Usage errors exit with 2, apart from failures while writing (1).
    if (argc != 2) {
        std::cerr << "Usage: pelmora-fuzz-seeds DIR\nWrites DIR/dictionary, DIR/archive, DIR/replace, DIR/export, DIR/desktop, DIR/rewrite.\n";
        return 2;
    }
    try {
        const std::filesystem::path root = argv[1];
        WriteSeeds(root / "dictionary", DictionarySeeds(true));
        WriteSeeds(root / "archive", ArchiveSeeds());
        WriteSeeds(root / "replace", ReplaceSeeds());
        WriteSeeds(root / "export", DictionarySeeds(false));
        WriteSeeds(root / "desktop", DictionarySeeds(false));
        WriteSeeds(root / "rewrite", DictionarySeeds(false));
    } catch (const std::exception& e) {
        std::cerr << "pelmora-fuzz-seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
