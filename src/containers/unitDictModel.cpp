/*
 * Holds a texture dictionary as its source bytes plus an ordered list of pieces, each either a
 * span of those bytes or bytes the piece owns. Read parses strictly, keeps the header and struct
 * region, and records one piece per texture chunk and per trailing chunk of the dictionary.
 * ReplaceTexture, AddTexture and RemoveTexture change only the piece list and the count; Write
 * joins the source's header and struct with every piece, patching the size and, when it changed,
 * the count. Texture n is the n-th texture piece, so indices after an added or removed texture
 * shift.
 */
#include "containers/unitDictModel.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

namespace pelmora {

TDictModel TDictModel::Read(std::vector<std::uint8_t> bytes, const std::string& fileName)
{
    TDictModel model;
    model.fileName_ = fileName;
    model.source_ = std::move(bytes);
    // Checked before parsing, so an oversized input fails without a walk.
    if (model.source_.size() >= std::size_t(kMaxFilePosition))
        throw TPelmoraError(fileName, "a dictionary of 2 GiB or more cannot be written");
    const TFileReader reader(fileName, model.source_);
    const TDictParse parse = ParseDictionary(reader, 0, TParseRule::Strict);
    // A parse fault is thrown as it stands, so no model comes back.
    if (parse.Fault) throw *parse.Fault;

    // Source bytes past DictionaryEnd belong to no piece, so Write leaves them out.
    model.readLength_ = std::size_t(parse.DictionaryEnd);
    model.structOffset_ = kChunkHeaderBytes;
    // The struct region runs from the end of the first header to the first texture chunk.
    model.structSize_ = std::size_t(parse.TexturesStart) - kChunkHeaderBytes;
    model.count_ = parse.Count;
    for (const TParsedTexture& texture : parse.Textures)
        model.children_.push_back({std::size_t(texture.Chunk), std::size_t(texture.End - texture.Chunk), {}, true, false});
    // The dictionary's own chunks after the textures, which the walk checked.
    for (std::size_t pos = std::size_t(parse.TexturesEnd); pos < model.readLength_;) {
        // The chunk's size field at offset 4 excludes its header; the parse has already checked
        // these chunks.
        const std::size_t size = kChunkHeaderBytes + LoadU32(&model.source_[pos + 4]);
        model.children_.push_back({pos, size, {}, false, false});
        pos += size;
    }
    return model;
}

// The 32-bit field at offset 8 of the dictionary's header.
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
    // A negative or too-large index never matches and reaches the throw.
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
    return ParseTextureChunk(TextureChunk(index), fileName_, "texture " + std::to_string(index));
}

void TDictModel::ReplaceTexture(int index, std::vector<std::uint8_t> chunk)
{
    // The new chunk is checked before anything changes, so a bad chunk leaves the model as it was.
    ParseTextureChunk(chunk, fileName_, "the new texture " + std::to_string(index));
    TPiece& piece = children_[TexturePiece(index)];
    piece.Own = std::move(chunk);
    piece.Owned = true;
}

void TDictModel::AddTexture(std::vector<std::uint8_t> chunk)
{
    // The count is written back in 16 bits.
    if (count_ == 0xFFFF) throw TPelmoraError(fileName_, "a dictionary holds at most 65535 textures");
    ParseTextureChunk(chunk, fileName_, "the new texture");
    // After the last texture, before the dictionary's extension.
    std::size_t at = 0;
    // With no texture piece, `at` stays 0 and the new texture goes first.
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].Texture) at = i + 1;
    children_.insert(children_.begin() + std::ptrdiff_t(at), TPiece{0, 0, std::move(chunk), true, true});
    ++count_;
    countChanged_ = true;
}

void TDictModel::RemoveTexture(int index)
{
    // TexturePiece throws for a bad index before the count changes.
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
    // The size field at offset 4 excludes the 12... header bytes counted by kChunkHeaderBytes.
    StoreU32(&out[4], std::uint32_t(length - kChunkHeaderBytes));
    // The count is rewritten only after an add or remove, so an unchanged dictionary keeps its
    // stored count bytes.
    if (countChanged_) StoreU16(&out[2 * kChunkHeaderBytes], std::uint16_t(count_));
    for (const TPiece& piece : children_) {
        const std::span<const std::uint8_t> bytes = Bytes(piece);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace pelmora
