// Hostile files: dictionaries and archives cut short, with sizes, counts,
// positions and names that lie, each made by the fixture writer and opened
// through the core (as the window does) and through the command line.
// Every row says what must come out: which textures are listed, which
// message names the file and the fault, and which files an export writes.

#include "app/unitCli.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "imageformat/unitTxdHandler.h"
#include "imaging/unitTextureReads.h"
#include "imaging/unitThumbnail.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::TBytes;
using fixtures::TFixtureDictionary;
using fixtures::TFixtureTexture;
using testing::TCliRun;
using testing::TTempDir;

// ---- The files -------------------------------------------------------------

// wall: DXT1 32x32 with two more levels and an alpha name; sky: 8-bit
// palettised 2x2; badge: 32-bit 2x1. wall is large enough that a file cut
// inside its data still has room for all three windows, so the cut reaches
// the texture reader instead of the count check.
TFixtureDictionary Base()
{
    TFixtureTexture wall =
        fixtures::MakeDxtTexture("wall", 32, 32, 1, {TBytes(512, 0x11), TBytes(128, 0x22), TBytes(32, 0x33)});
    wall.AlphaName = "wallmask";
    TFixtureDictionary dict;
    dict.Textures = {wall, fixtures::MakePalette8Texture("sky", 2, 2, TBytes(1024, 0x44), {1, 2, 3, 4}),
                     fixtures::MakeRaw32Texture("badge", 2, 1, TBytes(8, 0x55))};
    return dict;
}

const TBytes& BaseBytes()
{
    static const TBytes bytes = fixtures::WriteDictionary(Base());
    return bytes;
}

// Landmarks of Base() in the file.
namespace at {
const std::int64_t Count = 24;
std::int64_t Window(int index) { return fixtures::TextureWindowOffset(Base(), index); }
std::int64_t Field(int index, int offset) { return Window(index) + offset; }
const std::int64_t WallData = Window(0) + kRawHeaderSize;
const std::int64_t WallMip1Size = WallData + 512;
const std::int64_t WallMip2Size = WallMip1Size + 4 + 128;
const std::int64_t WallEnd = WallMip2Size + 4 + 32;
const std::int64_t SkyPalette = Window(1) + kRawHeaderSize - 4;
const std::int64_t SkyIndexSize = SkyPalette + 1024;
const std::int64_t BadgeData = Window(2) + kRawHeaderSize;
const std::int64_t BadgeEnd = BadgeData + 8;
} // namespace at

TBytes Cut(std::int64_t length) { return TBytes(BaseBytes().begin(), BaseBytes().begin() + length); }

TBytes Patch32(std::int64_t offset, std::uint32_t value)
{
    TBytes bytes = BaseBytes();
    StoreU32(bytes.data() + offset, value);
    return bytes;
}

TBytes Patch16(std::int64_t offset, std::uint16_t value)
{
    TBytes bytes = BaseBytes();
    StoreU16(bytes.data() + offset, value);
    return bytes;
}

TBytes Patch8(std::int64_t offset, std::uint8_t value)
{
    TBytes bytes = BaseBytes();
    bytes[std::size_t(offset)] = value;
    return bytes;
}

TBytes OneTexture(const std::string& name, const std::string& alphaName = "")
{
    TFixtureDictionary dict;
    dict.Textures = {fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x66)})};
    dict.Textures[0].AlphaName = alphaName;
    return fixtures::WriteDictionary(dict);
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A VER2 archive: the signature, `count`, the raw `entries`, then `data`
// from sector 1 when there is any.
TBytes Ver2(std::uint32_t count, std::initializer_list<TBytes> entries, const TBytes& data = {})
{
    TBytes img = fixtures::Ver2Header(count);
    for (const TBytes& entry : entries) img.insert(img.end(), entry.begin(), entry.end());
    if (!data.empty()) {
        img.resize(kSectorSize, 0);
        img.insert(img.end(), data.begin(), data.end());
    }
    return img;
}

// A platform-9 dictionary of one 2x2 P8 texture "p8" (palette bytes 0x46)
// whose index data size is `indexSize`.
TBytes Platform9Palette(std::uint32_t indexSize)
{
    TFixtureDictionary dict;
    dict.Textures = {fixtures::AsD3D9(fixtures::MakePalette8Texture("p8", 2, 2, TBytes(1024, 0x46), {1, 2, 3, 4}),
                                      fixtures::kD3DP8)};
    TBytes bytes = fixtures::WriteDictionary(dict);
    StoreU32(bytes.data() + fixtures::TextureWindowOffset(dict, 0) + kRawHeaderSize - 4 + 1024, indexSize);
    return bytes;
}

bool StartsWithVer2(const std::optional<TBytes>& img)
{
    return img && img->size() >= 4 && std::equal(img->begin(), img->begin() + 4, "VER2");
}

