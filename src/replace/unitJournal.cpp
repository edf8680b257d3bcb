#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "replace/unitJournalFormat.h"
#include "replace/unitJournalKey.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <limits>
#include <map>
#include <thread>
#include <sys/statvfs.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

// A descriptor closed when it goes out of scope (writers close theirs
// with CloseChecked first).
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~TFd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A new name, its file or a rename lives in its folder: flush that too.
void SyncFolder(const std::string& path)
{
    const int dir = ::open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

std::int64_t SizeOf(int fd, const std::string& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw TPelmoraError(path, SystemFault("cannot read the file's size"));
    return info.st_size;
}

// Calls take(bytes, count) for the bytes [from, to) of the file `fd`, a
// chunk at a time.
void ReadSpan(int fd, const std::string& path, std::int64_t from, std::int64_t to,
              const std::function<void(const std::uint8_t*, std::size_t)>& take)
{
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::int64_t>(std::max<std::int64_t>(to - from, 0),
                                                                       std::int64_t(kStreamChunk))));
    while (from < to) {
        const std::size_t count = std::size_t(std::min<std::int64_t>(to - from, std::int64_t(kStreamChunk)));
        const ssize_t got = ::pread(fd, chunk.data(), count, from);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw TPelmoraError(path, "cannot read at " + HexPosition(from) + ": " +
                                          (got < 0 ? std::strerror(errno) : "unexpected end of file"));
        take(chunk.data(), std::size_t(got));
        from += got;
    }
}

void ReadExact(int fd, const std::string& path, std::int64_t pos, std::uint8_t* dest, std::size_t count)
{
    std::size_t done = 0;
    ReadSpan(fd, path, pos, pos + std::int64_t(count), [&](const std::uint8_t* bytes, std::size_t got) {
        std::memcpy(dest + done, bytes, got);
        done += got;
    });
}

bool AllZero(const std::uint8_t* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

void AddSpan(QCryptographicHash& hash, int fd, const std::string& path, std::int64_t from, std::int64_t to)
{
    ReadSpan(fd, path, from, to, [&hash](const std::uint8_t* bytes, std::size_t count) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(count)));
    });
}

void AddZeros(QCryptographicHash& hash, std::int64_t count)
{
    static const std::vector<char> zeros(kStreamChunk, 0);
    for (; count > 0; count -= std::int64_t(kStreamChunk))
        hash.addData(QByteArrayView(zeros.data(), qsizetype(std::min<std::int64_t>(count, std::int64_t(kStreamChunk)))));
}

// Calls take(bytes, count) for the bytes of `range`, at most kStreamChunk
// at a time, read into `buffer` when they are staged.
void ForEachRangePiece(const TWriteRange& range, std::vector<std::uint8_t>& buffer,
                       const std::function<void(const std::uint8_t*, std::size_t)>& take)
{
    for (std::int64_t done = 0; done < range.Size();) {
        const auto count = std::size_t(std::min<std::int64_t>(range.Size() - done, std::int64_t(kStreamChunk)));
        take(range.Piece(done, count, buffer), count);
        done += std::int64_t(count);
    }
}

TDigest HashOfFile(int fd, const std::string& path, std::int64_t size,
                   QCryptographicHash::Algorithm algorithm = kContentHash)
{
    QCryptographicHash hash(algorithm);
    AddSpan(hash, fd, path, 0, size);
    return DigestOf(hash);
}

// ---------------------------------------------------------------- paths

std::string NewFilePath(const std::string& path) { return FolderPart(path) + "/." + FileNamePart(path) + ".pelmora-new"; }
std::string KeptBesidePath(const std::string& path) { return FolderPart(path) + "/." + FileNamePart(path) + ".pelmora-old"; }

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::int64_t FolderDevice(const std::string& path)
{
    struct stat info {};
    return ::stat(FolderPart(path).c_str(), &info) == 0 ? std::int64_t(info.st_dev) : -1;
}

// A message that keeps the text of the fault it extends.
class TWriteFault : public TPelmoraError {
public:
    explicit TWriteFault(const std::string& message) : TPelmoraError(message) {}
};

// ---------------------------------------------------------------- writing

struct TPlannedFile {
    const TFileWrite* Write = nullptr;
    const TLockedFile* Locked = nullptr;
    std::vector<const TWriteRange*> Ranges;  // in file order
    std::int64_t SizeBefore = 0, SizeAfter = 0;
    TFd Target;            // in place: open for writing
    TFd NewFile;           // whole: the new file, locked
    std::string NewPath;
    bool KeptByCopy = false;  // whole: the old file is copied, not linked, to Record.KeptPath
    bool Kept = false;        // whole: the old file is under Record.KeptPath now
    TJournalFile Record;   // what the journal says of it

    bool Whole() const { return bool(Write->WholeContent); }
    bool Changes() const { return Whole() || !Ranges.empty() || SizeAfter != SizeBefore; }
};

void SortRanges(TPlannedFile& file)
{
    const std::string& path = file.Locked->Path;
    for (const TWriteRange& range : file.Write->Ranges) {
        if (range.Offset < 0 || range.Size() > kMaxFilePosition || range.Offset > kMaxFilePosition - range.Size())
            throw TPelmoraError(path, "a write of " + std::to_string(range.Size()) + " bytes at " +
                                          HexPosition(range.Offset) + " lies outside what a file can hold");
        if (range.Size() > 0) file.Ranges.push_back(&range);
    }
    // Ordered by position, ties in the order given; std::sort with the
    // pointers as the tie-break needs no buffer (stable_sort's temporary
    // one is allocated in a way some sanitizers take for a mismatch).
    std::sort(file.Ranges.begin(), file.Ranges.end(), [](const TWriteRange* a, const TWriteRange* b) {
        return a->Offset != b->Offset ? a->Offset < b->Offset : a < b;
    });
    for (std::size_t i = 1; i < file.Ranges.size(); ++i) {
        const TWriteRange& a = *file.Ranges[i - 1];
        if (a.Offset + a.Size() > file.Ranges[i]->Offset)
            throw TPelmoraError(path, "two writes overlap at " + HexPosition(file.Ranges[i]->Offset) +
                                          " (the same bytes would be written twice); nothing was written");
    }
}

// A file whose mode gives no one the right to write it is refused, also
// to a user (root) whom the system would let write it; so is one the user
// may not write. A whole-file rewrite could otherwise replace it, as only
// its folder's rights count for a rename.
void CheckMayWrite(const TLockedFile& locked)
{
    struct stat info {};
    if (::fstat(locked.Descriptor, &info) != 0) throw TPelmoraError(locked.Path, SystemFault("cannot read the file's facts"));
    if ((info.st_mode & 0222) == 0 || ::access(locked.Path.c_str(), W_OK) != 0)
        throw TUserError(locked.Path, "is read-only (you may not write it); nothing was written");
}

// A file of several names (hard links) cannot be replaced whole: the other
// names would keep the old content.
void CheckSingleName(const TLockedFile& locked)
{
    struct stat info {};
    if (::fstat(locked.Descriptor, &info) == 0 && info.st_nlink > 1)
        throw TUserError(locked.Path, "has " + std::to_string(info.st_nlink) +
                                          " names (hard links); rewriting it whole would part them, the others "
                                          "keeping the old content; nothing was written");
}

// Refuses unless the files still hold what the plan was made from.
void CheckExpected(const TWriteLock& lock, const TLockedFile& own, const std::vector<TExpectedContent>& expectations)
{
    for (const TExpectedContent& expected : expectations) {
        const TLockedFile* file = expected.Path.empty() ? &own : lock.Find(expected.Path);
        if (!file) throw std::logic_error(expected.Path + " is checked without its write lock");
        const std::int64_t size = SizeOf(file->Descriptor, file->Path);
        bool same = (!expected.WholeFile || expected.Size == size) && expected.Offset + expected.Size <= size;
        if (same) {
            QCryptographicHash hash(kPlanHash);
            AddSpan(hash, file->Descriptor, file->Path, expected.Offset, expected.Offset + expected.Size);
            same = DigestOf(hash) == expected.Hash;
        }
        if (!same) throw TUserError(file->Path, kChangedSinceRead);
    }
}

