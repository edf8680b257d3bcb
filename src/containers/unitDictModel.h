#pragma once
// A texture dictionary as the tree of chunks it is, for writing it back.
//
// Every chunk starts with 12 bytes: u32 type, u32 size of what follows,
// u32 library version. A dictionary is
//
//   chunk 0x16 { struct 1 { u16 texture count, u16 device id },
//                chunk 0x15 per texture, then the dictionary's own
//                extension chunk 3 (and whatever else a tool put there) }
//   chunk 0x15 { struct 1 { 88 header bytes, [palette], per level: u32
//                size + bytes, [anything after the levels] },
//                extension chunk 3 (and whatever else follows) }
//
// The struct's 88 header bytes are window offsets 36 to 123 of the fixed-
// window layout (unitDictionary.h), so a texture chunk's byte n is window
// byte n + 12.
//
// The model reads the tree by ParseDictionary's strict rule (textures one
// after the other, each chunk filling its parent exactly) and keeps the
// bytes it read. A texture that does not change is written back as the
// very bytes it was read from, and so is every chunk it does not
// understand; only the
// dictionary's size and, when textures are added or removed, its count are
// made anew. Bytes after the dictionary chunk (an archive's zero padding,
// anything else) are not part of the model: Read says where they start.

#include "containers/unitDictParse.h"
#include "containers/unitDictionary.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// Names fit their 32-byte fields with a NUL after them.
constexpr int kMaxNameBytes = 31;

class TDictModel {
public:
    // Reads the dictionary chunk at the start of `bytes`; `fileName` names
    // the file in messages. Throws TPelmoraError naming the file, the chunk
    // and the fault when a size runs past its parent, a texture's struct
    // does not hold its header and levels, or the count in the struct is
    // not the number of texture chunks before the dictionary's own.
    static TDictModel Read(std::vector<std::uint8_t> bytes, const std::string& fileName);

    // Bytes of the dictionary chunk as read (where the bytes after it start).
    std::size_t ReadLength() const { return readLength_; }
    std::uint32_t Version() const;
    std::uint16_t DeviceId() const;

    int TextureCount() const;
    // Texture `index`'s chunk, header included.
    std::span<const std::uint8_t> TextureChunk(int index) const;
    // Its header as the fixed-window reader would hold it (window bytes 0
    // to 11, which lie before the chunk, are zero), with DataOffset and the
    // smaller levels' offsets counted from the start of TextureChunk(index).
    TTextureInfo TextureHeader(int index) const;

    // Texture `index` becomes `chunk` (a whole texture chunk, checked as
    // Read checks one). Throws TPelmoraError for a chunk Read would refuse.
    void ReplaceTexture(int index, std::vector<std::uint8_t> chunk);
    // `chunk` becomes the last texture.
    void AddTexture(std::vector<std::uint8_t> chunk);
    void RemoveTexture(int index);

    // The dictionary chunk: the bytes read when nothing changed.
    std::vector<std::uint8_t> Write() const;
    // Bytes Write() gives, without making them.
    std::size_t WriteLength() const;

private:
    struct TPiece {
        std::size_t Offset = 0, Size = 0;  // in source_, when Own is empty
        std::vector<std::uint8_t> Own;     // bytes made anew
        bool Texture = false;
        bool Owned = false;
    };
    std::span<const std::uint8_t> Bytes(const TPiece& piece) const;
    std::size_t TexturePiece(int index) const;

    std::string fileName_;
    std::vector<std::uint8_t> source_;
    std::size_t readLength_ = 0;
    std::size_t structOffset_ = 0, structSize_ = 0; // the dictionary's struct chunk, header included
    std::vector<TPiece> children_;                  // everything after the struct, in order
    bool countChanged_ = false;
    int count_ = 0;
};

} // namespace pelmora
