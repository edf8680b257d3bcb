#include "containers/unitDictModel.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

constexpr std::size_t kLevelSizeField = 4;
constexpr int kCountBytes = 4; // u16 count, u16 device id

struct TChunkHeader {
    std::uint32_t Type = 0, Size = 0, Version = 0;
};

// The chunk at `pos` of `bytes`, checked to end by `end`.
TChunkHeader ChunkAt(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end,
                     const std::string& fileName, const std::string& what)
{
    if (end - pos < std::size_t(kChunkHeaderBytes))
        throw TPelmoraError(fileName, what + " at " + HexPosition(std::int64_t(pos)) + " is cut short: " +
                                          std::to_string(end - pos) + " bytes where a chunk header needs 12");
    const TChunkHeader chunk{LoadU32(&bytes[pos]), LoadU32(&bytes[pos + 4]), LoadU32(&bytes[pos + 8])};
    if (chunk.Size > end - pos - kChunkHeaderBytes)
        throw TPelmoraError(fileName, what + " at " + HexPosition(std::int64_t(pos)) + " says it holds " +
                                          std::to_string(chunk.Size) + " bytes, but only " +
                                          std::to_string(end - pos - kChunkHeaderBytes) + " follow inside its parent");
    return chunk;
}

// Checks that the chunks from `pos` fill the bytes up to `end` exactly.
void WalkChildren(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end, const std::string& fileName,
                  const std::string& what)
{
    while (pos < end) pos += kChunkHeaderBytes + ChunkAt(bytes, pos, end, fileName, what).Size;
}

} // namespace

TTextureInfo ReadTextureChunk(std::span<const std::uint8_t> chunk, const std::string& fileName,
                              const std::string& label)
{
    const std::size_t end = chunk.size();
    const TChunkHeader texture = ChunkAt(chunk, 0, end, fileName, label);
    if (texture.Type != kChunkTexture || texture.Size != end - kChunkHeaderBytes)
        throw TPelmoraError(fileName, label + " is not a texture chunk of " + std::to_string(end) + " bytes");
    const TChunkHeader header = ChunkAt(chunk, kChunkHeaderBytes, end, fileName, label + " struct");
    const std::size_t structEnd = std::size_t(kChunkStructData) + header.Size;
    if (header.Type != kChunkStruct || header.Size < kTextureStructHeader + kLevelSizeField)
        throw TPelmoraError(fileName, label + " does not begin with a struct chunk holding its header");

    TTextureInfo info;
    std::copy_n(chunk.begin(), kRawHeaderSize - kChunkHeaderBytes, info.RawHeader.begin() + kChunkHeaderBytes);
    std::size_t pos = std::size_t(kChunkStructData) + kTextureStructHeader + std::size_t(info.PaletteBytes());
    const int levels = std::max<int>(1, info.MipCount());
    for (int level = 0; level < levels; ++level) {
        const std::string what = label + (level ? " mip level " + std::to_string(level) : " data");
        if (structEnd < pos || structEnd - pos < kLevelSizeField)
            throw TPelmoraError(fileName, what + " size lies past the end of its struct chunk");
        const std::uint32_t size = LoadU32(&chunk[pos]);
        pos += kLevelSizeField;
        if (size > structEnd - pos)
            throw TPelmoraError(fileName, what + " (" + std::to_string(size) + " bytes) runs past the end of its "
                                                  "struct chunk");
        if (level == 0) {
            info.DataOffset = std::int32_t(kChunkStructData + kTextureStructHeader);
            const std::size_t total = pos + size - std::size_t(info.DataOffset);
            if (!info.PaletteBytes()) info.DataOffset = std::int32_t(pos);
            StoreU32(info.RawHeader.data() + THeaderOffset::DataSize, std::uint32_t(info.PaletteBytes() ? total : size));
        } else {
            info.SmallerLevels.push_back({std::int32_t(pos), std::int32_t(size)});
        }
        pos += size;
    }
    WalkChildren(chunk, structEnd, end, fileName, label + " extension");
    return info;
}

