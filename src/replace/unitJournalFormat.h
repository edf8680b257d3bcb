#pragma once
// The journal's layout, and the streams that write and read it.
//
// Little-endian throughout:
//
//   "PELMUND3"
//   u64  the journal's length in bytes, its tag included
//   u32  file count
//   u8   flags: 1 when the whole-file hashes below are recorded (a journal
//        kept for undo); a rollback journal, which only ever takes back a
//        write that was stopped, under its lock, leaves them zero and is
//        checked piece by piece
//   per file:
//     u32  path length, then the path (absolute, links resolved)
//     u8   kind: 0 written in place, 1 replaced whole, 2 made new (the
//          file did not exist: size before 0, no body), 3 replaced whole
//          with the old file itself kept under another name
//     u64  device, u64 inode: the file the write leaves
//     i64  size before, i64 size after
//     32   content hash of the whole file before, 32 the same after
//     kept: u32 path length, the path where the old file is kept (on the
//           same file system as the file, or a copy), u64 device, u64
//           inode, i64 modification time in nanoseconds of the kept file
//           (its size is the size before; its hash is not recorded: the
//           kept file is the old file itself)
//     in place: u32 range count; per range, in file order, none
//               overlapping: i64 position, i64 size, the content hash of
//               each piece of its new bytes, then its old bytes (the part
//               below the size before); then, when the file shrinks, its
//               old tail (from the size after to the size before)
//     whole:    the old content (size before bytes)
//     made new, kept: nothing
//   32   HMAC-SHA256 of everything before it, keyed with the journal key
//
// "PELMUND2" journals, of earlier versions, have no flags byte (their
// hashes are always there) and no kept files.
//
// A piece is the part of a range inside one 4096-byte page of the file,
// also cut at the size before: a write stopped by a crash or a kill leaves
// each piece wholly old or wholly new (pages reach the file whole), so
// undo can tell, piece by piece, what a stopped write reached.

#include "replace/unitWriteLock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

constexpr char kJournalMagic[] = "PELMUND3";
constexpr char kJournalMagicV2[] = "PELMUND2";
constexpr std::uint8_t kJournalHashed = 1;
constexpr std::size_t kJournalMagicBytes = sizeof kJournalMagic - 1;
constexpr std::int64_t kJournalPage = 4096;
constexpr std::size_t kDigestBytes = 32;
// Content hashes and the mark: BLAKE2b-256, eight times as fast as
// SHA-256 here (Qt's own code: 64 MiB in 135 ms against 1,130 ms), which
// "PELMUND2" journals used and are still read with.
constexpr QCryptographicHash::Algorithm kContentHash = QCryptographicHash::Blake2b_256;
constexpr QCryptographicHash::Algorithm kContentHashV2 = QCryptographicHash::Sha256;
// Bytes moved at a time between files and the journal.
constexpr std::size_t kStreamChunk = 64 * 1024;

using TDigest = std::array<std::uint8_t, kDigestBytes>;

TDigest DigestOf(const QCryptographicHash& hash);
TDigest DigestOf(const void* bytes, std::size_t size, QCryptographicHash::Algorithm algorithm = kContentHash);

enum class TJournalKind : std::uint8_t { InPlace = 0, Whole = 1, Created = 2, Kept = 3 };

// Calls piece(offset within the range, length) for each piece of the range
// [pos, pos + size) of a file whose size before the write is `sizeBefore`.
template <typename F>
void ForEachPiece(std::int64_t pos, std::int64_t size, std::int64_t sizeBefore, F piece)
{
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t at = pos + done;
        std::int64_t end = std::min(pos + size, (at / kJournalPage + 1) * kJournalPage);
        if (at < sizeBefore) end = std::min(end, sizeBefore);
        piece(done, end - at);
        done = end - pos;
    }
}

std::int64_t PieceCount(std::int64_t pos, std::int64_t size, std::int64_t sizeBefore);

// Appends to the journal file `fd` through a buffer, authenticating every
// byte; Step("journal-part") after each buffer reaches the file.
class TJournalOut {
public:
    TJournalOut(int fd, std::string path, const QByteArray& key, std::function<void(const char*)> step);
    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void Bytes(const void* bytes, std::size_t size);
    // Writes the tag and flushes what is left; the caller syncs.
    void Finish();
    std::int64_t Written() const { return written_; }

private:
    void Flush();

    int fd_;
    std::string path_;
    QMessageAuthenticationCode mac_;
    std::function<void(const char*)> step_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t written_ = 0;
};

// Thrown by TJournalIn when a read runs past the journal's end.
struct TJournalCut {};
// Thrown while walking a journal whose fields contradict each other.
struct TJournalDamaged {
    std::string What;
};

// Reads the journal file `fd` of `size` bytes at a cursor.
class TJournalIn {
public:
    TJournalIn(int fd, std::string path, std::int64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
    std::int64_t Pos() const { return pos_; }
    std::int64_t Size() const { return size_; }
    void Seek(std::int64_t pos) { pos_ = pos; }
    void Skip(std::int64_t count);
    void Read(void* dest, std::size_t count);
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int64_t I64() { return std::int64_t(U64()); }
    TDigest Digest();

private:
    int fd_;
    std::string path_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
};

// One file's record, and where its body starts in the journal.
struct TJournalFile {
    std::string Path;
    TJournalKind Kind = TJournalKind::InPlace;
    TFileIdentity Identity;
    std::int64_t SizeBefore = 0, SizeAfter = 0;
    TDigest HashBefore{}, HashAfter{};
    bool Hashed = true;            // the hashes are recorded (the journal's flags)
    QCryptographicHash::Algorithm Hash = kContentHash;  // of the journal's version
    std::string KeptPath;          // kept: where the old file is
    TFileIdentity KeptIdentity;    // kept: which file that is
    std::int64_t KeptModified = 0; // kept: its modification time, in nanoseconds
    std::int64_t BodyAt = 0;  // the range count, or the old content
};

// One range of an in-place file, and where its parts are in the journal.
struct TJournalRange {
    std::int64_t Pos = 0, Size = 0;
    std::int64_t HashesAt = 0;  // the piece hashes
    std::int64_t OldAt = 0;     // the old bytes
    std::int64_t OldSize = 0;   // how many: the part below the size before
};

// Reads the file record at the cursor (and leaves the cursor at its body);
// `version2` for a "PELMUND2" journal. Throws TJournalDamaged or
// TJournalCut.
TJournalFile ReadFileRecord(TJournalIn& in, bool version2);

// Calls range() for each range of `file` in order, then leaves the cursor
// after the file's body. Throws TJournalDamaged or TJournalCut.
void ForEachRange(TJournalIn& in, const TJournalFile& file, const std::function<void(const TJournalRange&)>& range);

// The bytes of the record of `file` before its body, for the writer.
void WriteFileRecord(TJournalOut& out, const TJournalFile& file);

// Bytes the record of `file` takes before its body.
std::int64_t FileRecordBytes(const TJournalFile& file);

} // namespace pelmora
