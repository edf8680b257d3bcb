#pragma once
// The open texture dictionary: its records, the name rule, the reader and
// the header facts shown for a texture.
//
// A dictionary is a chunk holding a 4-byte struct (16-bit texture count,
// 16-bit device id), then one chunk per texture and a closing extension
// chunk. A texture is shown as one 128-byte window, the first starting 16
// bytes into the dictionary, so that its bytes 8..11 are the count, each
// next one 12 bytes before the next texture chunk (unitDictParse reads
// them, for showing and rewriting alike). A window's fields:
//
//   0  8  lead-in                 44 32 name, NUL-padded
//   8  4  count (first window)    76 32 alpha (mask) name, NUL-padded
//  12  4  "Ident" (chunk type)   108  4 raster format
//  16  4  texture chunk size     112  4 has-alpha (1 = yes)
//  20  8  not interpreted        116  2 width        118  2 height
//  28  4  struct chunk size      120  1 depth        121  1 mip count
//  32 12  not interpreted        123  1 compression  124  4 data size

#include "containers/unitFile.h"
#include "containers/unitTexFormat.h"
#include "containers/unitWritePlan.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

constexpr int kRawHeaderSize = 128;

namespace THeaderOffset {
constexpr int TexCount = 8;
constexpr int Ident = 12;
constexpr int TotalSize1 = 16;
constexpr int TotalSize2 = 28;
constexpr int Platform = 36;
constexpr int Name = 44;
constexpr int AlphaName = 76;
constexpr int NameSize = 32;
constexpr int RasterFormat = 108;
constexpr int HasAlpha = 112;   // platform 9: D3DFormat
constexpr int D3DFormat = 112;
constexpr int Width = 116;
constexpr int Height = 118;
constexpr int Depth = 120;
constexpr int MipCount = 121;
constexpr int Compression = 123; // platform 9: Flags
constexpr int Flags = 123;
constexpr int DataSize = 124;
} // namespace THeaderOffset

constexpr int kPalette8Bytes = 1024;
constexpr int kPalette4Bytes = 128;
// The 4-byte size of the index data stored between a palette and its
// indices (not needed to read them: it is skipped).
constexpr int kPaletteSizeField = 4;

// A smaller mip level as stored after the full-size one: a 32-bit size,
// then that many bytes.
struct TMipLevel {
    std::int32_t Offset = 0;  // absolute position of the level's bytes (after its size field)
    std::int32_t Size = 0;    // the stored size

    bool operator==(const TMipLevel&) const = default;
};

struct TTextureInfo {
    std::int32_t DataOffset = 0;              // absolute position of the data region
    std::array<std::uint8_t, kRawHeaderSize> RawHeader{}; // the window as read (size patched for palettes)
    // Levels 1 .. MipCount - 1 as the reader found them inside the file;
    // empty until the reader has checked them all.
    std::vector<TMipLevel> SmallerLevels;

    std::int32_t Int32At(int offset) const;
    std::uint16_t Width() const;
    std::uint16_t Height() const;
    std::uint8_t Depth() const;
    std::uint8_t MipCount() const;
    std::uint8_t Compression() const;
    std::int32_t DataSize() const;
    std::uint32_t RasterFormat() const;
    std::uint32_t Platform() const;
    // The alpha flag: bit 0 of the flags byte on platform 9, a has-alpha
    // field of 1 otherwise.
    bool HasAlpha() const;
    // Bytes of palette at the start of the data region: 1024 for 8-bit
    // palettised textures, 128 for those flagged kRasterPal4, 0 otherwise.
    int PaletteBytes() const;

    bool operator==(const TTextureInfo&) const = default;
};

struct TDictionary {
    std::string FileName;            // the .txd, or the .img holding it
    std::int32_t Offset = 0;         // first byte of the dictionary in FileName
    std::array<std::uint8_t, 16> Header{};
    std::int32_t Count = 0;          // texture count as read from the file
    std::vector<TTextureInfo> Textures;
    bool IsArchive = false;
    std::string DisplayName;
    // Why nothing may be written into this dictionary, or "" when it may:
    // an archive entry whose bytes another entry shares (SharedEntryBytes).
    std::string WriteRefusal;
    // An archive entry: its directory record as read, which a write into
    // it must find unchanged (the entry has not moved since).
    std::vector<TExpectedContent> ReadFrom;
};

// The end of the last byte any texture's data or smaller level occupies,
// as read; 0 without textures.
std::int64_t TextureDataEnd(const TDictionary& dict);

// Every occurrence of `pattern` in `s` replaced by `replacement`, from left
// to right; text that a replacement inserted is not searched again.
std::string ReplaceAll(std::string s, const std::string& pattern, const std::string& replacement);

// The name rule: all bytes of a fixed-size name field, every NUL removed.
std::string NameFromField(const std::uint8_t* field, int size);
// A texture's name and alpha (mask) name: the name rule for the older
// layout; for platform 9, whose fields are NUL-terminated and then hold
// leftover bytes, the characters before the first NUL.
std::string TextureName(const TTextureInfo& texture);
std::string AlphaName(const TTextureInfo& texture);

// How messages name a texture: "texture 3 'road'" (the name as UTF-8).
std::string TextureLabel(int index, const TTextureInfo& texture);

// Texture `index` of `dict`. Throws TPelmoraError naming the file when the
// dictionary has no such texture.
const TTextureInfo& TextureAt(const TDictionary& dict, int index);

// Reads the dictionary at dict.FileName / dict.Offset into Count and
// Textures, by ParseDictionary's lenient rule. A missing file leaves Textures empty and reports nothing.
// Every position and size taken from the file is checked; on a fault it
// throws TPelmoraError naming the file, the texture and the fault, and
// Textures holds the textures whose windows were read before it.
void ReadDict(TDictionary& dict);

// False when the bytes at `offset` of `path`, where a dictionary is to be
// read, do not begin with a texture-dictionary chunk (type 0x16), or stop
// short of its 4-byte type. ReadDict reads such bytes all the same (files
// whose first bytes differ may exist); callers use this to warn. True when
// there is nothing to tell: no file, one that cannot be opened, or an
// offset at or past its end (the reader's own fault says so).
bool LooksLikeDictionary(const std::string& path, std::int64_t offset);

// The DataSize bytes of texture `index`'s data region, read from the file.
// Throws TPelmoraError when the file cannot be read there.
std::vector<std::uint8_t> ReadTextureData(const TDictionary& dict, int index);
// The same through `file`, a reader of dict.FileName, into `data`, whose
// memory is reused.
void ReadTextureData(const TDictionary& dict, int index, const TFileReader& file, std::vector<std::uint8_t>& data);

// "8bit", "16bit", "32bit" or "???".
std::string DepthLabel(std::uint8_t depth);
// The information text shown for a texture (8-bit bytes, as stored).
std::string InfoText(const TTextureInfo& texture);

} // namespace pelmora
