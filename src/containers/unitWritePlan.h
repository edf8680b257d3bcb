#pragma once
// What a write is to do, as a plan made against the files as they were
// read: byte ranges over a file, or a whole new content for it, and what
// the file must still hold when the write begins. The plan is only data;
// the transaction (replace/unitJournal) checks it under the write lock and
// carries it out.

#include <QCryptographicHash>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// A file that bytes of a write were staged in while it was planned, so
// that a plan of thousands of textures need not hold them in memory
// (replace/unitStaging makes them).
class TStagedSource {
public:
    virtual ~TStagedSource() = default;
    // Copies the `count` bytes at `pos` of the file into `dest`; throws
    // TPelmoraError when they cannot be read.
    virtual void ReadStaged(std::int64_t pos, std::uint8_t* dest, std::size_t count) const = 0;
};

// Bytes of a write as they lie staged: `Stored` bytes at `Offset` of
// `Source`, followed by zeros up to `Size` (an archive entry's sectors are
// filled up so, with nothing staged for them). Without a Source only the
// size is known: a plan that is never written (a dry run) keeps no bytes.
struct TStagedBytes {
    std::shared_ptr<const TStagedSource> Source;
    std::int64_t Offset = 0;
    std::int64_t Stored = 0;
    std::int64_t Size = 0;

    // `count` bytes from `at` (at + count <= Size) into `dest`. A logic
    // error without a Source.
    void Read(std::int64_t at, std::uint8_t* dest, std::size_t count) const;
};

// Bytes about to be written at a position of the file.
struct TWriteRange {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
    // A pointer to other bytes of the write (a directory entry giving an
    // entry's new place): written, and flushed, only once every range
    // without this mark in every file of the write is on the disk, so that
    // no reader meets a pointer to data not yet written.
    bool Pointer = false;
    // Instead of Bytes, when Bytes is empty: the bytes as they lie staged.
    TStagedBytes Staged{};

    std::int64_t Size() const { return Bytes.empty() ? Staged.Size : std::int64_t(Bytes.size()); }
    // The `count` bytes from `at` of the range (at + count <= Size()): in
    // Bytes, or read from the staged file into `buffer`, which is then at
    // least `count` long. Valid until `buffer` changes.
    const std::uint8_t* Piece(std::int64_t at, std::size_t count, std::vector<std::uint8_t>& buffer) const;
};

// Where a whole new file's bytes go (TFileWrite::WholeContent), in order.
class TNewFile {
public:
    virtual void Write(const void* bytes, std::size_t size) = 0;

protected:
    ~TNewFile() = default;
};

// Writes `bytes` (staged) into `out`, a piece at a time: a whole new
// content taken from a staging file.
void WriteStagedBytes(const TStagedBytes& bytes, TNewFile& out);

// NewSize meaning "the size the file has now, or the end of the last range
// when one reaches past it".
constexpr std::int64_t kKeepSize = -1;

using TContentHash = std::array<std::uint8_t, 32>;
// How planned bytes are hashed: BLAKE2b-256, many times faster than
// SHA-256 in Qt's own code.
inline constexpr QCryptographicHash::Algorithm kPlanHash = QCryptographicHash::Blake2b_256;

// Bytes a file must still hold as the plan read them: the `Size` bytes at
// `Offset` of `Path` (empty: the file the TFileWrite holding it changes)
// hash to `Hash` (kPlanHash); with `WholeFile`, they are the whole file
// (Offset 0, and the file is Size bytes long).
struct TExpectedContent {
    std::string Path;
    std::int64_t Offset = 0;
    std::int64_t Size = 0;
    TContentHash Hash{};
    bool WholeFile = false;
};

// Why a write was refused into a file another program wrote since it was read.
inline constexpr const char* kChangedSinceRead =
    "has changed since it was read (another program wrote it); open it again; nothing was written";

// The kPlanHash of `size` bytes.
TContentHash HashOfBytes(const void* bytes, std::size_t size);

// What the file `path` holds now in [offset, offset + size), to be held to
// later; `wholeFile` for the whole file (offset and size are then taken
// from it). Throws TPelmoraError naming the file when it cannot be read
// there.
TExpectedContent ExpectContent(const std::string& path, std::int64_t offset, std::int64_t size, bool wholeFile = false);
// The same for bytes read already: `bytes` at `offset` of `path`.
TExpectedContent ExpectBytes(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes,
                             bool wholeFile = false);

// The change of one existing regular file.
struct TFileWrite {
    std::string Path;
    // In place: byte ranges written over the file as it is. Any order; two
    // ranges that overlap are refused. A range may reach past the file's
    // end: the file grows.
    std::vector<TWriteRange> Ranges;
    // The file's size afterwards: kKeepSize, or a size at or past the end
    // of every range. A smaller size than now cuts the tail off; a larger
    // one than the ranges reach fills the gap with zeros.
    std::int64_t NewSize = kKeepSize;
    // Whole: when set, this function writes the file's new content, which
    // goes to a new file beside it ("." NAME ".pelmora-new", its mode
    // copied), is flushed, and is renamed over it. Ranges and NewSize are
    // then unused.
    std::function<void(TNewFile&)> WholeContent;
    // Whole: how many bytes WholeContent writes (the space check counts
    // them before the first one); a different count is a logic error.
    std::int64_t WholeSize = 0;
    // What the file must still hold, checked under the lock before the
    // first byte: the plan was made from it.
    std::vector<TExpectedContent> Expected;
};

} // namespace pelmora
