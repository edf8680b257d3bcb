#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "replace/unitFileRanges.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pelmora {
namespace {

constexpr char kMagic[] = "PELMUND1";
constexpr std::size_t kMagicBytes = sizeof kMagic - 1;
constexpr std::int64_t kPage = 4096;

std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// The pieces of the range [pos, pos + size) that each lie in one page:
// calls piece(offset within the range, length) in order.
template <typename F>
void ForEachPagePiece(std::int64_t pos, std::size_t size, F piece)
{
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t at = pos + std::int64_t(done);
        const std::size_t length = std::min<std::size_t>(size - done, std::size_t(kPage - at % kPage));
        piece(done, length);
        done += length;
    }
}

class TJournalWriter {
public:
    void U32(std::uint32_t v)
    {
        std::uint8_t b[4];
        StoreU32(b, v);
        Raw(b, 4);
    }
    void U64(std::uint64_t v)
    {
        U32(std::uint32_t(v));
        U32(std::uint32_t(v >> 32));
    }
    void Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        Bytes.insert(Bytes.end(), b, b + n);
    }
    std::vector<std::uint8_t> Bytes;
};

// A cursor over the journal's bytes that refuses to run past their end.
class TJournalReader {
public:
    TJournalReader(const std::string& path, std::vector<std::uint8_t> bytes) : path_(path), bytes_(std::move(bytes)) {}
    const std::uint8_t* Take(std::size_t n)
    {
        if (n > bytes_.size() - at_) throw TUserError(path_, "the undo journal is cut short or damaged");
        const std::uint8_t* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }
    std::uint32_t U32() { return LoadU32(Take(4)); }
    std::uint64_t U64()
    {
        const std::uint8_t* p = Take(8);
        return std::uint64_t(LoadU32(p)) | std::uint64_t(LoadU32(p + 4)) << 32;
    }

private:
    std::string path_;
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

struct TJournalRange {
    std::int64_t Pos = 0;
    std::vector<std::uint64_t> NewChecksums;  // one per page piece
    std::vector<std::uint8_t> Old;
};

struct TJournal {
    std::string Target;
    std::int64_t TargetSize = 0;
    std::vector<TJournalRange> Ranges;
};

std::vector<std::uint8_t> BuildJournal(const std::string& target, const std::vector<TWriteRange>& ranges)
{
    const TFileReader file(target);
    TJournalWriter w;
    w.Raw(kMagic, kMagicBytes);
    const std::string absolute = std::filesystem::absolute(target).string();
    w.U32(std::uint32_t(absolute.size()));
    w.Raw(absolute.data(), absolute.size());
    w.U64(std::uint64_t(file.Size()));
    w.U32(std::uint32_t(ranges.size()));
    for (const TWriteRange& range : ranges) {
        w.U64(std::uint64_t(range.Offset));
        w.U32(std::uint32_t(range.Bytes.size()));
        ForEachPagePiece(range.Offset, range.Bytes.size(), [&](std::size_t at, std::size_t length) {
            w.U64(Fnv1a(range.Bytes.data() + at, length));
        });
        const std::vector<std::uint8_t> old = file.BytesAt(range.Offset, range.Bytes.size(), "the bytes to replace");
        w.Raw(old.data(), old.size());
    }
    w.U64(Fnv1a(w.Bytes.data(), w.Bytes.size()));
    return std::move(w.Bytes);
}

TJournal ParseJournal(const std::string& path)
{
    const TFileReader file(path);
    std::vector<std::uint8_t> bytes = file.BytesAt(0, std::size_t(file.Size()), "undo journal");
    if (bytes.size() < kMagicBytes + 8 || std::memcmp(bytes.data(), kMagic, kMagicBytes) != 0)
        throw TUserError(path, "not an undo journal");
    const std::size_t body = bytes.size() - 8;
    if (Fnv1a(bytes.data(), body) != (std::uint64_t(LoadU32(&bytes[body])) | std::uint64_t(LoadU32(&bytes[body + 4])) << 32))
        throw TUserError(path, "the undo journal is cut short or damaged");
    TJournalReader r(path, std::move(bytes));
    r.Take(kMagicBytes);
    TJournal journal;
    const std::uint32_t pathBytes = r.U32();
    journal.Target.assign(reinterpret_cast<const char*>(r.Take(pathBytes)), pathBytes);
    journal.TargetSize = std::int64_t(r.U64());
    const std::uint32_t count = r.U32();
    for (std::uint32_t i = 0; i < count; ++i) {
        TJournalRange& range = journal.Ranges.emplace_back();
        range.Pos = std::int64_t(r.U64());
        const std::uint32_t size = r.U32();
        if (range.Pos < 0 || range.Pos > journal.TargetSize - std::int64_t(size))
            throw TUserError(path, "the undo journal names bytes outside its file");
        ForEachPagePiece(range.Pos, size, [&](std::size_t, std::size_t) { range.NewChecksums.push_back(r.U64()); });
        const std::uint8_t* old = r.Take(size);
        range.Old.assign(old, old + size);
    }
    return journal;
}

// The test hook: kills the process at the named point when asked to.
void StopHereForTests(const std::string& point)
{
    const char* stop = std::getenv("PELMORA_TEST_STOP");
    if (stop && point == stop) std::raise(SIGKILL);
}

// True when the range's bytes in `file` are old (not yet written), counting
// those; refuses when a page piece is neither old nor the new bytes.
bool CheckRange(const TFileReader& file, const TJournalRange& range, const std::string& journalPath)
{
    const std::vector<std::uint8_t> now = file.BytesAt(range.Pos, range.Old.size(), "the written bytes");
    bool allOld = true;
    std::size_t piece = 0;
    ForEachPagePiece(range.Pos, range.Old.size(), [&](std::size_t at, std::size_t length) {
        const bool old = std::memcmp(now.data() + at, range.Old.data() + at, length) == 0;
        if (!old && Fnv1a(now.data() + at, length) != range.NewChecksums[piece])
            throw TUserError(file.Path(), "the " + std::to_string(length) + " bytes at " +
                                              HexPosition(range.Pos + std::int64_t(at)) +
                                              " are neither what the journal " + journalPath +
                                              " says was written there nor what was there before; the file has "
                                              "changed since, nothing was undone");
        allOld = allOld && old;
        ++piece;
    });
    return allOld;
}

} // namespace