TDictModel TDictModel::Read(std::vector<std::uint8_t> bytes, const std::string& fileName)
{
    TDictModel model;
    model.fileName_ = fileName;
    model.source_ = std::move(bytes);
    const std::span<const std::uint8_t> all = model.source_;
    if (all.size() >= std::size_t(kMaxFilePosition))
        throw TPelmoraError(fileName, "a dictionary of 2 GiB or more cannot be written");
    const TChunkHeader dict = ChunkAt(all, 0, all.size(), fileName, "the dictionary chunk");
    if (dict.Type != kChunkDictionary)
        throw TPelmoraError(fileName, "does not begin with a texture dictionary chunk");
    const std::size_t end = kChunkHeaderBytes + std::size_t(dict.Size);
    model.readLength_ = end;

    const TChunkHeader info = ChunkAt(all, kChunkHeaderBytes, end, fileName, "the dictionary struct");
    if (info.Type != kChunkStruct || info.Size < kCountBytes)
        throw TPelmoraError(fileName, "the dictionary does not begin with a struct chunk holding its count");
    model.structOffset_ = kChunkHeaderBytes;
    model.structSize_ = kChunkHeaderBytes + std::size_t(info.Size);
    model.count_ = LoadU16(&all[2 * kChunkHeaderBytes]);

    int textures = 0;
    for (std::size_t pos = model.structOffset_ + model.structSize_; pos < end;) {
        const TChunkHeader child = ChunkAt(all, pos, end, fileName, "chunk " + std::to_string(model.children_.size()));
        TPiece piece{pos, kChunkHeaderBytes + std::size_t(child.Size), {}, child.Type == kChunkTexture, false};
        if (piece.Texture)
            ReadTextureChunk(all.subspan(pos, piece.Size), fileName, "texture " + std::to_string(textures++));
        model.children_.push_back(std::move(piece));
        pos += kChunkHeaderBytes + child.Size;
    }
    if (textures != model.count_)
        throw TPelmoraError(fileName, "the dictionary counts " + std::to_string(model.count_) + " textures but holds " +
                                          std::to_string(textures) + " texture chunks");
    return model;
}

std::uint32_t TDictModel::Version() const { return LoadU32(&source_[8]); }

std::uint16_t TDictModel::DeviceId() const { return LoadU16(&source_[2 * kChunkHeaderBytes + 2]); }

int TDictModel::TextureCount() const { return count_; }

std::span<const std::uint8_t> TDictModel::Bytes(const TPiece& piece) const
{
    if (piece.Owned) return piece.Own;
    return std::span<const std::uint8_t>(source_).subspan(piece.Offset, piece.Size);
}

std::size_t TDictModel::TexturePiece(int index) const
{
    int seen = 0;
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].Texture && seen++ == index) return i;
    throw TPelmoraError(fileName_, "there is no texture " + std::to_string(index) + " (the dictionary holds " +
                                       std::to_string(count_) + ")");
}

std::span<const std::uint8_t> TDictModel::TextureChunk(int index) const
{
    return Bytes(children_[TexturePiece(index)]);
}

TTextureInfo TDictModel::TextureHeader(int index) const
{
    return ReadTextureChunk(TextureChunk(index), fileName_, "texture " + std::to_string(index));
}

void TDictModel::ReplaceTexture(int index, std::vector<std::uint8_t> chunk)
{
    ReadTextureChunk(chunk, fileName_, "the new texture " + std::to_string(index));
    TPiece& piece = children_[TexturePiece(index)];
    piece.Own = std::move(chunk);
    piece.Owned = true;
}

void TDictModel::AddTexture(std::vector<std::uint8_t> chunk)
{
    if (count_ == 0xFFFF) throw TPelmoraError(fileName_, "a dictionary holds at most 65535 textures");
    ReadTextureChunk(chunk, fileName_, "the new texture");
    // After the last texture, before the dictionary's extension.
    std::size_t at = 0;
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].Texture) at = i + 1;
    children_.insert(children_.begin() + std::ptrdiff_t(at), TPiece{0, 0, std::move(chunk), true, true});
    ++count_;
    countChanged_ = true;
}

void TDictModel::RemoveTexture(int index)
{
    children_.erase(children_.begin() + std::ptrdiff_t(TexturePiece(index)));
    --count_;
    countChanged_ = true;
}

std::size_t TDictModel::WriteLength() const
{
    std::size_t length = kChunkHeaderBytes + structSize_;
    for (const TPiece& piece : children_) length += Bytes(piece).size();
    return length;
}

std::vector<std::uint8_t> TDictModel::Write() const
{
    const std::size_t length = WriteLength();
    if (length >= std::size_t(kMaxFilePosition))
        throw TPelmoraError(fileName_, "the dictionary would grow to 2 GiB or more");
    std::vector<std::uint8_t> out;
    out.reserve(length);
    out.insert(out.end(), source_.begin(), source_.begin() + kChunkHeaderBytes + std::ptrdiff_t(structSize_));
    StoreU32(&out[4], std::uint32_t(length - kChunkHeaderBytes));
    if (countChanged_) StoreU16(&out[2 * kChunkHeaderBytes], std::uint16_t(count_));
    for (const TPiece& piece : children_) {
        const std::span<const std::uint8_t> bytes = Bytes(piece);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace pelmora
