/*
 * Writes and reads the undo journal's binary records. TJournalOut collects bytes in chunks of
 * kStreamChunk and feeds each into a keyed MAC before buffering it, and Finish appends the tag.
 * TJournalIn reads at a cursor with pread and checks every read against the journal's size, so a
 * short journal throws TJournalCut. WriteFileRecord and FileRecordBytes must agree on a record's
 * layout, which ReadFileRecord parses and checks against fixed limits. ForEachRange then walks a
 * record's body from BodyAt, checking each in-place range and locating its piece hashes and old
 * bytes without reading them.
 */
#include "replace/unitJournalFormat.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pelmora {
namespace {

// Limits no journal this program writes comes near; past them a field is
// taken for damage before it sizes anything.
constexpr std::uint32_t kMaxPathBytes = 4096;
// 1 << 40 is 1 TiB; ReadFileRecord rejects a size before or after above it.
constexpr std::int64_t kMaxFileSize = INT64_C(1) << 40;

} // namespace

TDigest DigestOf(const QCryptographicHash& hash)
{
    TDigest digest{};
    const QByteArrayView result = hash.resultView();
    // Copies exactly kDigestBytes (32) from the result; SHA-256 and BLAKE2b-256, the two
    // algorithms used here, both give 32 bytes.
    std::memcpy(digest.data(), result.data(), kDigestBytes);
    return digest;
}

TDigest DigestOf(const void* bytes, std::size_t size, QCryptographicHash::Algorithm algorithm)
{
    QCryptographicHash hash(algorithm);
    hash.addData(QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
    return DigestOf(hash);
}

std::int64_t PieceCount(std::int64_t pos, std::int64_t size, std::int64_t sizeBefore)
{
    std::int64_t count = 0;
    // Counts with the same walk as ForEachPiece, so ForEachRange skips one digest per piece. E.g.
    // pos 4000, size 300, sizeBefore 4050 gives pieces of 50 (cut at the size before), 46 (to the
    // page end at 4096) and 204: three.
    ForEachPiece(pos, size, sizeBefore, [&count](std::int64_t, std::int64_t) { ++count; });
    return count;
}

TJournalOut::TJournalOut(int fd, std::string path, const QByteArray& key, std::function<void(const char*)> step)
    : fd_(fd), path_(std::move(path)), mac_(kContentHash, key), step_(std::move(step))
{
    // Reserved once: Bytes flushes as soon as the buffer holds a full chunk, so it never grows
    // past that.
    buffer_.reserve(kStreamChunk);
}

void TJournalOut::U32(std::uint32_t v)
{
    std::uint8_t bytes[4];
    StoreU32(bytes, v);
    Bytes(bytes, 4);
}

void TJournalOut::U64(std::uint64_t v)
{
    // Low half first, so the eight bytes come out little-endian as the layout requires.
    U32(std::uint32_t(v));
    U32(std::uint32_t(v >> 32));
}

void TJournalOut::Bytes(const void* bytes, std::size_t size)
{
    // Every byte is authenticated in write order before it is buffered, so the tag covers exactly
    // what precedes it.
    mac_.addData(static_cast<const char*>(bytes), qsizetype(size));
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        // Takes only what fits in the rest of the chunk; a large block is split across several
        // flushes.
        const std::size_t take = std::min(size, kStreamChunk - buffer_.size());
        buffer_.insert(buffer_.end(), at, at + take);
        at += take;
        size -= take;
        if (buffer_.size() == kStreamChunk) Flush();
    }
}

void TJournalOut::Flush()
{
    WriteAll(fd_, path_, buffer_.data(), buffer_.size(), -1);
    // Counts bytes that reached the file, the tag included once Finish has run.
    written_ += std::int64_t(buffer_.size());
    buffer_.clear();
    // The step callback runs after every flush, including the last partial one from Finish.
    if (step_) step_("journal-part");
}

void TJournalOut::Finish()
{
    // The tag is taken before it is buffered, so it is never fed to the MAC; nothing may be added
    // after Finish.
    const QByteArray tag = mac_.result();
    buffer_.insert(buffer_.end(), tag.begin(), tag.end());
    Flush();
}

void TJournalIn::Skip(std::int64_t count)
{
    // Written as count > size_ - pos_ so the check cannot overflow; negative counts are refused
    // too.
    if (count < 0 || count > size_ - pos_) throw TJournalCut{};
    pos_ += count;
}

void TJournalIn::Read(void* dest, std::size_t count)
{
    const std::int64_t at = pos_;
    // The cursor moves first, through Skip's bounds check, so a read past the end throws
    // TJournalCut before any I/O; pread then reads at the saved position.
    Skip(std::int64_t(count));
    auto* out = static_cast<char*>(dest);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::pread(fd_, out + done, count - done, at + std::int64_t(done));
        // Interrupted reads are retried, and short reads continue from where they stopped.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw TPelmoraError(path_, SystemFault("cannot read the undo journal"));
        // End of file before count bytes: the file is shorter than the size this reader was given.
        if (got == 0) throw TJournalCut{};
        done += std::size_t(got);
    }
}

std::uint8_t TJournalIn::U8()
{
    std::uint8_t v;
    Read(&v, 1);
    return v;
}

std::uint32_t TJournalIn::U32()
{
    std::uint8_t bytes[4];
    Read(bytes, 4);
    return LoadU32(bytes);
}

std::uint64_t TJournalIn::U64()
{
    std::uint8_t bytes[8];
    Read(bytes, 8);
    return LoadU64(bytes);
}

TDigest TJournalIn::Digest()
{
    TDigest digest{};
    Read(digest.data(), digest.size());
    return digest;
}

