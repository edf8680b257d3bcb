/*
 * Reads a texture's fields from its 128-byte window, applies the name rules, and turns
 * ParseDictionary's lenient walk into TDictionary records. The other functions work only on
 * dict.Textures as ReadDict left it: TextureAt checks an index, ReadTextureData uses a record's
 * DataOffset and DataSize to read its data from the file, and TextureDataEnd finds where the
 * recorded data ends. LooksLikeDictionary checks a chunk's type before reading, and InfoText
 * formats the window's fields and raw bytes for display.
 */
#include "containers/unitDictionary.h"

#include "containers/unitDictParse.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelmora {
namespace {

// LooksLikeDictionary needs these 4 bytes to read a chunk type; fewer than that means the bytes do
// not look like a dictionary.
constexpr std::int64_t kChunkTypeBytes = 4;

// The name field at `offset` of the window. Platform-9 files end a name at
// its first NUL and leave whatever the writer's buffer held after it (0xFF
// and other leftovers); the older layout keeps to the name rule.
std::string HeaderName(const TTextureInfo& texture, int offset)
{
    const std::uint8_t* field = texture.RawHeader.data() + offset;
    // strnlen stops at 32, so a platform-9 field with no NUL still gives all 32 characters. For
    // "road\0" followed by 0xFF bytes it gives "road", while the name rule would keep the 0xFF
    // bytes.
    if (texture.Platform() != kPlatformD3D9) return NameFromField(field, THeaderOffset::NameSize);
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, THeaderOffset::NameSize));
}

void AppendHex(std::string& text, const TTextureInfo& texture, int from, int to)
{
    // Holds " XX" and its NUL. The range from..to includes both ends.
    char byte[4];
    for (int i = from; i <= to; ++i) {
        std::snprintf(byte, sizeof byte, " %02X", texture.RawHeader[std::size_t(i)]);
        text += byte;
    }
}

} // namespace

std::int32_t TTextureInfo::Int32At(int offset) const { return LoadI32(RawHeader.data() + offset); }
std::uint16_t TTextureInfo::Width() const { return LoadU16(RawHeader.data() + THeaderOffset::Width); }
std::uint16_t TTextureInfo::Height() const { return LoadU16(RawHeader.data() + THeaderOffset::Height); }
std::uint8_t TTextureInfo::Depth() const { return RawHeader[THeaderOffset::Depth]; }
std::uint8_t TTextureInfo::MipCount() const { return RawHeader[THeaderOffset::MipCount]; }
std::uint8_t TTextureInfo::Compression() const { return RawHeader[THeaderOffset::Compression]; }
std::int32_t TTextureInfo::DataSize() const { return Int32At(THeaderOffset::DataSize); }
std::uint32_t TTextureInfo::RasterFormat() const { return LoadU32(RawHeader.data() + THeaderOffset::RasterFormat); }
std::uint32_t TTextureInfo::Platform() const { return LoadU32(RawHeader.data() + THeaderOffset::Platform); }

bool TTextureInfo::HasAlpha() const
{
    // On platform 9 this tests the byte at offset 123, the same byte Compression() reads.
    // Otherwise the field must be exactly 1, so a value of 2 counts as no alpha.
    if (Platform() == kPlatformD3D9) return (RawHeader[THeaderOffset::Flags] & kFlagAlpha) != 0;
    return Int32At(THeaderOffset::HasAlpha) == 1;
}

int TTextureInfo::PaletteBytes() const
{
    const TFormatRow* row = FindFormatRow(TextureFormat(*this));
    // An unknown format has no row and gives 0 bytes, so the reader does not treat its data as
    // having a palette. A row with 256 entries gives 1024 bytes.
    return row ? row->PaletteEntries * 4 : 0;
}

std::string ReplaceAll(std::string s, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern would be found at every position.
    if (pattern.empty()) return s;
    // Scans on past each replacement, so a replacement that contains the
    // pattern cannot make it loop.
    for (auto at = s.find(pattern); at != std::string::npos; at = s.find(pattern, at + replacement.size()))
        s.replace(at, pattern.size(), replacement);
    return s;
}

std::string NameFromField(const std::uint8_t* field, int size)
{
    std::string name;
    for (int i = 0; i < size; ++i)
        if (field[i] != 0) name += char(field[i]);
    return name;
}

std::string TextureName(const TTextureInfo& texture) { return HeaderName(texture, THeaderOffset::Name); }

std::string AlphaName(const TTextureInfo& texture) { return HeaderName(texture, THeaderOffset::AlphaName); }

void ReadDict(TDictionary& dict)
{
    dict.Count = 0;
    dict.Textures.clear();
    // A missing file is not an error; it leaves Count at 0 and Textures empty.
    if (!FileExists(dict.FileName)) return;

    const TFileReader file(dict.FileName, TReadAhead::Window);
    TDictParse parse = ParseDictionary(file, dict.Offset, TParseRule::Lenient);
    dict.Header = parse.Header;
    dict.Count = parse.Count;
    // Header, Count and the textures read are stored before the fault is rethrown, so a caller
    // that catches it still has every texture whose window was read.
    dict.Textures.reserve(parse.Textures.size());
    for (TParsedTexture& texture : parse.Textures) dict.Textures.push_back(std::move(texture.Info));
    if (parse.Fault) throw *parse.Fault;
}