TPlannedFile PlanFile(const TWriteLock& lock, const TFileWrite& write)
{
    TPlannedFile file;
    file.Write = &write;
    file.Locked = lock.Find(write.Path);
    if (!file.Locked) throw std::logic_error(write.Path + " is written without its write lock");
    const std::string& path = file.Locked->Path;
    file.SizeBefore = SizeOf(file.Locked->Descriptor, path);
    file.Record.Path = path;
    CheckExpected(lock, *file.Locked, write.Expected);
    if (file.Whole()) {
        file.Record.Kind = TJournalKind::Kept;
        file.SizeAfter = write.WholeSize;
        CheckMayWrite(*file.Locked);
        CheckSingleName(*file.Locked);
        return file;
    }
    SortRanges(file);
    const std::int64_t end =
        file.Ranges.empty() ? 0 : file.Ranges.back()->Offset + file.Ranges.back()->Size();
    file.SizeAfter = write.NewSize == kKeepSize ? std::max(file.SizeBefore, end) : write.NewSize;
    if (file.SizeAfter < end) throw std::logic_error(path + ": a write reaches past the new size");
    if (!file.Changes()) return file;
    CheckMayWrite(*file.Locked);
    file.Target = TFd(OpenRegularFile(path, O_RDWR, /*followLinks=*/false));
    if (IdentityOf(file.Target.Get(), path) != file.Locked->Identity)
        throw TPelmoraError(path, "another file took this name while it was locked; nothing was written");
    file.Record.Identity = file.Locked->Identity;
    return file;
}

// Streams the whole new content into a new file beside the old one, and
// flushes it; hashes it too when `hashed` (for an undo journal). The new
// file is locked before its name can be seen under the old one's.
class TNewFileWriter final : public TNewFile {
public:
    TNewFileWriter(int fd, std::string path, bool hashed)
        : fd_(fd), path_(std::move(path)), hashed_(hashed), hash_(kContentHash)
    {
    }
    void Write(const void* bytes, std::size_t size) override
    {
        WriteAll(fd_, path_, bytes, size, -1);
        if (hashed_) hash_.addData(QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
        size_ += std::int64_t(size);
    }
    std::int64_t Size() const { return size_; }
    TDigest Digest() const { return DigestOf(hash_); }

private:
    int fd_;
    std::string path_;
    bool hashed_;
    QCryptographicHash hash_;
    std::int64_t size_ = 0;
};

// A new file beside `path`, locked, with `path`'s mode; a leftover of a
// stopped run (no other writer can hold this name while we hold the lock
// of `path`) is removed first.
TFd CreateNewFile(const std::string& path, const std::string& newPath, int sourceFd)
{
    ::unlink(newPath.c_str());
    struct stat info {};
    const mode_t mode = ::fstat(sourceFd, &info) == 0 ? (info.st_mode & 07777) : 0644;
    TFd fd(::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) throw TPelmoraError(newPath, SystemFault("cannot create the new file"));
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd.Get(), mode) != 0) {
        ::unlink(newPath.c_str());
        throw TPelmoraError(newPath, SystemFault("cannot prepare the new file for " + path));
    }
    return fd;
}

// The new content of `file`, hashed for an undo journal when `hashed`.
void WriteWholeContent(TPlannedFile& file, bool hashed)
{
    const std::string& path = file.Locked->Path;
    file.NewPath = NewFilePath(path);
    file.NewFile = CreateNewFile(path, file.NewPath, file.Locked->Descriptor);
    TNewFileWriter writer(file.NewFile.Get(), file.NewPath, hashed);
    file.Write->WholeContent(writer);
    if (writer.Size() != file.Write->WholeSize) throw std::logic_error(path + ": its new size was foreseen wrongly");
    if (::fsync(file.NewFile.Get()) != 0) throw TPelmoraError(file.NewPath, SystemFault("cannot write"));
    file.Record.HashAfter = writer.Digest();
    file.Record.Identity = IdentityOf(file.NewFile.Get(), file.NewPath);
}

// The content hashes before and after an in-place write, from one look
// at the file and the ranges.
void HashInPlace(TPlannedFile& file)
{
    const int fd = file.Locked->Descriptor;
    const std::string& path = file.Locked->Path;
    file.Record.HashBefore = HashOfFile(fd, path, file.SizeBefore);
    QCryptographicHash after(kContentHash);
    std::int64_t at = 0;  // what `after` holds so far
    const auto keepUpTo = [&](std::int64_t end) {
        AddSpan(after, fd, path, at, std::min(end, file.SizeBefore));
        AddZeros(after, end - std::max(at, file.SizeBefore));  // the file grows with zeros
        at = end;
    };
    std::vector<std::uint8_t> buffer;
    for (const TWriteRange* range : file.Ranges) {
        keepUpTo(range->Offset);
        ForEachRangePiece(*range, buffer, [&after](const std::uint8_t* bytes, std::size_t count) {
            after.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(count)));
        });
        at += range->Size();
    }
    keepUpTo(file.SizeAfter);
    file.Record.HashAfter = DigestOf(after);
}

std::int64_t BodyBytes(const TPlannedFile& file)
{
    if (file.Whole()) return 0;
    std::int64_t bytes = 4 + std::max<std::int64_t>(file.SizeBefore - file.SizeAfter, 0);
    for (const TWriteRange* range : file.Ranges) {
        const std::int64_t size = range->Size();
        bytes += 16 + PieceCount(range->Offset, size, file.SizeBefore) * std::int64_t(kDigestBytes) +
                 std::clamp<std::int64_t>(file.SizeBefore - range->Offset, 0, size);
    }
    return bytes;
}

void CopyToJournal(TJournalOut& out, const TPlannedFile& file, std::int64_t from, std::int64_t to)
{
    ReadSpan(file.Locked->Descriptor, file.Locked->Path, from, to,
             [&out](const std::uint8_t* bytes, std::size_t count) { out.Bytes(bytes, count); });
}

void WriteBody(TJournalOut& out, const TPlannedFile& file)
{
    if (file.Whole()) return;  // the old file itself is kept
    out.U32(std::uint32_t(file.Ranges.size()));
    std::vector<std::uint8_t> buffer;
    for (const TWriteRange* range : file.Ranges) {
        const std::int64_t size = range->Size();
        out.U64(std::uint64_t(range->Offset));
        out.U64(std::uint64_t(size));
        ForEachPiece(range->Offset, size, file.SizeBefore, [&](std::int64_t at, std::int64_t length) {
            const TDigest digest = DigestOf(range->Piece(at, std::size_t(length), buffer), std::size_t(length));
            out.Bytes(digest.data(), digest.size());
        });
        CopyToJournal(out, file, range->Offset, std::min(range->Offset + size, std::max(range->Offset, file.SizeBefore)));
    }
    CopyToJournal(out, file, file.SizeAfter, file.SizeBefore);  // the tail a shrinking file loses
}

// Bytes of a journal's head, file count, flags and mark.
constexpr std::int64_t kJournalFrameBytes = std::int64_t(kJournalMagicBytes) + 8 + 4 + 1 + std::int64_t(kDigestBytes);

// Writes the journal `journalPath` of `total` bytes: its head, the file
// count and flags, then body(out) for the records, then its mark; flushed
// to the disk before it returns. A journal that could not be finished is
// removed.
void WriteJournalFile(const std::string& journalPath, std::int64_t total, std::uint32_t fileCount, std::uint8_t flags,
                      const TWriteOptions& options, const std::function<void(TJournalOut&)>& body)
{
    const QByteArray key = JournalKey(/*create=*/true);
    TFd fd(::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        if (errno == EEXIST) CheckNewJournalPath(journalPath);
        throw TPelmoraError(journalPath, SystemFault("cannot create the journal"));
    }
    try {
        if (options.Step) options.Step("journal-part");
        TJournalOut out(fd.Get(), journalPath, key, options.Step);
        out.Bytes(kJournalMagic, kJournalMagicBytes);
        out.U64(std::uint64_t(total));
        out.U32(fileCount);
        out.U8(flags);
        body(out);
        out.Finish();
        if (out.Written() != total) throw std::logic_error("the journal's length was foreseen wrongly");
        if (::fsync(fd.Get()) != 0) throw TPelmoraError(journalPath, SystemFault("cannot write"));
        CloseChecked(fd.Release(), journalPath);
    } catch (...) {
        ::unlink(journalPath.c_str());
        throw;
    }
    SyncFolder(journalPath);
    if (options.Step) options.Step("journal");
}

std::int64_t JournalBytes(const std::vector<TPlannedFile>& files)
{
    std::int64_t total = kJournalFrameBytes;
    for (const TPlannedFile& file : files) total += FileRecordBytes(file.Record) + BodyBytes(file);
    return total;
}