void WriteRangesJournalled(const TWriteLock& lock, const std::string& target, const std::vector<TWriteRange>& ranges,
                           const std::string& journalPath, const TWriteProgress& progress)
{
    if (!lock.Find(target)) throw std::logic_error(target + " is written without its write lock");
    if (!journalPath.empty()) {
        const std::vector<std::uint8_t> journal = BuildJournal(target, ranges);
        WriteNewFileSynced(journalPath, journal.data(), journal.size());
        StopHereForTests("journal");
    }
    std::vector<TFileRange> writes;
    writes.reserve(ranges.size());
    for (const TWriteRange& range : ranges)
        writes.push_back({range.Offset, range.Bytes.data(), range.Bytes.size(), "the new texture data"});
    OverwriteFileRanges(target, writes, [&](std::size_t index) {
        StopHereForTests("range-" + std::to_string(index));
        if (progress) progress(index + 1, writes.size());
    });
}

TUndoResult UndoJournal(const std::string& journalPath)
{
    const TJournal journal = ParseJournal(journalPath);
    const TWriteLock lock({journal.Target});
    TUndoResult result;
    result.Target = journal.Target;
    result.Ranges = int(journal.Ranges.size());
    {
        const TFileReader file(journal.Target);
        if (file.Size() != journal.TargetSize)
            throw TUserError(journal.Target, "is " + std::to_string(file.Size()) + " bytes long, but was " +
                                                 std::to_string(journal.TargetSize) + " when the journal " +
                                                 journalPath + " was written; nothing was undone");
        for (const TJournalRange& range : journal.Ranges) result.AlreadyOld += CheckRange(file, range, journalPath);
    }
    std::vector<TFileRange> writes;
    for (const TJournalRange& range : journal.Ranges)
        writes.push_back({range.Pos, range.Old.data(), range.Old.size(), "the bytes to put back"});
    OverwriteFileRanges(journal.Target, writes);
    return result;
}

} // namespace pelmora