bool LooksLikeDictionary(const std::string& path, std::int64_t offset)
{
    if (!FileExists(path)) return true;
    try {
        const TFileReader file(path);
        // An offset at or past the end returns true, because the reader's own fault will report
        // it.
        if (offset >= file.Size()) return true;
        // Fewer than 4 bytes left returns false; otherwise only a type of 0x16 returns true.
        return file.Size() - offset >= kChunkTypeBytes && file.U32At(offset, "chunk type") == kChunkDictionary;
    } catch (const TPelmoraError&) {
        return true; // cannot be opened: the reader has said why
    }
}

std::string TextureLabel(int index, const TTextureInfo& texture)
{
    return "texture " + std::to_string(index) + " '" + Latin1ToUtf8(TextureName(texture)) + "'";
}

const TTextureInfo& TextureAt(const TDictionary& dict, int index)
{
    // Covers negative indices as well as those past the end, and reports how many textures there
    // are.
    if (index < 0 || std::size_t(index) >= dict.Textures.size())
        throw TPelmoraError(dict.FileName, "there is no texture " + std::to_string(index) + " (the dictionary holds " +
                                               std::to_string(dict.Textures.size()) + ")");
    return dict.Textures[std::size_t(index)];
}

std::int64_t TextureDataEnd(const TDictionary& dict)
{
    std::int64_t end = 0;
    for (const TTextureInfo& texture : dict.Textures) {
        // A negative DataSize is counted as 0, so it cannot move the end back. For DataOffset 200,
        // DataSize 1000 and one level at 1204 with size 250, the end is 1454.
        end = std::max(end, std::int64_t(texture.DataOffset) + std::max(texture.DataSize(), 0));
        for (const TMipLevel& level : texture.SmallerLevels) end = std::max(end, std::int64_t(level.Offset) + level.Size);
    }
    return end;
}

std::vector<std::uint8_t> ReadTextureData(const TDictionary& dict, int index)
{
    // Checking the index first makes a bad index throw before the file is opened.
    TextureAt(dict, index);
    std::vector<std::uint8_t> data;
    ReadTextureData(dict, index, TFileReader(dict.FileName), data);
    return data;
}

void ReadTextureData(const TDictionary& dict, int index, const TFileReader& file, std::vector<std::uint8_t>& data)
{
    const TTextureInfo& texture = TextureAt(dict, index);
    const std::string label = TextureLabel(index, texture);
    // This check must come before the size_t cast, which would turn -4 into a huge length.
    if (texture.DataSize() < 0)
        throw TPelmoraError(dict.FileName, label + " has a negative data size (" +
                                               std::to_string(texture.DataSize()) + ")");
    file.ReadInto(texture.DataOffset, std::size_t(texture.DataSize()), label + " data", data);
}

std::string DepthLabel(std::uint8_t depth)
{
    switch (depth) {
    case 8: return "8bit";
    case 16: return "16bit";
    case 32: return "32bit";
    default: return "???";
    }
}

std::string InfoText(const TTextureInfo& t)
{
    namespace at = THeaderOffset;
    // Each field is printed as a signed 32-bit number.
    const auto number = [&t](int offset) { return std::to_string(t.Int32At(offset)); };
    std::string text;
    text += "Name: " + TextureName(t);
    text += "\nAlpha?: " + std::string(t.HasAlpha() ? "True" : "False");
    text += "\nAlphaName: " + AlphaName(t);
    text += "\nDimentions: " + std::to_string(t.Width()) + "x" + std::to_string(t.Height());
    text += "\nType: " + std::to_string(t.Depth()) + "bit";
    text += "\nIdent: " + number(at::Ident);
    text += "\nCompression: " + CompressionName(t);
    text += "\nMipMaps: " + std::to_string(t.MipCount());
    text += "\nTexCount: " + number(at::TexCount);
    text += "\nTotalSize1: " + number(at::TotalSize1);
    text += "\nTotalSize2: " + number(at::TotalSize2);
    text += "\n\nUnknown #0   : ";
    // Window bytes 0 to 7, 20 to 27 and 32 to 43 are shown as hex because no field reads them.
    AppendHex(text, t, 0, 7);
    text += "\nUnknown #1   : ";
    AppendHex(text, t, 20, 27);
    text += "\nUnknown #1.1: ";
    AppendHex(text, t, 32, 43);
    text += "\nUnknown #2: " + number(at::RasterFormat);
    text += "\n\nOffset: " + std::to_string(t.DataOffset);
    text += "\nData Size: " + number(at::DataSize);
    return text;
}

} // namespace pelmora