void WriteRollbackJournal(const std::string& journalPath, std::vector<TPlannedFile>& files, bool hashed,
                          const TWriteOptions& options)
{
    for (TPlannedFile& file : files) {
        file.Record.SizeBefore = file.SizeBefore;
        file.Record.SizeAfter = file.SizeAfter;
        // The old file of a whole rewrite is kept itself: no hash of it is needed.
        if (hashed && !file.Whole()) HashInPlace(file);
    }
    WriteJournalFile(journalPath, JournalBytes(files), std::uint32_t(files.size()), hashed ? kJournalHashed : 0,
                     options, [&files](TJournalOut& out) {
                         for (const TPlannedFile& file : files) {
                             WriteFileRecord(out, file.Record);
                             WriteBody(out, file);
                         }
                     });
}

// Where each old file a write replaces whole is kept: beside the undo
// journal when one is asked for (a link when it is on the file's own file
// system, else a copy), else beside the file itself.
void ChooseKeptPaths(std::vector<TPlannedFile>& files, const std::string& undoJournal)
{
    int whole = 0;
    for (TPlannedFile& file : files) {
        if (!file.Whole()) continue;
        const std::string& path = file.Locked->Path;
        if (undoJournal.empty()) {
            file.Record.KeptPath = KeptBesidePath(path);
            continue;
        }
        char folder[PATH_MAX];
        if (!::realpath(FolderPart(undoJournal).c_str(), folder))
            throw TPelmoraError(undoJournal, SystemFault("cannot find the journal's folder"));
        file.Record.KeptPath = std::string(folder) + "/" + FileNamePart(undoJournal) + ".old" +
                               (whole++ > 0 ? std::to_string(whole) : std::string());
        if (Exists(file.Record.KeptPath))
            throw TUserError(file.Record.KeptPath, "exists already; choose another name for the undo journal. "
                                                   "Nothing was written");
        file.KeptByCopy = FolderDevice(file.Record.KeptPath) != FolderDevice(path);
    }
}

// Free bytes on the file system that holds `folder`.
std::int64_t FreeBytes(const std::string& folder, const TWriteOptions& options)
{
    if (options.FreeSpace) return options.FreeSpace(folder);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// Refuses, with the figures, a write whose new bytes (files growing, whole
// new files, copies of old files, journals) do not fit on their file
// systems, before anything is written. Bytes staged for the write
// (replace/unitStaging) lie on the file system of the file they go into
// and hold their space there already: what is free is what is left
// beside them.
void CheckSpace(const std::vector<TPlannedFile>& files, const std::string& rollbackJournal,
                const std::string& undoJournal, const TWriteOptions& options)
{
    struct TNeed {
        std::string Folder;
        std::int64_t Files = 0, Journal = 0;
    };
    std::map<std::int64_t, TNeed> needs;  // by device
    const auto add = [&](const std::string& path, std::int64_t files, std::int64_t journal) {
        TNeed& need = needs[FolderDevice(path)];
        if (need.Folder.empty()) need.Folder = FolderPart(path);
        need.Files += files;
        need.Journal += journal;
    };
    for (const TPlannedFile& file : files) {
        const std::string& path = file.Locked->Path;
        add(path, file.Whole() ? file.SizeAfter : std::max<std::int64_t>(file.SizeAfter - file.SizeBefore, 0), 0);
        if (file.KeptByCopy) add(file.Record.KeptPath, 0, file.SizeBefore);
    }
    const std::int64_t journal = JournalBytes(files);
    add(rollbackJournal, 0, journal);
    if (!undoJournal.empty() && FolderDevice(undoJournal) != FolderDevice(rollbackJournal)) add(undoJournal, 0, journal);
    for (const auto& [device, need] : needs) {
        const std::int64_t free = FreeBytes(need.Folder, options);
        if (need.Files + need.Journal <= free) continue;
        throw TUserError(need.Folder, "the write needs " + std::to_string(need.Files + need.Journal) +
                                          " bytes on this file system (" + std::to_string(need.Files) +
                                          " for the files, " + std::to_string(need.Journal) +
                                          " for the journal), but only " + std::to_string(std::max<std::int64_t>(free, 0)) +
                                          " are free; nothing was written");
    }
}

// Copies the file `fd` into a new file `to`, flushed.
void CopyFile(int fd, const std::string& from, const std::string& to)
{
    TFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0) throw TPelmoraError(to, SystemFault("cannot create the copy of " + from));
    try {
        ReadSpan(fd, from, 0, SizeOf(fd, from),
                 [&](const std::uint8_t* bytes, std::size_t count) { WriteAll(out.Get(), to, bytes, count, -1); });
        if (::fsync(out.Get()) != 0) throw TPelmoraError(to, SystemFault("cannot write"));
        CloseChecked(out.Release(), to);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
    SyncFolder(to);
}

// The old file of a whole rewrite, under its kept name: a second link
// (nothing copied), or a copy on another file system.
void KeepOldFile(TPlannedFile& file)
{
    const std::string& path = file.Locked->Path;
    const std::string& kept = file.Record.KeptPath;
    if (kept == KeptBesidePath(path)) ::unlink(kept.c_str());  // a leftover of a stopped run
    if (file.KeptByCopy) {
        CopyFile(file.Locked->Descriptor, path, kept);
    } else {
        if (::link(path.c_str(), kept.c_str()) != 0) throw TPelmoraError(kept, SystemFault("cannot keep the old file"));
        SyncFolder(kept);
    }
    file.Kept = true;
    struct stat info {};
    if (::lstat(kept.c_str(), &info) != 0) throw TPelmoraError(kept, SystemFault("cannot keep the old file"));
    file.Record.KeptIdentity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    file.Record.KeptModified = FileStampOf(info).Modified;
}

void Resize(int fd, const std::string& path, std::int64_t size)
{
    if (::ftruncate(fd, size) != 0) throw TPelmoraError(path, SystemFault("cannot change the file's length"));
}

// Writes `range` in parts that end at multiples of kStreamChunk in the
// file, calling step("write") after each.
void WriteInParts(int fd, const std::string& path, const TWriteRange& range, const TWriteOptions& options)
{
    constexpr auto kPart = std::int64_t(kStreamChunk);
    const std::int64_t pos = range.Offset, size = range.Size();
    std::vector<std::uint8_t> buffer;
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t end = std::min(size, ((pos + done) / kPart + 1) * kPart - pos);
        const auto count = std::size_t(end - done);
        WriteAll(fd, path, range.Piece(done, count, buffer), count, pos + done);
        done = end;
        if (options.Step) options.Step("write");
    }
}

void Flush(TPlannedFile& file)
{
    // Space on copy-on-write and network file systems is only claimed
    // when the data reaches the device; ask now so a fault is reported.
    if (::fdatasync(file.Target.Get()) != 0) throw TPelmoraError(file.Locked->Path, SystemFault("cannot write"));
}

// The ranges of `file` with the pointer mark `pointers`; growing first
// keeps the length at the old or the new size whenever a kill comes (a
// grown part holds zeros until written). True when it wrote any.
bool WriteRanges(TPlannedFile& file, bool pointers, const TWriteOptions& options)
{
    const int fd = file.Target.Get();
    const std::string& path = file.Locked->Path;
    if (!pointers && file.SizeAfter > file.SizeBefore) {
        Resize(fd, path, file.SizeAfter);
        if (options.Step) options.Step("grow");
    }
    bool wrote = false;
    for (const TWriteRange* range : file.Ranges) {
        if (range->Pointer != pointers) continue;
        WriteInParts(fd, path, *range, options);
        wrote = true;
    }
    return wrote;
}

void RenameOver(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) throw TPelmoraError(to, SystemFault("cannot replace the file"));
    SyncFolder(to);
}

