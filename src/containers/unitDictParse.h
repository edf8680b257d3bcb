#pragma once
// The one reader of a texture dictionary's bytes, for showing and for
// rewriting alike.
//
// The walk follows the dictionary as the fixed-window layout of
// unitDictionary.h describes it: the count from the struct, then one
// 128-byte window per texture, its palette, its data and its smaller
// levels, each position and size checked against the bytes there are. It
// takes a texture's chunk size as where the next one starts when the size
// agrees with what was read, else the next starts right after the last
// level (a size that lies does not lose the textures after it).
//
// TParseRule::Strict adds what writing the dictionary back needs (the
// chunk model, unitDictModel.h): the dictionary and struct chunks are
// what they say; every texture is a texture chunk inside the dictionary
// whose struct holds its header and levels and whose extension chunks fill
// it exactly, each starting where the one before ends; after the last, the
// dictionary's own chunks fill it exactly and hold no further texture.
//
// Either way a fault stops the walk and is recorded with everything read
// before it; the lenient walk is what the list, the preview and `info`
// show, so its fields and messages are fixed.

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// Every chunk starts with 12 bytes: u32 type, u32 size of what follows,
// u32 library version.
constexpr std::uint32_t kChunkStruct = 0x01;
constexpr std::uint32_t kChunkExtension = 0x03;
constexpr std::uint32_t kChunkTexture = 0x15;
constexpr std::uint32_t kChunkDictionary = 0x16;
constexpr int kChunkHeaderBytes = 12;
// Bytes of a texture's struct before its palette or first level size.
constexpr int kTextureStructHeader = 88;
// Where a texture chunk's struct data starts, and its name fields.
constexpr int kChunkStructData = 2 * kChunkHeaderBytes;
constexpr int kChunkName = kChunkStructData + 8;
constexpr int kChunkAlphaName = kChunkStructData + 40;

enum class TParseRule { Lenient, Strict };

// A texture as the walk found it.
struct TParsedTexture {
    // Its window, with positions counted in the bytes walked.
    TTextureInfo Info;
    // Its chunk, header included: from Chunk (the window's byte 12) to End.
    std::int64_t Chunk = 0, End = 0;
};

struct TDictParse {
    std::array<std::uint8_t, 16> Header{};  // the dictionary's first 16 bytes
    std::int32_t Count = 0;                  // the struct's texture count
    // The textures read, in order; after a fault, those before it and the
    // faulty one when its window was read.
    std::vector<TParsedTexture> Textures;
    std::int64_t TexturesStart = 0;          // where the first texture's chunk starts
    std::int64_t TexturesEnd = 0;            // where the walk left the last texture
    std::int64_t DictionaryEnd = 0;          // strict: where the dictionary chunk ends
    std::optional<TPelmoraError> Fault;      // what stopped the walk, naming source.Path()
};

// Walks the dictionary at `base` of `source`.
TDictParse ParseDictionary(const TFileReader& source, std::int64_t base, TParseRule rule);

// One texture chunk alone (all of `chunk`), read by the strict rule: its
// header as the walk gives it, positions counted from the chunk's first
// byte, window bytes 0 to 11 (which lie before a chunk) zero. `label`
// names it in messages. Throws TPelmoraError naming `fileName`.
TTextureInfo ParseTextureChunk(std::span<const std::uint8_t> chunk, const std::string& fileName,
                               const std::string& label);

} // namespace pelmora
