/*
 * Reads staged write bytes back a piece at a time, and hashes file or memory contents into the
 * checks a write plan carries. TStagedBytes::Read serves both TWriteRange::Piece and
 * WriteStagedBytes, which copies a whole staged content into a new file in 1 MiB pieces.
 * ExpectContent and ExpectBytes record the BLAKE2b-256 hash of the bytes a plan was made from.
 */
#include "containers/unitWritePlan.h"

#include "containers/unitFile.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pelmora {
namespace {

// Bytes hashed at a time from the file.
constexpr std::int64_t kHashChunk = 1 << 20;
// Bytes of staged bytes copied at a time into a new file.
constexpr std::int64_t kStagedPiece = 1 << 20;

TContentHash ResultOf(const QCryptographicHash& hash)
{
    // BLAKE2b-256 yields 32 bytes, exactly the size of a TContentHash.
    TContentHash digest{};
    const QByteArrayView result = hash.resultView();
    std::memcpy(digest.data(), result.data(), digest.size());
    return digest;
}

} // namespace

void TStagedBytes::Read(std::int64_t at, std::uint8_t* dest, std::size_t count) const
{
    if (at < 0 || at + std::int64_t(count) > Size) throw std::logic_error("a read past the end of staged bytes");
    // Only the part of the request below Stored comes from Source, and the rest is zeros. With
    // Stored 100 and Size 512, reading 40 bytes at 80 takes 20 bytes from Source and zeros 20. A
    // read at 200 reads nothing, so it needs no Source.
    const std::int64_t stored = std::clamp<std::int64_t>(Stored - at, 0, std::int64_t(count));
    if (stored > 0 && !Source) throw std::logic_error("staged bytes read of which only the size was kept");
    if (stored > 0) Source->ReadStaged(Offset + at, dest, std::size_t(stored));
    std::fill(dest + stored, dest + count, std::uint8_t(0));
}

const std::uint8_t* TWriteRange::Piece(std::int64_t at, std::size_t count, std::vector<std::uint8_t>& buffer) const
{
    // In-memory bytes come back in place and leave `buffer` untouched; otherwise `buffer` grows
    // but never shrinks.
    if (!Bytes.empty()) return Bytes.data() + at;
    if (buffer.size() < count) buffer.resize(count);
    Staged.Read(at, buffer.data(), count);
    return buffer.data();
}

void WriteStagedBytes(const TStagedBytes& bytes, TNewFile& out)
{
    // A Size of 0 allocates nothing and writes nothing.
    std::vector<std::uint8_t> piece(std::size_t(std::min(bytes.Size, kStagedPiece)));
    for (std::int64_t done = 0; done < bytes.Size;) {
        const auto count = std::size_t(std::min(bytes.Size - done, kStagedPiece));
        bytes.Read(done, piece.data(), count);
        out.Write(piece.data(), count);
        done += std::int64_t(count);
    }
}

TContentHash HashOfBytes(const void* bytes, std::size_t size)
{
    QCryptographicHash hash(kPlanHash);
    hash.addData(QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
    return ResultOf(hash);
}

TExpectedContent ExpectContent(const std::string& path, std::int64_t offset, std::int64_t size, bool wholeFile)
{
    const TFileReader file(path);
    TExpectedContent expected;
    expected.Path = path;
    expected.WholeFile = wholeFile;
    expected.Offset = wholeFile ? 0 : offset;
    // With wholeFile, offset 0 and the file's current size replace the arguments; the file is
    // opened in either case.
    expected.Size = wholeFile ? file.Size() : size;
    QCryptographicHash hash(kPlanHash);
    std::vector<std::uint8_t> chunk;
    for (std::int64_t done = 0; done < expected.Size;) {
        // A 2.5 MiB range is hashed in reads of 1, 1 and 0.5 MiB, reusing `chunk` for each read.
        const auto count = std::size_t(std::min(expected.Size - done, kHashChunk));
        file.ReadInto(expected.Offset + done, count, "the bytes the write was planned from", chunk);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(chunk.data()), qsizetype(count)));
        done += std::int64_t(count);
    }
    expected.Hash = ResultOf(hash);
    return expected;
}

TExpectedContent ExpectBytes(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes,
                             bool wholeFile)
{
    // This hashes the bytes already in memory, and nothing is read from `path`.
    return {path, wholeFile ? 0 : offset, std::int64_t(bytes.size()), HashOfBytes(bytes.data(), bytes.size()), wholeFile};
}

} // namespace pelmora