// Everything after the rollback journal is on the disk, in the order the
// top of unitJournal.h gives.
void ApplyWrite(std::vector<TPlannedFile>& files, const TWriteOptions& options)
{
    const auto syncInPlace = [&] {
        for (TPlannedFile& file : files)
            if (!file.Whole()) Flush(file);
        if (options.Step) options.Step("sync");
    };
    for (TPlannedFile& file : files)
        if (!file.Whole()) WriteRanges(file, /*pointers=*/false, options);
    syncInPlace();
    for (TPlannedFile& file : files) {
        if (!file.Whole()) continue;
        // The new file's descriptor stays open: it holds the lock of what
        // now has the name until the write is committed.
        RenameOver(file.NewPath, file.Locked->Path);
        if (options.Step) options.Step("rename");
    }
    bool changedSinceSync = false;
    for (TPlannedFile& file : files)
        if (!file.Whole()) changedSinceSync |= WriteRanges(file, /*pointers=*/true, options);
    for (TPlannedFile& file : files) {
        if (file.Whole() || file.SizeAfter >= file.SizeBefore) continue;
        Resize(file.Target.Get(), file.Locked->Path, file.SizeAfter);
        changedSinceSync = true;
        if (options.Step) options.Step("shrink");
    }
    // A write without pointers or a shorter file is on the disk already.
    if (changedSinceSync) syncInPlace();
    for (TPlannedFile& file : files)
        if (!file.Whole()) CloseChecked(file.Target.Release(), file.Locked->Path);
}

void RemoveNewFiles(const std::vector<TPlannedFile>& files)
{
    for (const TPlannedFile& file : files)
        if (file.NewFile.Get() >= 0) ::unlink(file.NewPath.c_str());
}

// The commit: the rollback journal goes, or becomes the undo journal.
void Commit(const std::string& rollbackJournal, const std::vector<TPlannedFile>& files, const std::string& undoJournal)
{
    if (undoJournal.empty()) {
        if (::unlink(rollbackJournal.c_str()) != 0)
            throw TPelmoraError(rollbackJournal, SystemFault("cannot remove the finished write's journal"));
        SyncFolder(rollbackJournal);
        for (const TPlannedFile& file : files)
            if (file.Kept) ::unlink(file.Record.KeptPath.c_str());
        return;
    }
    if (::renameat2(AT_FDCWD, rollbackJournal.c_str(), AT_FDCWD, undoJournal.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without that kind of rename still give a second name
        // without replacing one; another file system gets a copy.
        if ((errno == EINVAL || errno == ENOSYS) && ::link(rollbackJournal.c_str(), undoJournal.c_str()) == 0)
            errno = 0;
        else if (errno != EXDEV)
            throw TPelmoraError(undoJournal, SystemFault("cannot keep the undo journal"));
        if (errno == EXDEV) {
            const TFd fd(OpenRegularFile(rollbackJournal, O_RDONLY));
            CopyFile(fd.Get(), rollbackJournal, undoJournal);
        }
        if (::unlink(rollbackJournal.c_str()) != 0)
            throw TPelmoraError(rollbackJournal, SystemFault("cannot remove the finished write's journal"));
    }
    SyncFolder(rollbackJournal);
    SyncFolder(undoJournal);
}

// ---------------------------------------------------------------- undo

// Why undo refuses: the journal's own fault.
[[noreturn]] void RefuseJournal(const std::string& journalPath, const std::string& why)
{
    throw TUserError(journalPath, why + "; nothing was undone");
}

// Why undo refuses: a file is not as the write left it.
[[noreturn]] void RefuseFile(const std::string& path, const std::string& journalPath, const std::string& why)
{
    throw TUserError(path, why + " (journal " + journalPath + "); nothing was undone");
}

// A journal shorter than its head says: its run was stopped while it was
// writing it, before any file changed.
class TJournalIncomplete : public TUserError {
public:
    explicit TJournalIncomplete(const std::string& journalPath)
        : TUserError(journalPath, "the journal is cut short: the run that wrote it was stopped before it had "
                                  "finished the journal, and so before it changed any file (files are written only "
                                  "once the whole journal is on the disk); there is nothing to undo, delete the journal")
    {
    }
};

// The file records from the cursor to the mark, each walked to its end.
std::vector<TJournalFile> WalkRecords(TJournalIn& in, bool version2)
{
    const std::uint32_t count = in.U32();
    const bool hashed = version2 || (in.U8() & kJournalHashed) != 0;
    std::vector<TJournalFile> files;
    for (std::uint32_t i = 0; i < count; ++i) {
        TJournalFile file = ReadFileRecord(in, version2);
        file.Hashed = hashed;
        file.Hash = version2 ? kContentHashV2 : kContentHash;
        for (const TJournalFile& other : files)
            if (other.Path == file.Path) throw TJournalDamaged{"a file named twice"};
        ForEachRange(in, file, {});
        files.push_back(std::move(file));
    }
    if (in.Pos() != in.Size() - std::int64_t(kDigestBytes)) throw TJournalDamaged{"its length"};
    return files;
}

// Walks the whole journal, checking that its fields agree with each other
// and with its length, before anything in it is trusted.
std::vector<TJournalFile> ReadStructure(TJournalIn& in, const std::string& journalPath)
{
    char magic[kJournalMagicBytes] = {};
    const std::int64_t head = std::min<std::int64_t>(in.Size(), std::int64_t(kJournalMagicBytes));
    in.Read(magic, std::size_t(head));
    const bool version2 = std::memcmp(magic, kJournalMagicV2, std::size_t(head)) == 0;
    if (!version2 && std::memcmp(magic, kJournalMagic, std::size_t(head)) != 0) {
        if (std::memcmp(magic, "PELMUND1", std::size_t(head)) == 0 && head == std::int64_t(kJournalMagicBytes))
            RefuseJournal(journalPath, "is an undo journal of an older Pelmora, which cannot be checked for who made it");
        RefuseJournal(journalPath, "is not an undo journal");
    }
    if (in.Size() < std::int64_t(kJournalMagicBytes) + 8) throw TJournalIncomplete(journalPath);
    const std::uint64_t total = in.U64();
    if (total > std::uint64_t(in.Size())) {
        // A journal whose records are whole for the bytes it has was not cut
        // short: its length field is damaged, and whether its write changed
        // files is not known.
        TJournalIn whole = in;
        try {
            WalkRecords(whole, version2);
        } catch (const TJournalCut&) {
            throw TJournalIncomplete(journalPath);
        } catch (const TJournalDamaged&) {
            throw TJournalIncomplete(journalPath);
        }
        RefuseJournal(journalPath, "the journal is damaged (its length field); its write may have changed files, "
                                   "which undo cannot check with it: compare them with a copy");
    }
    if (total < std::uint64_t(in.Size())) RefuseJournal(journalPath, "the undo journal is damaged (bytes after its end)");
    try {
        return WalkRecords(in, version2);
    } catch (const TJournalCut&) {
        RefuseJournal(journalPath, "the undo journal is damaged (its records run past its end)");
    } catch (const TJournalDamaged& damage) {
        RefuseJournal(journalPath, "the undo journal is damaged (" + damage.What + ")");
    }
}

// Checks the journal's tag with this user's key.
void Authenticate(TJournalIn& in, int fd, const std::string& journalPath)
{
    const QByteArray key = JournalKey(/*create=*/false);
    const std::string notOurs = "the undo journal was made by someone else, on another machine or account, or "
                                "changed since: it does not carry the mark of this account's journal key (" +
                                JournalKeyPath() + ")";
    if (key.isEmpty()) RefuseJournal(journalPath, notOurs + ", which does not exist yet");
    char magic[kJournalMagicBytes] = {};
    const bool version2 = ::pread(fd, magic, sizeof magic, 0) == std::int64_t(sizeof magic) &&
                          std::memcmp(magic, kJournalMagicV2, sizeof magic) == 0;
    QMessageAuthenticationCode mac(version2 ? kContentHashV2 : kContentHash, key);
    const std::int64_t body = in.Size() - std::int64_t(kDigestBytes);
    ReadSpan(fd, journalPath, 0, body, [&mac](const std::uint8_t* bytes, std::size_t count) {
        mac.addData(reinterpret_cast<const char*>(bytes), qsizetype(count));
    });
    in.Seek(body);
    const TDigest tag = in.Digest();
    const QByteArray expected = mac.result();
    if (std::memcmp(expected.constData(), tag.data(), kDigestBytes) != 0) RefuseJournal(journalPath, notOurs);
}

// Undo writes only into the file the journal names, and only into a
// regular one: a symbolic link or a special file in its place, or in
// place of its folder, is refused before anything is opened; so is a file
// of more than one name that undo would replace whole (the names would
// part).
void CheckTarget(const TJournalFile& file, const std::string& journalPath)
{
    const std::string& path = file.Path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) RefuseFile(path, journalPath, "no longer exists");
    if (S_ISLNK(info.st_mode))
        RefuseFile(path, journalPath, "is a symbolic link now; undo writes only into the file the journal was made for");
    if (!S_ISREG(info.st_mode)) RefuseFile(path, journalPath, "is not a regular file");
    char folder[PATH_MAX];
    if (!::realpath(FolderPart(path).c_str(), folder) || folder != FolderPart(path))
        RefuseFile(path, journalPath,
                   "is reached through a symbolically linked folder now; undo writes only into the file the journal "
                   "was made for, in the folder it was in");
    const bool whole = file.Kind == TJournalKind::Whole || file.Kind == TJournalKind::Kept;
    if (whole && info.st_nlink > 1)
        RefuseFile(path, journalPath,
                   "has " + std::to_string(info.st_nlink) +
                       " names (hard links) now; undo would replace it whole and part them");
}