// Writes `bytes` at `offset` of a sparse file of `size` bytes.
void WriteSparse(const std::string& path, std::int64_t size, std::int64_t offset, const TBytes& bytes)
{
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, std::uintmax_t(size));
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// An archive whose only entry lies in the last addressable sector below
// 2 GiB (0xFFFFF), in a sparse .img that goes on past 2 GiB. Its first
// texture has `firstDataSize` bytes of data, which places the second
// texture's window; the second is a palettised texture named "edge".
constexpr std::uint32_t kLastSector = 0xFFFFF;

void WriteEdgeArchive(const std::string& img, const std::string& dir, std::int64_t firstDataSize)
{
    TFixtureDictionary dict;
    dict.Textures = {fixtures::MakeDxtTexture("near", 4, 4, 1, {TBytes(std::size_t(firstDataSize), 0x77)}),
                     fixtures::MakePalette8Texture("edge", 2, 2, TBytes(1024, 0x88), {1, 2, 3, 4})};
    const std::int64_t offset = std::int64_t(kLastSector) * kSectorSize;
    WriteSparse(img, kMaxFilePosition + 4096, offset, fixtures::WriteDictionary(dict));
    fixtures::WriteFile(dir, fixtures::DirEntry(kLastSector, 2, "edge.txd"));
}

// The second window of the edge archive starts at the entry + 16 + 128 +
// 128 + firstDataSize: 1776 bytes of data end that window exactly at 2 GiB.
constexpr std::int64_t kWindowEndsAtTwoGigabytes = 1776;

// ---- The table ---------------------------------------------------------------

// What to write: a dictionary, or an archive (.img and .dir; an absent part
// is not written), or something of its own.
struct THostileFiles {
    std::optional<TBytes> Txd;
    std::optional<TBytes> Img;
    std::optional<TBytes> Dir;
    std::function<void(const std::string& img, const std::string& dir)> Custom; // writes an archive itself
    bool IsArchive() const { return !Txd; }
};

struct THostileRow {
    std::string Name;
    THostileFiles Files;
    std::vector<std::string> Items = {};  // dictionary items of an archive
    std::vector<std::string> Listed = {}; // textures listed (of the first item, for an archive)
    std::string Fault = {};               // in the message of the open; "" = opens without one
    std::string DecodeFault = {};         // in the first decode of a listed texture that fails; "" = none fails
    std::set<std::string> Exported = {};  // files `export --as tga` writes, relative to its folder
    std::string CliFault = {};            // where the command line's message differs from the open's
};

THostileFiles Txd(TBytes bytes) { return {std::move(bytes), std::nullopt, std::nullopt, {}}; }
THostileFiles Archive(std::optional<TBytes> img, std::optional<TBytes> dir)
{
    return {std::nullopt, std::move(img), std::move(dir), {}};
}
THostileFiles EdgeArchive(std::int64_t firstDataSize)
{
    return {std::nullopt, std::nullopt, std::nullopt,
            [firstDataSize](const std::string& img, const std::string& dir) {
                WriteEdgeArchive(img, dir, firstDataSize);
            }};
}

// A palettised texture whose index data size cannot be read keeps the
// window's last 4 bytes, the palette's first entry, as its data size.
const std::string kSkyPaletteAsSize = "texture 1 'sky' data needs 1145324612 bytes";
const std::set<std::string> kAllThree = {"wall.tga", "sky.tga", "badge.tga"};
const std::vector<std::string> kThree = {"wall", "sky", "badge"};

