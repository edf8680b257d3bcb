#include "containers/unitDictParse.h"

#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace pelmora {
namespace {

constexpr std::int64_t kFirstWindow = 16;  // the first window starts 8 bytes before the count
constexpr std::int64_t kCountOffset = 24;
constexpr std::uint32_t kCountMask = 0xFFFF;
constexpr std::int64_t kSizeFieldBytes = 4;
constexpr std::int64_t kHeaderBytes = kChunkHeaderBytes;
// Where a texture's chunk header starts in its window.
constexpr std::int64_t kWindowChunk = THeaderOffset::Ident;
// A lone chunk's window starts this far before it.
constexpr std::int64_t kLoneWindow = -kWindowChunk;

struct TChunkHeader {
    std::uint32_t Type = 0, Size = 0;
};

// The chunk header at `pos`, checked to end by `end`.
TChunkHeader ChunkAt(const TFileReader& source, std::int64_t pos, std::int64_t end, const std::string& what)
{
    if (end - pos < kHeaderBytes)
        throw TPelmoraError(source.Path(), what + " at " + HexPosition(pos) + " is cut short: " +
                                               std::to_string(end - pos) + " bytes where a chunk header needs 12");
    const TChunkHeader chunk{source.U32At(pos, what), source.U32At(pos + 4, what)};
    if (chunk.Size > end - pos - kHeaderBytes)
        throw TPelmoraError(source.Path(), what + " at " + HexPosition(pos) + " says it holds " +
                                               std::to_string(chunk.Size) + " bytes, but only " +
                                               std::to_string(end - pos - kHeaderBytes) + " follow inside its parent");
    return chunk;
}

// Checks that the chunks from `pos` fill the bytes up to `end` exactly;
// returns how many of them are texture chunks.
int WalkChildren(const TFileReader& source, std::int64_t pos, std::int64_t end, const std::string& what)
{
    int textures = 0;
    while (pos < end) {
        const TChunkHeader chunk = ChunkAt(source, pos, end, what);
        textures += chunk.Type == kChunkTexture;
        pos += kHeaderBytes + chunk.Size;
    }
    return textures;
}

// The window at `window`; for a lone chunk (a negative window) the bytes
// before the chunk are left zero.
void ReadWindow(const TFileReader& source, std::int64_t window, TTextureInfo& texture, const std::string& what)
{
    const std::int64_t skip = std::max<std::int64_t>(0, -window);
    source.ReadAt(window + skip, texture.RawHeader.data() + skip, std::size_t(kRawHeaderSize - skip), what);
}

// Reads the palette's trailing size field of a palettised texture and turns
// DataSize into palette + size field + index bytes, the whole data region.
void ReadPaletteSize(const TFileReader& source, TTextureInfo& texture, const std::string& label)
{
    const int palette = texture.PaletteBytes();
    const std::uint32_t indexBytes =
        source.U32At(std::int64_t(texture.DataOffset) + palette, label + " index data size");
    const std::int64_t total = std::int64_t(indexBytes) + palette + kSizeFieldBytes;
    if (total > INT32_MAX)
        throw TPelmoraError(source.Path(), label + " has an index data size of " + std::to_string(indexBytes) +
                                               " bytes, more than a file can hold");
    StoreU32(texture.RawHeader.data() + THeaderOffset::DataSize, std::uint32_t(total));
}

// Checks the texture's data region and records where its smaller mip
// levels lie. Returns the position just after the last level.
std::int64_t SkipTextureData(const TFileReader& source, TTextureInfo& texture, const std::string& label)
{
    const std::int32_t dataSize = texture.DataSize();
    if (dataSize < 0)
        throw TPelmoraError(source.Path(), label + " has a negative data size (" + std::to_string(dataSize) + ")");
    source.Need(texture.DataOffset, dataSize, label + " data");
    std::int64_t pos = std::int64_t(texture.DataOffset) + dataSize;
    std::vector<TMipLevel> levels;
    levels.reserve(texture.MipCount() > 1 ? texture.MipCount() - 1u : 0u);
    for (int level = 1; level < texture.MipCount(); ++level) {
        const std::string levelLabel = label + " mip level " + std::to_string(level);
        const std::uint32_t size = source.U32At(pos, levelLabel + " size");
        pos += kSizeFieldBytes;
        // Need() keeps the level below 2 GiB, so both fit in 32 bits.
        source.Need(pos, size, levelLabel);
        levels.push_back({std::int32_t(pos), std::int32_t(size)});
        pos += size;
    }
    texture.SmallerLevels = std::move(levels);
    return pos;
}

// The window at `window`, with the data's position. `unnamed` names the
// texture in messages until its name is known.
TTextureInfo ReadTextureWindow(const TFileReader& source, std::int64_t window, const std::string& unnamed)
{
    TTextureInfo texture;
    ReadWindow(source, window, texture, unnamed + " header");
    // DataOffset is a 32-bit position: a window that ends at 2 GiB leaves
    // no addressable place for the data.
    source.Need(window + kRawHeaderSize, 0, unnamed + " data");
    texture.DataOffset = std::int32_t(window + kRawHeaderSize);
    return texture;
}

// Reads the palette, data and smaller levels of `texture`, whose window is
// read; a fault leaves it as far as it was read. Returns the position
// after its last level.
std::int64_t ReadTextureLevels(const TFileReader& source, TTextureInfo& texture, const std::string& unnamed)
{
    const std::string label = unnamed + " '" + Latin1ToUtf8(TextureName(texture)) + "'";
    if (texture.PaletteBytes() != 0) {
        // The window's last 4 bytes are the palette's first entry.
        texture.DataOffset -= std::int32_t(kSizeFieldBytes);
        ReadPaletteSize(source, texture, label);
    }
    return SkipTextureData(source, texture, label);
}

// The strict rule's checks of the texture chunk starting at `chunk`, whose
// levels end at `afterLevels`, inside a parent ending at `parentEnd`.
// Returns where the chunk ends.
std::int64_t CheckTextureChunk(const TFileReader& source, std::int64_t chunk, std::int64_t afterLevels,
                               std::int64_t parentEnd, const std::string& label)
{
    const TChunkHeader texture = ChunkAt(source, chunk, parentEnd, label);
    const std::int64_t chunkEnd = chunk + kHeaderBytes + texture.Size;
    if (texture.Type != kChunkTexture) throw TPelmoraError(source.Path(), label + " is not a texture chunk");
    const TChunkHeader header = ChunkAt(source, chunk + kHeaderBytes, chunkEnd, label + " struct");
    if (header.Type != kChunkStruct || header.Size < kTextureStructHeader + kSizeFieldBytes)
        throw TPelmoraError(source.Path(), label + " does not begin with a struct chunk holding its header");
    const std::int64_t structEnd = chunk + kChunkStructData + header.Size;
    if (afterLevels > structEnd)
        throw TPelmoraError(source.Path(), label + " runs past the end of its struct chunk: its levels end at " +
                                               HexPosition(afterLevels) + ", the struct at " + HexPosition(structEnd));
    WalkChildren(source, structEnd, chunkEnd, label + " extension");
    return chunkEnd;
}

// Where the next texture's window starts by the lenient rule. A texture's
// chunk size says where it ends, closing extension included; files whose
// extension chunks are empty end exactly after the last mip level plus the
// 12-byte chunk header, others carry extension data there. The chunk size
// is trusted only when it agrees with what was read; otherwise the texture
// is taken to end right after its last level.
std::int64_t NextWindow(const TFileReader& source, std::int64_t window, const TTextureInfo& texture,
                        std::int64_t afterLevels)
{
    const std::int64_t next = window + kHeaderBytes + texture.Int32At(THeaderOffset::TotalSize1);
    return next >= afterLevels && next <= source.Size() ? next : afterLevels;
}

std::string CountFault(int counted, int held)
{
    return "the dictionary counts " + std::to_string(counted) + " textures but holds " + std::to_string(held) +
           " texture chunks";
}

// The strict rule's dictionary and struct chunks at `base`: where the
// dictionary ends, and where its first texture's window starts.
std::pair<std::int64_t, std::int64_t> CheckDictionaryChunk(const TFileReader& source, std::int64_t base)
{
    const TChunkHeader dict = ChunkAt(source, base, source.Size(), "the dictionary chunk");
    if (dict.Type != kChunkDictionary)
        throw TPelmoraError(source.Path(), "does not begin with a texture dictionary chunk");
    const std::int64_t end = base + kHeaderBytes + dict.Size;
    const TChunkHeader info = ChunkAt(source, base + kHeaderBytes, end, "the dictionary struct");
    if (info.Type != kChunkStruct || info.Size < kSizeFieldBytes)
        throw TPelmoraError(source.Path(), "the dictionary does not begin with a struct chunk holding its count");
    return {end, base + kChunkStructData + info.Size - kWindowChunk};
}

void Walk(const TFileReader& source, std::int64_t base, TParseRule rule, TDictParse& parse)
{
    const bool strict = rule == TParseRule::Strict;
    std::int64_t dictEnd = source.Size();
    std::int64_t window = base + kFirstWindow;
    if (strict) std::tie(dictEnd, window) = CheckDictionaryChunk(source, base);
    source.ReadAt(base, parse.Header.data(), parse.Header.size(), "dictionary header");
    // The struct holds a 16-bit count and then a 16-bit device id; files
    // for some devices set the id, so only the low half is the count.
    parse.Count = std::int32_t(source.U32At(base + kCountOffset, "texture count") & kCountMask);
    const std::int64_t room = (source.Size() - (base + kFirstWindow)) / kRawHeaderSize;
    if (parse.Count > room)
        throw TPelmoraError(source.Path(), "the texture count " + std::to_string(parse.Count) +
                                               " is more than the file can hold (at most " + std::to_string(room) + ")");

    parse.Textures.reserve(std::size_t(parse.Count));
    parse.TexturesStart = parse.TexturesEnd = window + kWindowChunk;
    for (int i = 0; i < parse.Count; ++i) {
        const std::int64_t chunk = window + kWindowChunk;
        if (strict && (dictEnd - chunk < kHeaderBytes || source.U32At(chunk, "chunk type") != kChunkTexture))
            throw TPelmoraError(source.Path(), CountFault(parse.Count, i + WalkChildren(source, chunk, dictEnd,
                                                                                        "the dictionary's chunks")));
        const std::string unnamed = "texture " + std::to_string(i);
        // Listed as soon as its window is read, before its sizes are used.
        TParsedTexture& listed = parse.Textures.emplace_back(TParsedTexture{ReadTextureWindow(source, window, unnamed), chunk, 0});
        const std::int64_t afterLevels = ReadTextureLevels(source, listed.Info, unnamed);
        if (strict) {
            listed.End = CheckTextureChunk(source, chunk, afterLevels, dictEnd, TextureLabel(i, listed.Info));
            window = listed.End - kWindowChunk;
        } else {
            window = NextWindow(source, window, listed.Info, afterLevels);
            listed.End = window + kWindowChunk;
        }
        parse.TexturesEnd = listed.End;
    }
    if (!strict) return;
    const int more = WalkChildren(source, parse.TexturesEnd, dictEnd, "the dictionary's chunks");
    if (more) throw TPelmoraError(source.Path(), CountFault(parse.Count, parse.Count + more));
    parse.DictionaryEnd = dictEnd;
}

} // namespace

TDictParse ParseDictionary(const TFileReader& source, std::int64_t base, TParseRule rule)
{
    TDictParse parse;
    try {
        Walk(source, base, rule, parse);
    } catch (const TPelmoraError& fault) {
        parse.Fault = fault;
    }
    return parse;
}

TTextureInfo ParseTextureChunk(std::span<const std::uint8_t> chunk, const std::string& fileName,
                               const std::string& label)
{
    const TFileReader source(fileName, chunk);
    TTextureInfo texture = ReadTextureWindow(source, kLoneWindow, label);
    const std::int64_t afterLevels = ReadTextureLevels(source, texture, label);
    const std::int64_t end = CheckTextureChunk(source, 0, afterLevels, source.Size(), label);
    if (end != source.Size())
        throw TPelmoraError(fileName, label + " is not a texture chunk of " + std::to_string(source.Size()) + " bytes");
    return texture;
}

} // namespace pelmora