enum class TFileState { AsBefore, Written, PartlyWritten };

// The tail a shrinking write cuts off, which the journal holds (the cursor
// of `in` just after it): into `before`; where the file still has it, it
// must hold those bytes, or the zeros an undo that lengthened it starts with.
void CheckOldTail(const TJournalIn& in, const TJournalFile& file, int fd, std::int64_t size,
                  const std::string& journalPath, QCryptographicHash& before)
{
    TJournalIn tail = in;
    tail.Seek(in.Pos() - (file.SizeBefore - file.SizeAfter));
    std::vector<std::uint8_t> old(kStreamChunk), now(kStreamChunk);
    for (std::int64_t pos = file.SizeAfter; pos < file.SizeBefore;) {
        const std::size_t count = std::size_t(std::min<std::int64_t>(file.SizeBefore - pos, std::int64_t(kStreamChunk)));
        tail.Read(old.data(), count);
        before.addData(QByteArrayView(reinterpret_cast<const char*>(old.data()), qsizetype(count)));
        if (size == file.SizeBefore) {
            ReadExact(fd, file.Path, pos, now.data(), count);
            if (std::memcmp(now.data(), old.data(), count) != 0 && !AllZero(now.data(), count))
                RefuseFile(file.Path, journalPath,
                           "the bytes the write cut off at " + HexPosition(file.SizeAfter) +
                               " are back with other content: the file has changed since");
        }
        pos += std::int64_t(count);
    }
}

// The checks of a file the write may have left half done: its length is
// the old or the new one; each piece of each range holds its old bytes, its
// new ones or (past the old end) the zeros a grown file starts with; and
// what lies outside the ranges is what the file held before.
void CheckPartlyWritten(TJournalIn& in, const TJournalFile& file, int fd, std::int64_t size,
                        const std::string& journalPath, TUndoneFile& result)
{
    const std::string& path = file.Path;
    QCryptographicHash before(file.Hash);
    std::int64_t at = 0;  // what `before` holds so far
    std::vector<std::uint8_t> now(kJournalPage), old(kJournalPage);
    ForEachRange(in, file, [&](const TJournalRange& range) {
        AddSpan(before, fd, path, at, std::min(range.Pos, file.SizeBefore));
        at = range.Pos + range.OldSize;
        bool untouched = true;
        std::int64_t piece = 0;
        ForEachPiece(range.Pos, range.Size, file.SizeBefore, [&](std::int64_t offset, std::int64_t length) {
            const std::int64_t pos = range.Pos + offset;
            const bool hadBytes = offset < range.OldSize;
            TJournalIn hashes = in;
            hashes.Seek(range.HashesAt + piece++ * std::int64_t(kDigestBytes));
            const TDigest written = hashes.Digest();
            if (hadBytes) {
                hashes.Seek(range.OldAt + offset);
                hashes.Read(old.data(), std::size_t(length));
                before.addData(QByteArrayView(reinterpret_cast<const char*>(old.data()), qsizetype(length)));
            }
            if (pos + length > size) return;  // past the end of a file not yet grown
            ReadExact(fd, path, pos, now.data(), std::size_t(length));
            const bool isOld = hadBytes && std::memcmp(now.data(), old.data(), std::size_t(length)) == 0;
            const bool isZero = !hadBytes && AllZero(now.data(), std::size_t(length));
            if (!isOld && !isZero && DigestOf(now.data(), std::size_t(length), file.Hash) != written)
                RefuseFile(path, journalPath,
                           "the " + std::to_string(length) + " bytes at " + HexPosition(pos) +
                               " are neither what the write put there nor what was there before: the file has changed since");
            untouched = untouched && (isOld || (isZero && !hadBytes));
        });
        result.RangesNotWritten += untouched;
        ++result.Ranges;
    });
    if (file.SizeAfter < file.SizeBefore) {
        AddSpan(before, fd, path, at, file.SizeAfter);
        CheckOldTail(in, file, fd, size, journalPath, before);
    } else {
        AddSpan(before, fd, path, at, file.SizeBefore);
    }
    if (file.Hashed && DigestOf(before) != file.HashBefore)
        RefuseFile(path, journalPath,
                   "bytes outside those the write changed are not what the file held before: it has changed since");
}

[[noreturn]] void RefuseOtherFile(const TJournalFile& file, const std::string& journalPath)
{
    RefuseFile(file.Path, journalPath,
               "is not the file the journal was made for: a later change was made to it since (undo changes from "
               "the last back), or another file has taken its name (a copy, or a file linked or moved in its "
               "place), and undo writes only into the very file the write changed");
}

// The old file a whole rewrite kept is there, as it was kept.
void CheckKept(const TJournalFile& file, const std::string& journalPath)
{
    struct stat info {};
    const bool there = ::lstat(file.KeptPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                       TFileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)} == file.KeptIdentity;
    if (!there)
        RefuseFile(file.Path, journalPath, "the old file the write kept (" + file.KeptPath + ") is gone or was replaced");
    // The old file itself, untouched since: its size and modification time
    // tell so without reading it.
    if (info.st_size != file.SizeBefore || FileStampOf(info).Modified != file.KeptModified)
        RefuseFile(file.Path, journalPath, "the old file the write kept (" + file.KeptPath + ") has changed since");
}

// A file replaced whole, the old one kept: as before while the kept file
// is still (or again) in its place, written once the new one is.
TFileState ClassifyKept(const TJournalFile& file, const TLockedFile& locked, const std::string& journalPath)
{
    const int fd = locked.Descriptor;
    const std::int64_t size = SizeOf(fd, file.Path);
    // The old file in its place: the rename never came, or was undone.
    if (locked.Identity == file.KeptIdentity) return TFileState::AsBefore;
    if (locked.Identity != file.Identity) RefuseOtherFile(file, journalPath);
    if (file.Hashed && (size != file.SizeAfter || HashOfFile(fd, file.Path, size, file.Hash) != file.HashAfter))
        RefuseFile(file.Path, journalPath, "holds other bytes than the write left there: it has changed since");
    CheckKept(file, journalPath);
    return TFileState::Written;
}

TFileState Classify(TJournalIn& in, const TJournalFile& file, const TLockedFile& locked,
                    const std::string& journalPath, TUndoneFile& result)
{
    const int fd = locked.Descriptor;
    const std::string& path = file.Path;
    if (file.Kind == TJournalKind::Kept) return ClassifyKept(file, locked, journalPath);
    const std::int64_t size = SizeOf(fd, path);
    const TDigest now = file.Hashed ? HashOfFile(fd, path, size, file.Hash) : TDigest{};
    if (file.Kind == TJournalKind::Created) {
        // It did not exist before: only the very content the write made is removed.
        if (size == file.SizeAfter && now == file.HashAfter) return TFileState::Written;
        RefuseFile(path, journalPath, "holds other bytes than the write made it hold: it has changed since");
    }
    if (file.Hashed && size == file.SizeBefore && now == file.HashBefore) return TFileState::AsBefore;
    // An in-place change is undone only in the very file it wrote into
    // (whole rewrites keep the old file itself, and their undo puts that
    // back, so a chain of changes keeps it); a file whose old content an
    // earlier journal holds whole, whatever its inode.
    if (file.Kind == TJournalKind::InPlace && locked.Identity != file.Identity) RefuseOtherFile(file, journalPath);
    if (file.Hashed && size == file.SizeAfter && now == file.HashAfter) {
        if (file.Kind == TJournalKind::InPlace) ForEachRange(in, file, [&](const TJournalRange&) { ++result.Ranges; });
        return TFileState::Written;
    }
    const std::string sizes = "the write left it " + std::to_string(file.SizeAfter) + " bytes long, and it was " +
                              std::to_string(file.SizeBefore) + " before";
    if (file.Kind == TJournalKind::Whole)
        RefuseFile(path, journalPath,
                   "holds neither what the write left (" + sizes + ") nor what it held before: it has changed since");
    if (size != file.SizeBefore && size != file.SizeAfter)
        RefuseFile(path, journalPath, "is " + std::to_string(size) + " bytes long, but " + sizes + ": it has changed since");
    CheckPartlyWritten(in, file, fd, size, journalPath, result);
    return TFileState::PartlyWritten;
}