std::vector<THostileRow> Rows()
{
    const std::string end = "the file ends at ";
    std::vector<THostileRow> rows = {
        {.Name = "intact base",
         .Files = Txd(BaseBytes()),
         .Listed = kThree,
         .Exported = kAllThree},

        // Cut at every structural boundary.
        {.Name = "cut: empty file",
         .Files = Txd(Cut(0)),
         .Fault = "dictionary header needs 16 bytes at 0x0 but " + end + "0x0"},
        {.Name = "cut: inside the dictionary header",
         .Files = Txd(Cut(12)),
         .Fault = "dictionary header needs 16 bytes at 0x0 but " + end + "0xC"},
        {.Name = "cut: before the texture count",
         .Files = Txd(Cut(24)),
         .Fault = "texture count needs 4 bytes at 0x18 but " + end + "0x18"},
        {.Name = "cut: inside the texture count",
         .Files = Txd(Cut(26)),
         .Fault = "texture count needs 4 bytes at 0x18 but " + end + "0x1A"},
        {.Name = "cut: after the texture count",
         .Files = Txd(Cut(28)),
         .Fault = "the texture count 3 is more than the file can hold (at most 0)"},
        {.Name = "cut: at the end of the first window",
         .Files = Txd(Cut(at::WallData)),
         .Fault = "the texture count 3 is more than the file can hold (at most 1)"},
        {.Name = "cut: inside wall's data",
         .Files = Txd(Cut(at::WallData + 300)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' data needs 512 bytes at 0x90 but " + end + "0x1BC",
         .DecodeFault = "texture 0 'wall' data needs 512 bytes"},
        {.Name = "cut: before wall's mip level 1 size",
         .Files = Txd(Cut(at::WallMip1Size)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 1 size needs 4 bytes at 0x290 but " + end + "0x290",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside wall's mip level 1 size",
         .Files = Txd(Cut(at::WallMip1Size + 2)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 1 size needs 4 bytes at 0x290 but " + end + "0x292",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside wall's mip level 1",
         .Files = Txd(Cut(at::WallMip1Size + 40)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 1 needs 128 bytes at 0x294 but " + end + "0x2B8",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside wall's mip level 2",
         .Files = Txd(Cut(at::WallMip2Size + 10)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 2 needs 32 bytes at 0x318 but " + end + "0x31E",
         .Exported = {"wall.tga"}},
        {.Name = "cut: after wall's last level",
         .Files = Txd(Cut(at::WallEnd)),
         .Listed = {"wall"},
         .Fault = "texture 1 header needs 128 bytes at 0x338 but " + end + "0x338",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside sky's window",
         .Files = Txd(Cut(at::Window(1) + 100)),
         .Listed = {"wall"},
         .Fault = "texture 1 header needs 128 bytes",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside sky's palette",
         .Files = Txd(Cut(at::SkyPalette + 500)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' index data size needs 4 bytes at 0x7B4 but " + end + "0x5A8",
         .DecodeFault = kSkyPaletteAsSize,
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside sky's index data size",
         .Files = Txd(Cut(at::SkyIndexSize + 2)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' index data size needs 4 bytes at 0x7B4 but " + end + "0x7B6",
         .DecodeFault = kSkyPaletteAsSize,
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside sky's index data",
         .Files = Txd(Cut(at::SkyIndexSize + 6)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' data needs 1032 bytes at 0x3B4 but " + end + "0x7BA",
         .DecodeFault = "texture 1 'sky' data needs 1032 bytes",
         .Exported = {"wall.tga"}},
        {.Name = "cut: inside badge's window",
         .Files = Txd(Cut(at::Window(2) + 64)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 2 header needs 128 bytes",
         .Exported = {"wall.tga", "sky.tga"}},
        {.Name = "cut: inside badge's data",
         .Files = Txd(Cut(at::BadgeData + 5)),
         .Listed = kThree,
         .Fault = "texture 2 'badge' data needs 8 bytes",
         .DecodeFault = "texture 2 'badge' data needs 8 bytes",
         .Exported = {"wall.tga", "sky.tga"}},
        // The closing chunks are not read: sizes of the last texture that
        // point past the end go unnoticed.
        {.Name = "cut: before the closing chunks",
         .Files = Txd(Cut(at::BadgeEnd)),
         .Listed = kThree,
         .Exported = kAllThree},

        // Counts.
        {.Name = "count 0",
         .Files = Txd(Patch32(at::Count, 0))},
        // The count is the low 16 bits; the high 16 are the device id.
        {.Name = "count -1",
         .Files = Txd(Patch32(at::Count, 0xFFFFFFFF)),
         .Fault = "the texture count 65535 is more than the file can hold"},
        {.Name = "count 0x7FFFFFFF",
         .Files = Txd(Patch32(at::Count, 0x7FFFFFFF)),
         .Fault = "the texture count 65535 is more than the file can hold"},
        {.Name = "count 1 with device id 2",
         .Files = Txd(Patch32(at::Count, 0x00020001)),
         .Listed = {"wall"},
         .Exported = {"wall.tga"}},
        {.Name = "count one more than there are",
         .Files = Txd(Patch32(at::Count, 4)),
         .Listed = kThree,
         .Fault = "texture 3 header needs 128 bytes",
         .Exported = kAllThree},

        // Sizes past the end.
        {.Name = "data size past the end",
         .Files = Txd(Patch32(at::Field(0, 124), 0x7FFFFFF0)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' data needs 2147483632 bytes at 0x90, beyond the 2 GiB",
         .DecodeFault = "texture 0 'wall' data needs 2147483632 bytes"},
        {.Name = "data size one past the end",
         .Files = Txd(Patch32(at::Field(2, 124), 8 + 24 + 1)),
         .Listed = kThree,
         .Fault = "texture 2 'badge' data needs 33 bytes at 0x83C but " + end + "0x85C",
         .DecodeFault = "texture 2 'badge' data needs 33 bytes",
         .Exported = {"wall.tga", "sky.tga"}},
        {.Name = "data size negative",
         .Files = Txd(Patch32(at::Field(0, 124), 0x80000000)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' has a negative data size (-2147483648)",
         .DecodeFault = "texture 0 'wall' has a negative data size"},
        {.Name = "mip size 0xFFFFFFFF",
         .Files = Txd(Patch32(at::WallMip1Size, 0xFFFFFFFF)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 1 needs 4294967295 bytes at 0x294, beyond the 2 GiB",
         .Exported = {"wall.tga"}},
        {.Name = "mip size one past the end",
         .Files = Txd(Patch32(at::WallMip2Size, std::uint32_t(BaseBytes().size() - at::WallMip2Size - 4 + 1))),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 2 needs",
         .Exported = {"wall.tga"}},
        {.Name = "mip count 255",
         .Files = Txd(Patch8(at::Field(0, 121), 255)),
         .Listed = {"wall"},
         .Fault = "texture 0 'wall' mip level 4 needs",
         .Exported = {"wall.tga"}},
        {.Name = "mip count 0",
         .Files = Txd(Patch8(at::Field(0, 121), 0)),
         .Listed = kThree,
         .Exported = kAllThree},
        {.Name = "palette index size past the end",
         .Files = Txd(Patch32(at::SkyIndexSize, 0x7FFFFFF0)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' has an index data size of 2147483632 bytes, more than a file can hold",
         .DecodeFault = kSkyPaletteAsSize,
         .Exported = {"wall.tga"}},
        {.Name = "palette index size 0xFFFFFFFF",
         .Files = Txd(Patch32(at::SkyIndexSize, 0xFFFFFFFF)),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' has an index data size of 4294967295 bytes, more than a file can hold",
         .DecodeFault = kSkyPaletteAsSize,
         .Exported = {"wall.tga"}},
        {.Name = "palette index size one past the end",
         .Files = Txd(Patch32(at::SkyIndexSize, std::uint32_t(BaseBytes().size() - at::SkyIndexSize - 4 + 1))),
         .Listed = {"wall", "sky"},
         .Fault = "texture 1 'sky' data needs",
         .DecodeFault = "texture 1 'sky' data needs",
         .Exported = {"wall.tga"}},

        // A platform-9 palette is found by the format field, and checked alike.
        {"platform 9 P8 intact", Txd(Platform9Palette(4)), {}, {"p8"}, "", "", {"p8.tga"}},
        {"platform 9 P8 index size past the end", Txd(Platform9Palette(0x7FFFFFF0)), {}, {"p8"}, "texture 0 'p8' has an index data size of 2147483632 bytes, more than a file can hold", "texture 0 'p8' data needs 1179010630 bytes"},

        // Sides that do not agree with a small DataSize.
        {.Name = "width 0",
         .Files = Txd(Patch16(at::Field(0, 116), 0)),
         .Listed = kThree,
         .Exported = kAllThree},
        {.Name = "height 0",
         .Files = Txd(Patch16(at::Field(0, 118), 0)),
         .Listed = kThree,
         .Exported = kAllThree},
        {.Name = "width 65535",
         .Files = Txd(Patch16(at::Field(0, 116), 65535)),
         .Listed = kThree,
         .DecodeFault = "texture 'wall' holds 512 data bytes but a 65535x32 DXT1 texture needs 1048512"},
        {.Name = "height 65535",
         .Files = Txd(Patch16(at::Field(0, 118), 65535)),
         .Listed = kThree,
         .DecodeFault = "texture 'wall' holds 512 data bytes but a 32x65535 DXT1 texture needs 1048512"},
        {.Name = "palettised 65535 x 65535",
         .Files = Txd(Patch32(at::Field(1, 116), 0xFFFFFFFF)),
         .Listed = kThree,
         .DecodeFault = "texture 'sky' holds 1032 data bytes but a 65535x65535 8-bit palettised texture needs "
                        "4294837253",
         .Exported = {"wall.tga"}},
        {.Name = "32-bit 65535 x 65535",
         .Files = Txd(Patch32(at::Field(2, 116), 0xFFFFFFFF)),
         .Listed = kThree,
         .DecodeFault = "texture 'badge' holds 8 data bytes but a 65535x65535 32-bit uncompressed texture needs "
                        "17179344900",
         .Exported = {"wall.tga", "sky.tga"}},

        // Names from the file that would lead out of the export folder or
        // hold control characters: listed as stored, exported under a name
        // that stays inside the folder.
        {.Name = "name with slashes and parent steps",
         .Files = Txd(OneTexture("../../up")),
         .Listed = {"../../up"},
         .Exported = {".._.._up.tga"}},
        {.Name = "name with backslashes and a drive",
         .Files = Txd(OneTexture("C:\\win\\x")),
         .Listed = {"C:\\win\\x"},
         .Exported = {"C__win_x.tga"}},
        {.Name = "name '..'",
         .Files = Txd(OneTexture("..")),
         .Listed = {".."},
         .Exported = {"...tga"}},
        {.Name = "name with control characters",
         .Files = Txd(OneTexture("a\tb\nc\x1B[2J")),
         .Listed = {"a\tb\nc\x1B[2J"},
         .Exported = {"a_b_c_[2J.tga"}},
        {.Name = "name of 32 bytes without a NUL",
         .Files = Txd(OneTexture(std::string(32, 'n'), std::string(32, 'm'))),
         .Listed = {std::string(32, 'n')},
         .Exported = {std::string(32, 'n') + ".tga"}},
        {.Name = "empty name",
         .Files = Txd(OneTexture("")),
         .Listed = {""},
         .Exported = {".tga"}},
        // 0x9B is the one-byte form of the terminal's escape introducer.
        {.Name = "name with a C1 control character",
         .Files = Txd(OneTexture("x\x9B" "31m\xE9")),
         .Listed = {"x\x9B" "31m\xE9"},
         .Exported = {"x\xC2\x9B" "31m\xC3\xA9.tga"}},

        // Archives: directory positions at and past what can be addressed.
        {.Name = "dir offset at 2^31 / 2048",
         .Files = Archive(TBytes(2048, 0), fixtures::DirEntry(0x100000, 1, "far.txd")),
         .Items = {"far.txd"},
         .Fault = "entry 0 'far.txd' starts at sector 1048576, beyond the 2 GiB that can be addressed"},
        {.Name = "dir offset 0xFFFFFFFF",
         .Files = Archive(TBytes(2048, 0), fixtures::DirEntry(0xFFFFFFFF, 1, "far.txd")),
         .Items = {"far.txd"},
         .Fault = "entry 0 'far.txd' starts at sector 4294967295, beyond the 2 GiB"},
        {.Name = "dir offset just below 2^31 / 2048",
         .Files = Archive(TBytes(2048, 0), fixtures::DirEntry(0xFFFFF, 1, "far.txd")),
         .Items = {"far.txd"},
         .Fault = "dictionary header needs 16 bytes at 0x7FFFF800 but " + end + "0x800"},
        {.Name = "dir shorter than one entry",
         .Files = Archive(TBytes(2048, 0), TBytes(31, 0x41))},
        {.Name = "dir empty",
         .Files = Archive(TBytes(2048, 0), TBytes())},
        {.Name = "dir with 4 stray bytes",
         .Files = Archive(BaseBytes(), Concat({fixtures::DirEntry(0, 2, "base.txd"), TBytes(4, 0xFF)})),
         .Items = {"base.txd"},
         .Listed = kThree,
         .Exported = {"base/wall.tga", "base/sky.tga", "base/badge.tga"}},
        {.Name = "dir entry name of 24 bytes without a NUL",
         .Files = Archive(OneTexture("t"), fixtures::DirEntry(0, 1, "abcdefghijklmnopqrst.txd")),
         .Items = {"abcdefghijklmnopqrst.txd"},
         .Listed = {"t"},
         .Exported = {"abcdefghijklmnopqrst/t.tga"}},
        {.Name = "dir entry names leading out of the folder",
         .Files = Archive(Concat({OneTexture("a"), TBytes(2048 - OneTexture("a").size(), 0), OneTexture("b")}),
                          Concat({fixtures::DirEntry(0, 1, "../up.txd"), fixtures::DirEntry(1, 1, "..\\..\\w.txd")})),
         .Items = {"../up.txd", "..\\..\\w.txd"},
         .Listed = {"a"},
         .Exported = {".._up/a.tga", ".._.._w/b.tga"}},
        {.Name = "dir entry name with control characters",
         .Files = Archive(OneTexture("c"), fixtures::DirEntry(0, 1, "\x1B[2J\n.txd")),
         .Items = {"\x1B[2J\n.txd"},
         .Listed = {"c"},
         .Exported = {"_[2J_/c.tga"}},
        {.Name = "img shorter than its entry",
         .Files = Archive(TBytes(2048, 0), fixtures::DirEntry(1, 1, "gone.txd")),
         .Items = {"gone.txd"},
         .Fault = "dictionary header needs 16 bytes at 0x800 but " + end + "0x800"},
        {.Name = "img holding a cut dictionary",
         .Files = Archive(Cut(at::Window(1) + 100), fixtures::DirEntry(0, 1, "cut.txd")),
         .Items = {"cut.txd"},
         .Listed = {"wall"},
         .Fault = "texture 1 header needs 128 bytes",
         .Exported = {"cut/wall.tga"}},
        // The window lists the entries and reads nothing; the command line,
        // asked for an entry by name, says the file is missing.
        {.Name = "img missing",
         .Files = Archive(std::nullopt, fixtures::DirEntry(0, 1, "a.txd")),
         .Items = {"a.txd"},
         .CliFault = "no such file"},
        {.Name = "dir missing",
         .Files = Archive(TBytes(2048, 0), std::nullopt),
         .Fault = "Unable to find DIR file!\n\n"},

        // VER2 archives: the directory inside the .img, no .dir.
        {.Name = "ver2 intact",
         .Files = Archive(fixtures::WriteVer2Archive({{"car.dff", TBytes(3000, 1)}, {"base.txd", BaseBytes()}}),
                          std::nullopt),
         .Items = {"base.txd"},
         .Listed = kThree,
         .Exported = {"base/wall.tga", "base/sky.tga", "base/badge.tga"}},
        {.Name = "ver2 beside a .dir, which is not read",
         .Files = Archive(fixtures::WriteVer2Archive({{"in.txd", OneTexture("i")}}),
                          fixtures::DirEntry(0, 1, "beside.txd")),
         .Items = {"in.txd"},
         .Listed = {"i"},
         .Exported = {"in/i.tga"}},
        {.Name = "ver2 cut inside the signature",
         .Files = Archive(TBytes{'V', 'E', 'R'}, std::nullopt),
         .Fault = "Unable to find DIR file!\n\n"},
        {.Name = "ver2 cut before the entry count",
         .Files = Archive(TBytes{'V', 'E', 'R', '2'}, std::nullopt),
         .Fault = "directory entry count needs 4 bytes at 0x4 but " + end + "0x4"},
        {.Name = "ver2 count 0",
         .Files = Archive(Ver2(0, {}), std::nullopt)},
        {.Name = "ver2 count one more than the file holds",
         .Files = Archive(Ver2(2, {fixtures::Ver2Entry(1, 1, 0, "t.txd")}), std::nullopt),
         .Fault = "the directory's entry count 2 is more than the file can hold (at most 1)"},
        {.Name = "ver2 count 0xFFFFFFFF",
         .Files = Archive(Ver2(0xFFFFFFFF, {fixtures::Ver2Entry(1, 1, 0, "t.txd")}, OneTexture("t")), std::nullopt),
         .Fault = "the directory's entry count 4294967295 is more than the file can hold (at most 69)"},
        {.Name = "ver2 entry past the end of the file",
         .Files = Archive(Ver2(1, {fixtures::Ver2Entry(5, 1, 0, "gone.txd")}), std::nullopt),
         .Items = {"gone.txd"},
         .Fault = "dictionary header needs 16 bytes at 0x2800 but " + end + "0x28"},
        {.Name = "ver2 offset at 2^31 / 2048",
         .Files = Archive(Ver2(1, {fixtures::Ver2Entry(0x100000, 1, 0, "far.txd")}), std::nullopt),
         .Items = {"far.txd"},
         .Fault = "entry 0 'far.txd' starts at sector 1048576, beyond the 2 GiB that can be addressed"},
        {.Name = "ver2 offset 0xFFFFFFFF",
         .Files = Archive(Ver2(1, {fixtures::Ver2Entry(0xFFFFFFFF, 1, 0, "far.txd")}), std::nullopt),
         .Items = {"far.txd"},
         .Fault = "entry 0 'far.txd' starts at sector 4294967295, beyond the 2 GiB"},
        {.Name = "ver2 name of 24 bytes without a NUL, second size set",
         .Files = Archive(Ver2(1, {fixtures::Ver2Entry(1, 1, 0xFFFF, "abcdefghijklmnopqrst.txd")}, OneTexture("t")),
                          std::nullopt),
         .Items = {"abcdefghijklmnopqrst.txd"},
         .Listed = {"t"},
         .Exported = {"abcdefghijklmnopqrst/t.tga"}},

        // Positions at the 2 GiB limit, in a sparse archive of just over 2 GiB.
        {.Name = "window ending exactly at 2 GiB",
         .Files = EdgeArchive(kWindowEndsAtTwoGigabytes),
         .Items = {"edge.txd"},
         .Listed = {"near"},
         .Fault = "texture 1 data needs 0 bytes at 0x80000000, beyond the 2 GiB that can be addressed",
         .Exported = {"edge/near.tga"}},
        {.Name = "palette running past 2 GiB",
         .Files = EdgeArchive(kWindowEndsAtTwoGigabytes - 128),
         .Items = {"edge.txd"},
         .Listed = {"near", "edge"},
         .Fault = "texture 1 'edge' index data size needs 4 bytes at 0x8000037C, beyond the 2 GiB that can be "
                  "addressed",
         .DecodeFault = "texture 1 'edge' has a negative data size",
         .Exported = {"edge/near.tga"}},
    };
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<THostileRow>& info)
{
    std::string name;
    for (const char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// ---- Running a row ---------------------------------------------------------------

// Writes `files` into `dir`; returns the path to open.
std::string WriteRowFiles(const THostileFiles& files, const TTempDir& dir)
{
    if (files.Txd) {
        fixtures::WriteFile(dir.File("hostile.txd"), *files.Txd);
        return dir.File("hostile.txd");
    }
    if (files.Custom) files.Custom(dir.File("hostile.img"), dir.File("hostile.dir"));
    if (files.Img) fixtures::WriteFile(dir.File("hostile.img"), *files.Img);
    if (files.Dir) fixtures::WriteFile(dir.File("hostile.dir"), *files.Dir);
    return dir.File("hostile.img");
}

class HostileFile : public ::testing::TestWithParam<THostileRow> {
protected:
    // Writes the row's files; returns the path to open.
    std::string WriteFiles() { return WriteRowFiles(GetParam().Files, dir_); }

    // The message must name the file first, in the form "<file>: <fault>";
    // a missing .dir is worded as its own message.
    void ExpectFault(const std::string& message, const std::string& fault, const std::string& path)
    {
        if (fault.empty()) {
            EXPECT_EQ(message, "");
            return;
        }
        EXPECT_NE(message.find(fault), std::string::npos) << message;
        if (fault.rfind("Unable to find DIR file!", 0) == 0)
            EXPECT_EQ(message, fault + ChangeExt(path, ".dir"));
        else
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    }

    // Decodes every listed texture until the first fault, as clicking each would.
    std::string FirstDecodeFault(const TDictionary& dict)
    {
        for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
            TRgbaImage image;
            try {
                GetTexture(dict, int(i), TFormatSet::Basic, image);
            } catch (const TPelmoraError& e) {
                return e.what();
            }
        }
        return "";
    }

    TTempDir dir_;
};

std::vector<std::string> ListedNames(const TDictionary& dict)
{
    std::vector<std::string> names;
    for (const TTextureInfo& texture : dict.Textures) names.push_back(TextureName(texture));
    return names;
}

std::vector<std::string> ItemTexts(const TDocument& doc)
{
    std::vector<std::string> texts;
    for (const TDictItem& item : doc.DictItems) texts.push_back(item.Text);
    return texts;
}

TEST_P(HostileFile, CoreListsWhatWasReadAndNamesTheFault)
{
    const THostileRow& row = GetParam();
    const std::string path = WriteFiles();
    TDocument doc;
    std::string message;
    try {
        LoadDict(doc, path);
    } catch (const TPelmoraError& e) {
        message = e.what();
    }
    ExpectFault(message, row.Fault, path);
    if (row.Files.IsArchive()) {
        EXPECT_EQ(ItemTexts(doc), row.Items);
        // Every whole 32-byte entry of a .dir is read, trailing bytes are
        // not; a VER2 directory is read whole or, when its count is
        // refused, not at all.
        const std::string dirPath = ChangeExt(path, ".dir");
        std::size_t entries = fs::exists(dirPath) ? fs::file_size(dirPath) / 32 : 0;
        if (StartsWithVer2(row.Files.Img))
            entries = row.Fault.find("entry count") != std::string::npos ? 0 : LoadU32(row.Files.Img->data() + 4);
        EXPECT_EQ(doc.Archive.Entries.size(), entries);
        EXPECT_EQ(std::size_t(doc.Archive.Count), entries);
    }
    EXPECT_EQ(ListedNames(doc.Dict), row.Listed);
    if (message.empty()) {
        EXPECT_EQ(std::size_t(doc.Dict.Count), doc.Dict.Textures.size());
    }

    const std::string decodeFault = FirstDecodeFault(doc.Dict);
    if (row.DecodeFault.empty()) {
        EXPECT_EQ(decodeFault, "");
    } else {
        EXPECT_NE(decodeFault.find(row.DecodeFault), std::string::npos) << decodeFault;
    }
}

std::vector<std::string> Column(const std::string& text, int column)
{
    std::vector<std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string value;
        for (int i = 0; i <= column; ++i) std::getline(fields, value, '\t');
        values.push_back(value);
    }
    return values;
}

// Names as the command line prints them: ISO 8859-1 as UTF-8, control
// characters (C0, DEL, C1) as "?".
std::vector<std::string> Printed(const std::vector<std::string>& names)
{
    std::vector<std::string> printed;
    for (const std::string& name : names) {
        std::string text;
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            text += byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) ? "?" : Latin1ToUtf8(std::string(1, c));
        }
        printed.push_back(text);
    }
    return printed;
}

// Nothing from a file may reach the terminal as a control character
// other than the output's own `allowed` separators.
void ExpectNoControlCharacters(const std::string& text, const std::string& allowed)
{
    EXPECT_EQ(fixtures::ControlCharacterIn(text, allowed), "") << "in: " << text;
}

TEST_P(HostileFile, CommandLineListsInfoAndExportsTheSame)
{
    const THostileRow& row = GetParam();
    const std::string path = WriteFiles();
    const std::string cliFault = row.CliFault.empty() ? row.Fault : row.CliFault;
    std::vector<std::string> entry;
    if (row.Files.IsArchive() && !row.Items.empty()) entry = {"--entry", row.Items.front()};
    const auto args = [&](std::vector<std::string> words) {
        words.insert(words.end(), entry.begin(), entry.end());
        return words;
    };
    const auto expectFailure = [&](const TCliRun& run, const std::string& fault) {
        EXPECT_EQ(run.Status, kExitFailed) << run.Err;
        EXPECT_EQ(run.Err.rfind("pelmora-cli: ", 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find(Latin1ToUtf8(fault)), std::string::npos) << run.Err;
    };

    // list: the entries of an archive, then the textures of its first entry.
    if (row.Files.IsArchive()) {
        const TCliRun entries = testing::RunCliCaptured({"list", path});
        // A directory that cannot be read lists nothing.
        if (row.Items.empty() && !row.Fault.empty()) {
            expectFailure(entries, row.Fault);
            return;
        }
        EXPECT_EQ(entries.Status, kExitOk) << entries.Err;
        EXPECT_EQ(Column(entries.Out, 1), Printed(row.Items));
        ExpectNoControlCharacters(entries.Out, "\t\n");
    }
    if (!row.Files.IsArchive() || !row.Items.empty()) {
        // What was read before a fault is listed, as the window lists it;
        // then the fault ends the run.
        const TCliRun list = testing::RunCliCaptured(args({"list", path}));
        if (cliFault.empty())
            EXPECT_EQ(list.Status, kExitOk) << list.Err;
        else
            expectFailure(list, cliFault);
        EXPECT_EQ(Column(list.Out, 1), Printed(row.Listed));
        ExpectNoControlCharacters(list.Out, "\t\n");

        const TCliRun info = testing::RunCliCaptured(args({"info", path, "--index", "0"}));
        if (!cliFault.empty())
            expectFailure(info, cliFault);
        else if (row.Listed.empty())
            expectFailure(info, "there is no texture 0");
        else
            EXPECT_EQ(info.Status, kExitOk) << info.Err;
        if (!row.Listed.empty()) {
            EXPECT_EQ(info.Out.rfind("Name: ", 0), 0u) << info.Out;
            ExpectNoControlCharacters(info.Out, "\n");
        }
    }

    // export: a dictionary, or every entry of an archive into a folder each.
    const std::string out = dir_.File("out");
    const TCliRun exported = testing::RunCliCaptured({"export", path, "--as", "tga", "--out", out});
    const std::string exportFault = cliFault.empty() ? row.DecodeFault : cliFault;
    if (exportFault.empty()) {
        EXPECT_EQ(exported.Status, kExitOk) << exported.Err;
    } else {
        expectFailure(exported, exportFault);
    }
    ExpectNoControlCharacters(exported.Out + exported.Err, "\n");
    EXPECT_EQ(fixtures::FilesIn(out), row.Exported); // none when the export failed before making the folder
    // Nothing beside the export folder but the files that were opened.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out" || name.rfind("hostile.", 0) == 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, ::testing::ValuesIn(Rows()), RowName);

// The desktop's readers take every file of the table: the thumbnail shows
// something or refuses the file with the core's error, and the image
// handler of the Qt plugin offers a dictionary's listed textures, each read
// at its header's size or refused, and every one of some size when the core
// decodes them all.
TEST(HostileTable, ThumbnailAndImageHandlerTakeEveryFile)
{
    for (const THostileRow& row : Rows()) {
        SCOPED_TRACE(row.Name);
        TTempDir dir;
        const std::string path = WriteRowFiles(row.Files, dir);
        try {
            EXPECT_FALSE(FileThumbnail(path, 64).isNull());
        } catch (const TPelmoraError&) {
            // a file that shows nothing; any other exception fails the test
        }
        if (row.Files.IsArchive()) continue; // the handler reads dictionaries only

        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TTxdHandler handler;
        handler.setDevice(&file);
        ASSERT_EQ(handler.imageCount(), int(row.Listed.size()));
        for (int i = 0; i < handler.imageCount(); ++i) {
            ASSERT_TRUE(handler.jumpToImage(i));
            const QSize size = handler.option(QImageIOHandler::Size).toSize();
            QImage image;
            const bool read = handler.read(&image);
            if (read) {
                EXPECT_EQ(image.size(), size);
            }
            // A side of 0 makes no image; one beyond the reader's allocation limit is refused.
            if (row.DecodeFault.empty() && !size.isEmpty() && std::int64_t(size.width()) * size.height() < (1 << 24)) {
                EXPECT_TRUE(read) << "texture " << i;
            }
        }
    }
}

// ---- Sweeps and limits outside the table -------------------------------------------

TEST(HostileSweep, FileCutAnywhereGivesAnErrorNamingTheFile)
{
    TTempDir dir;
    for (std::int64_t cut = 0; cut < at::BadgeEnd; ++cut) {
        SCOPED_TRACE(cut);
        TDictionary dict;
        dict.FileName = dir.File("cut.txd");
        fixtures::WriteFile(dict.FileName, Cut(cut));
        try {
            ReadDict(dict);
            ADD_FAILURE() << "a cut file read without an error";
        } catch (const TPelmoraError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(dict.FileName + ": ", 0), 0u) << e.what();
        }
        EXPECT_LE(dict.Textures.size(), 3u);
    }
}

TEST(HostileSweep, DictionaryOffsetBeyondTwoGigabytes)
{
    TTempDir dir;
    TDictionary dict;
    dict.FileName = dir.File("x.txd");
    fixtures::WriteFile(dict.FileName, BaseBytes());
    dict.Offset = INT32_MAX - 8;
    EXPECT_THROW(ReadDict(dict), TPelmoraError);
    EXPECT_TRUE(dict.Textures.empty());
}

} // namespace
} // namespace pelmora