std::int64_t FileRecordBytes(const TJournalFile& file)
{
    // Must match WriteFileRecord byte for byte; kept adds a 4-byte length, the path and three
    // 8-byte fields (24). E.g. an in-place record with a 10-byte path: 4 + 10 + 1 + 32 (four u64s)
    // + 64 (two digests) = 111.
    const std::int64_t kept = file.Kind == TJournalKind::Kept ? 4 + std::int64_t(file.KeptPath.size()) + 24 : 0;
    return 4 + std::int64_t(file.Path.size()) + 1 + 8 + 8 + 8 + 8 + 2 * std::int64_t(kDigestBytes) + kept;
}

void WriteFileRecord(TJournalOut& out, const TJournalFile& file)
{
    out.U32(std::uint32_t(file.Path.size()));
    out.Bytes(file.Path.data(), file.Path.size());
    out.U8(std::uint8_t(file.Kind));
    out.U64(file.Identity.Device);
    out.U64(file.Identity.Inode);
    out.U64(std::uint64_t(file.SizeBefore));
    out.U64(std::uint64_t(file.SizeAfter));
    out.Bytes(file.HashBefore.data(), kDigestBytes);
    out.Bytes(file.HashAfter.data(), kDigestBytes);
    // Only kept records carry this trailer; for other kinds the body follows here.
    if (file.Kind != TJournalKind::Kept) return;
    out.U32(std::uint32_t(file.KeptPath.size()));
    out.Bytes(file.KeptPath.data(), file.KeptPath.size());
    out.U64(file.KeptIdentity.Device);
    out.U64(file.KeptIdentity.Inode);
    out.U64(std::uint64_t(file.KeptModified));
}

namespace {

std::string ReadPath(TJournalIn& in)
{
    const std::uint32_t pathBytes = in.U32();
    // The length is checked before the string is sized, so a damaged field cannot make a huge
    // allocation.
    if (pathBytes == 0 || pathBytes > kMaxPathBytes) throw TJournalDamaged{"a file name of " + std::to_string(pathBytes) + " bytes"};
    std::string path(pathBytes, '\0');
    in.Read(path.data(), pathBytes);
    return path;
}

} // namespace

TJournalFile ReadFileRecord(TJournalIn& in, bool version2)
{
    TJournalFile file;
    file.Path = ReadPath(in);
    const std::uint8_t kind = in.U8();
    // Version 2 journals have no kept files, so their highest kind is Created.
    const auto last = version2 ? TJournalKind::Created : TJournalKind::Kept;
    if (kind > std::uint8_t(last)) throw TJournalDamaged{"an unknown kind of write"};
    file.Kind = TJournalKind(kind);
    file.Identity.Device = in.U64();
    file.Identity.Inode = in.U64();
    file.SizeBefore = in.I64();
    file.SizeAfter = in.I64();
    // Sizes are stored unsigned and read as signed, so a huge stored value shows up here as
    // negative and is refused.
    if (file.SizeBefore < 0 || file.SizeBefore > kMaxFileSize || file.SizeAfter < 0 || file.SizeAfter > kMaxFileSize)
        throw TJournalDamaged{"a file size out of range"};
    file.HashBefore = in.Digest();
    file.HashAfter = in.Digest();
    if (file.Kind == TJournalKind::Kept) {
        file.KeptPath = ReadPath(in);
        file.KeptIdentity.Device = in.U64();
        file.KeptIdentity.Inode = in.U64();
        file.KeptModified = in.I64();
    }
    // The body starts right after the record; ForEachRange seeks back to it.
    file.BodyAt = in.Pos();
    return file;
}

void ForEachRange(TJournalIn& in, const TJournalFile& file, const std::function<void(const TJournalRange&)>& range)
{
    // Seeks first so the walk does not depend on where the cursor was left.
    in.Seek(file.BodyAt);
    if (file.Kind == TJournalKind::Whole) {
        // The old content is SizeBefore bytes, skipped unread.
        in.Skip(file.SizeBefore);
        return;
    }
    if (file.Kind == TJournalKind::Created) {
        if (file.SizeBefore != 0) throw TJournalDamaged{"a new file that had a size before"};
        return;
    }
    if (file.Kind == TJournalKind::Kept) return;
    const std::uint32_t count = in.U32();
    std::int64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        TJournalRange r;
        r.Pos = in.I64();
        r.Size = in.I64();
        // Ranges must ascend without overlap, be non-empty and lie within the size after; Pos >
        // SizeAfter - Size is the overflow-free form of Pos + Size > SizeAfter.
        if (r.Pos < end || r.Size <= 0 || r.Size > file.SizeAfter || r.Pos > file.SizeAfter - r.Size)
            throw TJournalDamaged{"a range out of order or outside its file"};
        end = r.Pos + r.Size;
        r.HashesAt = in.Pos();
        // One digest per piece of the range.
        in.Skip(PieceCount(r.Pos, r.Size, file.SizeBefore) * std::int64_t(kDigestBytes));
        r.OldAt = in.Pos();
        // Old bytes exist only below the size before. E.g. SizeBefore 5000 and a range at 4900 of
        // 300 gives clamp(100, 0, 300) = 100; a range starting at or past 5000 has none.
        r.OldSize = std::clamp<std::int64_t>(file.SizeBefore - r.Pos, 0, r.Size);
        in.Skip(r.OldSize);
        const std::int64_t after = in.Pos();
        if (range) range(r);
        // Restores the cursor, so the callback may read hashes or old bytes without losing its
        // place in the walk.
        in.Seek(after);
    }
    // The old tail of a shrunk file: SizeBefore 5000 and SizeAfter 3000 skip 2000 bytes; a file
    // that grew has none.
    in.Skip(std::max<std::int64_t>(file.SizeBefore - file.SizeAfter, 0));
}

} // namespace pelmora