// Writes the journal's bytes [from, from + count) into `fd` at `pos`.
void CopyFromJournal(TJournalIn& in, std::int64_t from, std::int64_t count, int fd, const std::string& path,
                     std::int64_t pos)
{
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::int64_t>(count, std::int64_t(kStreamChunk))));
    in.Seek(from);
    for (std::int64_t done = 0; done < count;) {
        const std::size_t take = std::size_t(std::min<std::int64_t>(count - done, std::int64_t(kStreamChunk)));
        in.Read(chunk.data(), take);
        WriteAll(fd, path, chunk.data(), take, pos < 0 ? -1 : pos + done);
        done += std::int64_t(take);
    }
}

void RestoreInPlace(TJournalIn& in, const TJournalFile& file, const TLockedFile& locked)
{
    const std::string& path = file.Path;
    TFd fd(OpenRegularFile(path, O_RDWR, /*followLinks=*/false));
    if (IdentityOf(fd.Get(), path) != locked.Identity)
        throw TPelmoraError(path, "another file took this name while it was locked; nothing was undone");
    // As in the write: the length is the old or the new one whenever this
    // stops, and a second undo finishes the work.
    if (file.SizeBefore > file.SizeAfter) Resize(fd.Get(), path, file.SizeBefore);
    ForEachRange(in, file, [&](const TJournalRange& range) {
        TJournalIn old = in;
        CopyFromJournal(old, range.OldAt, range.OldSize, fd.Get(), path, range.Pos);
    });
    const std::int64_t tail = std::max<std::int64_t>(file.SizeBefore - file.SizeAfter, 0);
    CopyFromJournal(in, in.Pos() - tail, tail, fd.Get(), path, file.SizeAfter);
    if (file.SizeBefore < file.SizeAfter) Resize(fd.Get(), path, file.SizeBefore);
    if (::fdatasync(fd.Get()) != 0) throw TPelmoraError(path, SystemFault("cannot write"));
    CloseChecked(fd.Release(), path);
}

void RestoreWhole(TJournalIn& in, const TJournalFile& file, const TLockedFile& locked)
{
    const std::string newPath = NewFilePath(file.Path);
    TFd fd = CreateNewFile(file.Path, newPath, locked.Descriptor);
    try {
        CopyFromJournal(in, file.BodyAt, file.SizeBefore, fd.Get(), newPath, -1);
        if (::fsync(fd.Get()) != 0) throw TPelmoraError(newPath, SystemFault("cannot write"));
        RenameOver(newPath, file.Path);
    } catch (...) {
        ::unlink(newPath.c_str());
        throw;
    }
}

// Puts the old file a whole rewrite kept back in its place, locked
// before its name is seen there (`held` keeps the lock) unless
// `lockedAlready` (the writer that kept it holds its lock).
void RestoreKept(const TJournalFile& file, std::vector<TFd>& held, bool lockedAlready = false)
{
    TFd kept(OpenRegularFile(file.KeptPath, O_RDONLY, /*followLinks=*/false));
    if (!lockedAlready && ::flock(kept.Get(), LOCK_EX | LOCK_NB) != 0)
        throw TPelmoraError(file.KeptPath, SystemFault("cannot lock the kept old file"));
    if (::rename(file.KeptPath.c_str(), file.Path.c_str()) == 0) {
        SyncFolder(file.Path);
        SyncFolder(file.KeptPath);
        held.push_back(std::move(kept));
        return;
    }
    if (errno != EXDEV) throw TPelmoraError(file.Path, SystemFault("cannot put the old file back"));
    // A copy on another file system comes back as a copy.
    const std::string newPath = NewFilePath(file.Path);
    TFd fd = CreateNewFile(file.Path, newPath, kept.Get());
    try {
        ReadSpan(kept.Get(), file.KeptPath, 0, file.SizeBefore,
                 [&](const std::uint8_t* bytes, std::size_t count) { WriteAll(fd.Get(), newPath, bytes, count, -1); });
        if (::fsync(fd.Get()) != 0) throw TPelmoraError(newPath, SystemFault("cannot write"));
        RenameOver(newPath, file.Path);
    } catch (...) {
        ::unlink(newPath.c_str());
        throw;
    }
    ::unlink(file.KeptPath.c_str());
    held.push_back(std::move(fd));
}

// Removes the file a write made, which `locked` holds.
void RemoveCreated(const TJournalFile& file, const TLockedFile& locked)
{
    struct stat info {};
    if (::lstat(file.Path.c_str(), &info) != 0 || TFileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)} != locked.Identity)
        throw TPelmoraError(file.Path, "another file took this name while it was locked; nothing was undone");
    if (::unlink(file.Path.c_str()) != 0) throw TPelmoraError(file.Path, SystemFault("cannot remove the file"));
    SyncFolder(file.Path);
}

// Moves `staged` to the name `path`, never replacing a file there.
void MoveToFreeName(const std::string& staged, const std::string& path)
{
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return;
    // File systems without that kind of rename still give a second name
    // without replacing one.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(staged.c_str(), path.c_str()) == 0) {
            ::unlink(staged.c_str());
            return;
        }
    }
    if (errno == EEXIST) throw TUserError(path, "exists already; nothing was written");
    throw TPelmoraError(path, SystemFault("cannot make the file"));
}


// The journal at `journalPath`, its structure walked and its tag checked.
struct TOpenJournal {
    TFd Fd;
    TJournalIn In;
    std::vector<TJournalFile> Files;
};

TOpenJournal OpenJournal(const std::string& journalPath)
{
    TFd fd(OpenRegularFile(journalPath, O_RDONLY));
    TJournalIn in(fd.Get(), journalPath, SizeOf(fd.Get(), journalPath));
    std::vector<TJournalFile> files = ReadStructure(in, journalPath);
    Authenticate(in, fd.Get(), journalPath);
    return {std::move(fd), in, std::move(files)};
}

// Takes a write back from its rollback journal, under locks held
// (`locked[i]` holds what files[i]'s path names now): every in-place range
// gets its old bytes, every old file kept is put back. Unlike undo it does
// not ask whether each piece is old or new: the journal belongs to a write
// that did not commit, and puts everything back as it was, also pieces a
// fault left half written. Refuses (TUserError) a file that is not the one
// the write changed.
void RollBack(TOpenJournal& journal, const std::vector<const TLockedFile*>& locked, const std::string& journalPath,
              bool keptLocked = false)
{
    std::vector<TFd> held;
    for (std::size_t i = 0; i < journal.Files.size(); ++i) {
        const TJournalFile& file = journal.Files[i];
        const TLockedFile& now = *locked[i];
        switch (file.Kind) {
        case TJournalKind::InPlace:
            if (now.Identity != file.Identity) RefuseOtherFile(file, journalPath);
            RestoreInPlace(journal.In, file, now);
            break;
        case TJournalKind::Kept:
            if (now.Identity == file.Identity) {
                RestoreKept(file, held, keptLocked);
            } else if (now.Identity == file.KeptIdentity || Exists(file.KeptPath) || !file.Hashed) {
                // Its rename never came: the old file is in its place.
                ::unlink(file.KeptPath.c_str());
            } else {
                RefuseOtherFile(file, journalPath);
            }
            break;
        default: RefuseJournal(journalPath, "the journal of an unfinished write holds a kind of change it never holds");
        }
    }
}

// A fault after the first byte: the write is rolled back, and the message
// says whether that worked, or what to run.
[[noreturn]] void RollBackFailedWrite(const std::string& rollbackJournal, std::vector<TPlannedFile>& files,
                                      const std::exception& fault)
{
    try {
        TOpenJournal journal = OpenJournal(rollbackJournal);
        std::vector<TLockedFile> now(files.size());
        std::vector<const TLockedFile*> locked;
        for (std::size_t i = 0; i < files.size(); ++i) {
            now[i] = *files[i].Locked;
            struct stat info {};
            // A whole new file renamed in already: its own descriptor holds its lock.
            if (files[i].Whole() && ::lstat(now[i].Path.c_str(), &info) == 0 &&
                TFileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)} == files[i].Record.Identity)
                now[i] = {now[i].Path, files[i].Record.Identity, files[i].NewFile.Get()};
            locked.push_back(&now[i]);
        }
        RollBack(journal, locked, rollbackJournal, /*keptLocked=*/true);
        if (::unlink(rollbackJournal.c_str()) == 0) SyncFolder(rollbackJournal);
    } catch (const std::exception& failed) {
        throw TWriteFault(std::string(fault.what()) + "; rolling the write back failed too (" + failed.what() +
                          "), so the files are half written: once the cause is mended, run pelmora-cli undo '" +
                          rollbackJournal + "' (or open the file in Pelmora again, which rolls it back)");
    }
    for (TPlannedFile& file : files)
        if (file.NewFile.Get() >= 0 && Exists(file.NewPath)) ::unlink(file.NewPath.c_str());
    throw TWriteFault(std::string(fault.what()) + "; the write was rolled back: nothing was changed");
}

// Removes the leftovers of writes into `path` that were stopped: a whole
// new file or a kept old file beside it, staged copies of a stand-alone
// new file of its name that no running writer holds.
void RemoveLeftovers(const std::string& path)
{
    ::unlink(NewFilePath(path).c_str());
    ::unlink(KeptBesidePath(path).c_str());
    const std::string prefix = FileNamePart(StagedNamePrefix(path));
    DIR* folder = ::opendir(FolderPart(path).c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string staged = FolderPart(path) + "/" + name;
        const TFd fd(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(staged.c_str());
    }
    ::closedir(folder);
}

bool HasLeftovers(const std::string& path)
{
    if (Exists(NewFilePath(path)) || Exists(KeptBesidePath(path))) return true;
    const std::string prefix = FileNamePart(StagedNamePrefix(path));
    DIR* folder = ::opendir(FolderPart(path).c_str());
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder))
        if (std::string_view(entry->d_name).starts_with(prefix)) found = true;
    ::closedir(folder);
    return found;
}

// How long a reader waits for a running writer, and how often it looks.
constexpr int kLockWaits = 30;
constexpr auto kLockWait = std::chrono::milliseconds(100);

TWriteLock WaitForLock(const std::vector<std::string>& paths)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return TWriteLock(paths);
        } catch (const TUserError&) {
            if (attempt + 1 >= kLockWaits) throw;
        }
        std::this_thread::sleep_for(kLockWait);
    }
}

std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Rolls back the write whose rollback journal is `journalPath`; returns
// false when it was gone by the time the lock was held (its writer
// finished).
bool RollBackStoppedWrite(const std::string& journalPath, const std::vector<std::string>& documentFiles)
{
    std::optional<TOpenJournal> journal;
    try {
        journal = OpenJournal(journalPath);
    } catch (const TJournalIncomplete&) {
        // Stopped while writing its journal, before any file changed.
        const TWriteLock lock = WaitForLock(documentFiles);
        ::unlink(journalPath.c_str());
        return true;
    }
    std::vector<std::string> paths;
    for (const TJournalFile& file : journal->Files) paths.push_back(file.Path);
    const TWriteLock lock = WaitForLock(paths);
    if (!Exists(journalPath)) return false;
    std::vector<const TLockedFile*> locked;
    for (const TJournalFile& file : journal->Files) locked.push_back(lock.Find(file.Path));
    RollBack(*journal, locked, journalPath);
    if (::unlink(journalPath.c_str()) != 0) throw TPelmoraError(journalPath, SystemFault("cannot remove the journal"));
    SyncFolder(journalPath);
    return true;
}

} // namespace

void CheckNewJournalPath(const std::string& journalPath)
{
    struct stat info {};
    if (::lstat(journalPath.c_str(), &info) != 0) return;
    throw TUserError(journalPath, "an undo journal of this name exists already. If it is from a run that wrote, "
                                  "undo that first (pelmora-cli undo " + journalPath +
                                  ") or keep it and choose another name; if it is from a run that was refused, "
                                  "delete it. Nothing was written");
}

std::string StagedNamePrefix(const std::string& path) { return NewFilePath(path) + "-"; }

std::string RollbackJournalPath(const std::string& path)
{
    return FolderPart(path) + "/." + FileNamePart(path) + ".pelmora-journal";
}

namespace {

std::function<void(const char*)>& TestStep()
{
    static std::function<void(const char*)> step;
    return step;
}

// The options with the tests' Step when they give none.
TWriteOptions WithTestStep(const TWriteOptions& options)
{
    TWriteOptions withStep = options;
    if (!withStep.Step) withStep.Step = TestStep();
    return withStep;
}

} // namespace

void SetWriteStepForTests(std::function<void(const char* step)> step) { TestStep() = std::move(step); }

void WriteFiles(const TWriteLock& lock, const std::vector<TFileWrite>& writes, const TWriteOptions& givenOptions)
{
    const TWriteOptions options = WithTestStep(givenOptions);
    std::vector<TPlannedFile> files;
    for (const TFileWrite& write : writes) {
        TPlannedFile file = PlanFile(lock, write);
        for (const TPlannedFile& other : files)
            if (other.Locked == file.Locked) throw std::logic_error(write.Path + " is written twice in one change");
        if (file.Changes()) files.push_back(std::move(file));
    }
    if (files.empty()) return;
    const std::string& undo = options.JournalPath;
    if (!undo.empty()) CheckNewJournalPath(undo);
    for (const TLockedFile& locked : lock.Files())
        if (Exists(RollbackJournalPath(locked.Path)))
            throw TUserError(locked.Path, "holds a write of another run that was stopped and is not rolled back "
                                          "yet; open the file again (that rolls it back) and repeat the command. "
                                          "Nothing was written");
    const std::string rollback = RollbackJournalPath(files.front().Locked->Path);
    ChooseKeptPaths(files, undo);
    CheckSpace(files, rollback, undo, options);
    try {
        for (TPlannedFile& file : files) {
            if (!file.Whole()) continue;
            WriteWholeContent(file, !undo.empty());
            KeepOldFile(file);
            if (options.Step) options.Step("keep");
        }
        WriteRollbackJournal(rollback, files, !undo.empty(), options);
    } catch (...) {
        // Nothing was changed yet.
        RemoveNewFiles(files);
        for (const TPlannedFile& file : files)
            if (file.Kept) ::unlink(file.Record.KeptPath.c_str());
        ::unlink(rollback.c_str());
        throw;
    }
    try {
        ApplyWrite(files, options);
    } catch (const std::exception& fault) {
        RollBackFailedWrite(rollback, files, fault);
    }
    Commit(rollback, files, undo);
    if (options.Step) options.Step("commit");
}

std::vector<std::string> RecoverUnfinishedWrite(const std::string& path)
{
    std::vector<std::string> lines;
    std::vector<std::string> documentFiles;
    for (const std::string& file : TWriteLock::DocumentFiles(path))
        if (std::string resolved = Resolved(file); !resolved.empty()) documentFiles.push_back(std::move(resolved));
    bool leftovers = false;
    for (const std::string& file : documentFiles) {
        const std::string journal = RollbackJournalPath(file);
        if (Exists(journal) && RollBackStoppedWrite(journal, documentFiles))
            lines.push_back(file + ": a write into it was stopped before it had finished (a crash, a kill or a "
                                   "full disk); it was rolled back, and the file holds what it held before that write");
        leftovers = leftovers || HasLeftovers(file);
    }
    if (!leftovers || documentFiles.empty()) return lines;
    // Leftovers alone leave the file whole: a writer still at work keeps
    // them, and they wait for a later open.
    std::optional<TWriteLock> lock;
    try {
        lock.emplace(documentFiles);
    } catch (const TUserError&) {
        return lines;
    }
    for (const std::string& file : documentFiles)
        if (!Exists(RollbackJournalPath(file))) RemoveLeftovers(file);
    return lines;
}

TWriteLock LockForWriting(const std::string& path, std::vector<std::string>& notes)
{
    for (std::string& line : RecoverUnfinishedWrite(path)) notes.push_back(std::move(line));
    return TWriteLock(TWriteLock::DocumentFiles(path));
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> content, const TWriteOptions& options)
{
    if (!options.JournalPath.empty()) CheckNewJournalPath(options.JournalPath);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) throw TUserError(path, "exists already; nothing was written");
    char folder[PATH_MAX];
    if (!::realpath(FolderPart(path).c_str(), folder)) throw TPelmoraError(path, SystemFault("cannot find its folder"));
    const std::string resolved = std::string(folder) + "/" + FileNamePart(path);
    RemoveLeftovers(resolved);
    std::string staged = StagedNamePrefix(resolved) + "XXXXXX";
    TFd fd(::mkstemp(staged.data()));
    if (fd.Get() < 0) throw TPelmoraError(staged, SystemFault("cannot create the new file"));
    try {
        // Held while it is staged, so that another run's clean-up leaves it.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) throw TPelmoraError(staged, SystemFault("cannot lock the new file"));
        if (FreeBytes(folder, options) < std::int64_t(content.size()))
            throw TUserError(folder, "the new file needs " + std::to_string(content.size()) +
                                         " bytes on this file system, but only " +
                                         std::to_string(std::max<std::int64_t>(FreeBytes(folder, options), 0)) +
                                         " are free; nothing was written");
        const mode_t mask = ::umask(0);
        ::umask(mask);
        WriteAll(fd.Get(), staged, content.data(), content.size(), -1);
        if (::fchmod(fd.Get(), 0666 & ~mask) != 0 || ::fsync(fd.Get()) != 0)
            throw TPelmoraError(staged, SystemFault("cannot write"));
        if (!options.JournalPath.empty()) {
            TJournalFile record;
            record.Path = resolved;
            record.Kind = TJournalKind::Created;
            record.Identity = IdentityOf(fd.Get(), staged);
            record.SizeAfter = std::int64_t(content.size());
            record.HashBefore = DigestOf(nullptr, 0);
            record.HashAfter = DigestOf(content.data(), content.size());
            WriteJournalFile(options.JournalPath, kJournalFrameBytes + FileRecordBytes(record), 1, kJournalHashed,
                             options, [&record](TJournalOut& out) { WriteFileRecord(out, record); });
        }
        try {
            MoveToFreeName(staged, resolved);
        } catch (...) {
            // Nothing was made: its journal would only puzzle.
            if (!options.JournalPath.empty()) ::unlink(options.JournalPath.c_str());
            throw;
        }
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    SyncFolder(resolved);
}

bool TUndoResult::NothingToRestore() const
{
    return std::none_of(Files.begin(), Files.end(), [](const TUndoneFile& file) { return file.Restored; });
}

TUndoResult UndoJournal(const std::string& journalPath, const TUndoOptions& givenOptions)
{
    TUndoOptions options = givenOptions;
    if (!options.Step) options.Step = TestStep();
    TOpenJournal journal = OpenJournal(journalPath);
    const std::vector<TJournalFile>& files = journal.Files;
    TJournalIn& in = journal.In;

    // A file the write made that is gone again is as before; every other
    // file is locked.
    std::vector<std::string> paths;
    std::vector<bool> gone;
    for (const TJournalFile& file : files) {
        struct stat info {};
        gone.push_back(file.Kind == TJournalKind::Created && ::lstat(file.Path.c_str(), &info) != 0 && errno == ENOENT);
        if (gone.back()) continue;
        CheckTarget(file, journalPath);
        paths.push_back(file.Path);
    }
    const TWriteLock lock(paths);
    std::vector<const TLockedFile*> locked;
    for (std::size_t i = 0, next = 0; i < files.size(); ++i) locked.push_back(gone[i] ? nullptr : &lock.Files()[next++]);
    TUndoResult result;
    std::vector<TFileState> states;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TJournalFile& file = files[i];
        TUndoneFile& done = result.Files.emplace_back();
        done.Path = file.Path;
        done.Whole = file.Kind == TJournalKind::Whole || file.Kind == TJournalKind::Kept;
        done.Removed = file.Kind == TJournalKind::Created;
        done.SizeBefore = file.SizeBefore;
        done.SizeChanged = file.SizeBefore != file.SizeAfter;
        states.push_back(gone[i] ? TFileState::AsBefore : Classify(in, file, *locked[i], journalPath, done));
        done.Restored = states.back() != TFileState::AsBefore;
    }
    if (result.NothingToRestore()) return result;

    // The undo is a write too: stopped, the next open finishes it from its
    // own rollback journal, a second name of this journal.
    const bool recoverable = std::all_of(files.begin(), files.end(), [](const TJournalFile& file) {
        return file.Kind == TJournalKind::InPlace || file.Kind == TJournalKind::Kept;
    });
    const std::string rollback = recoverable ? RollbackJournalPath(lock.Files().front().Path) : std::string();
    if (recoverable) {
        if (Exists(rollback))
            throw TUserError(lock.Files().front().Path, "holds a write of another run that was stopped and is not "
                                                        "rolled back yet; open the file again (that rolls it back) "
                                                        "and repeat the undo. Nothing was undone");
        if (::link(journalPath.c_str(), rollback.c_str()) != 0) CopyFile(journal.Fd.Get(), journalPath, rollback);
        SyncFolder(rollback);
        if (options.Step) options.Step("journal");
    }
    std::vector<TFd> held;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (states[i] == TFileState::AsBefore) continue;
        switch (files[i].Kind) {
        case TJournalKind::Created: RemoveCreated(files[i], *locked[i]); break;
        case TJournalKind::Whole: RestoreWhole(in, files[i], *locked[i]); break;
        case TJournalKind::Kept: RestoreKept(files[i], held); break;
        case TJournalKind::InPlace: RestoreInPlace(in, files[i], *locked[i]); break;
        }
        if (options.Step) options.Step("restore");
    }
    if (recoverable && ::unlink(rollback.c_str()) == 0) SyncFolder(rollback);
    return result;
}

namespace {

// The journal at `journalPath`, checked whole and authenticated, as its
// records; nothing is locked or written.
std::vector<TJournalFile> ReadCheckedJournal(const std::string& journalPath, std::vector<std::vector<TJournalRange>>* ranges)
{
    const TFd fd(OpenRegularFile(journalPath, O_RDONLY));
    TJournalIn in(fd.Get(), journalPath, SizeOf(fd.Get(), journalPath));
    const std::vector<TJournalFile> files = ReadStructure(in, journalPath);
    Authenticate(in, fd.Get(), journalPath);
    if (ranges) {
        for (const TJournalFile& file : files) {
            std::vector<TJournalRange>& own = ranges->emplace_back();
            if (file.Kind != TJournalKind::InPlace) continue;
            in.Seek(file.BodyAt);
            ForEachRange(in, file, [&own](const TJournalRange& range) { own.push_back(range); });
        }
    }
    return files;
}

} // namespace

std::vector<TUndoStep> PreviewUndo(const std::string& journalPath)
{
    std::vector<std::vector<TJournalRange>> ranges;
    const std::vector<TJournalFile> files = ReadCheckedJournal(journalPath, &ranges);
    std::vector<TUndoStep> steps;
    for (std::size_t i = 0; i < files.size(); ++i) {
        TUndoStep& step = steps.emplace_back();
        step.Path = files[i].Path;
        const TJournalKind kind = files[i].Kind;
        step.Kind = kind == TJournalKind::Whole || kind == TJournalKind::Kept ? TUndoStep::TKind::Whole
                    : kind == TJournalKind::Created                           ? TUndoStep::TKind::Remove
                                                                              : TUndoStep::TKind::Ranges;
        step.SizeBefore = files[i].SizeBefore;
        step.SizeAfter = files[i].SizeAfter;
        for (const TJournalRange& range : ranges[i]) step.Ranges.push_back({range.Pos, range.Size});
    }
    return steps;
}

std::string LaterJournal(const std::string& journalPath)
{
    const std::vector<TJournalFile> files = ReadCheckedJournal(journalPath, nullptr);
    std::error_code error;
    const std::filesystem::path own = std::filesystem::absolute(journalPath, error);
    std::string later;
    for (const auto& entry : std::filesystem::directory_iterator(own.parent_path(), error)) {
        if (!entry.is_regular_file(error) || entry.path() == own) continue;
        try {
            // A later write started from what this one left: the same
            // content, or, for one that kept the old file itself, the very
            // file this write left.
            for (const TJournalFile& other : ReadCheckedJournal(entry.path().string(), nullptr))
                for (const TJournalFile& file : files) {
                    const bool sameContent = other.Hashed && file.Hashed && other.HashBefore == file.HashAfter;
                    const bool keptThisOne = other.Kind == TJournalKind::Kept && other.KeptIdentity == file.Identity;
                    if (other.Path == file.Path && other.SizeBefore == file.SizeAfter && (sameContent || keptThisOne))
                        later = entry.path().string();
                }
        } catch (const std::exception&) {
            // not a journal of this account
        }
        if (!later.empty()) break;
    }
    return later;
}

} // namespace pelmora
