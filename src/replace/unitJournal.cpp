#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "replace/unitJournalFormat.h"
#include "replace/unitJournalKey.h"

#include <algorithm>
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

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new name, its file or a rename lives in its folder: flush that too.
void SyncFolder(const std::string& path)
{
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

std::string NewFilePath(const std::string& path) { return FolderOf(path) + "/." + FileNamePart(path) + ".pelmora-new"; }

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

TDigest HashOfFile(int fd, const std::string& path, std::int64_t size)
{
    QCryptographicHash hash(kContentHash);
    AddSpan(hash, fd, path, 0, size);
    return DigestOf(hash);
}

// ---------------------------------------------------------------- writing

struct TPlannedFile {
    const TFileWrite* Write = nullptr;
    const TLockedFile* Locked = nullptr;
    std::vector<const TWriteRange*> Ranges;  // in file order
    std::int64_t SizeBefore = 0, SizeAfter = 0;
    TFd Target;            // in place: open for writing
    TFd NewFile;           // whole: the new file, locked
    std::string NewPath;
    TJournalFile Record;   // what the journal says of it

    bool Whole() const { return bool(Write->WholeContent); }
    bool Changes() const { return Whole() || !Ranges.empty() || SizeAfter != SizeBefore; }
};

void SortRanges(TPlannedFile& file)
{
    const std::string& path = file.Locked->Path;
    for (const TWriteRange& range : file.Write->Ranges) {
        if (range.Offset < 0 || std::int64_t(range.Bytes.size()) > kMaxFilePosition ||
            range.Offset > kMaxFilePosition - std::int64_t(range.Bytes.size()))
            throw TPelmoraError(path, "a write of " + std::to_string(range.Bytes.size()) + " bytes at " +
                                          HexPosition(range.Offset) + " lies outside what a file can hold");
        if (!range.Bytes.empty()) file.Ranges.push_back(&range);
    }
    std::stable_sort(file.Ranges.begin(), file.Ranges.end(),
                     [](const TWriteRange* a, const TWriteRange* b) { return a->Offset < b->Offset; });
    for (std::size_t i = 1; i < file.Ranges.size(); ++i) {
        const TWriteRange& a = *file.Ranges[i - 1];
        if (a.Offset + std::int64_t(a.Bytes.size()) > file.Ranges[i]->Offset)
            throw TPelmoraError(path, "two writes overlap at " + HexPosition(file.Ranges[i]->Offset) +
                                          " (the same bytes would be written twice); nothing was written");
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
    if (file.Whole()) {
        file.Record.Kind = TJournalKind::Whole;
        return file;
    }
    SortRanges(file);
    const std::int64_t end =
        file.Ranges.empty() ? 0 : file.Ranges.back()->Offset + std::int64_t(file.Ranges.back()->Bytes.size());
    file.SizeAfter = write.NewSize == kKeepSize ? std::max(file.SizeBefore, end) : write.NewSize;
    if (file.SizeAfter < end) throw std::logic_error(path + ": a write reaches past the new size");
    if (!file.Changes()) return file;
    file.Target = TFd(OpenRegularFile(path, O_RDWR, /*followLinks=*/false));
    if (IdentityOf(file.Target.Get(), path) != file.Locked->Identity)
        throw TPelmoraError(path, "another file took this name while it was locked; nothing was written");
    file.Record.Identity = file.Locked->Identity;
    return file;
}

// Streams the whole new content into a new file beside the old one, and
// flushes it; hashes it too when `hashed` (for the journal). The new file
// is locked before its name can be seen under the old one's.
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

// The new content of `file`, hashed for a journal when `journalled`.
void WriteWholeContent(TPlannedFile& file, bool journalled)
{
    const std::string& path = file.Locked->Path;
    file.NewPath = NewFilePath(path);
    file.NewFile = CreateNewFile(path, file.NewPath, file.Locked->Descriptor);
    TNewFileWriter writer(file.NewFile.Get(), file.NewPath, journalled);
    file.Write->WholeContent(writer);
    if (::fsync(file.NewFile.Get()) != 0) throw TPelmoraError(file.NewPath, SystemFault("cannot write"));
    file.SizeAfter = writer.Size();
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
    for (const TWriteRange* range : file.Ranges) {
        keepUpTo(range->Offset);
        after.addData(QByteArrayView(reinterpret_cast<const char*>(range->Bytes.data()), qsizetype(range->Bytes.size())));
        at += std::int64_t(range->Bytes.size());
    }
    keepUpTo(file.SizeAfter);
    file.Record.HashAfter = DigestOf(after);
}

std::int64_t BodyBytes(const TPlannedFile& file)
{
    if (file.Whole()) return file.SizeBefore;
    std::int64_t bytes = 4 + std::max<std::int64_t>(file.SizeBefore - file.SizeAfter, 0);
    for (const TWriteRange* range : file.Ranges) {
        const auto size = std::int64_t(range->Bytes.size());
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
    if (file.Whole()) {
        CopyToJournal(out, file, 0, file.SizeBefore);
        return;
    }
    out.U32(std::uint32_t(file.Ranges.size()));
    for (const TWriteRange* range : file.Ranges) {
        const auto size = std::int64_t(range->Bytes.size());
        out.U64(std::uint64_t(range->Offset));
        out.U64(std::uint64_t(size));
        ForEachPiece(range->Offset, size, file.SizeBefore, [&](std::int64_t at, std::int64_t length) {
            const TDigest digest = DigestOf(range->Bytes.data() + at, std::size_t(length));
            out.Bytes(digest.data(), digest.size());
        });
        CopyToJournal(out, file, range->Offset, std::min(range->Offset + size, std::max(range->Offset, file.SizeBefore)));
    }
    CopyToJournal(out, file, file.SizeAfter, file.SizeBefore);  // the tail a shrinking file loses
}

// Writes the journal `journalPath` of `total` bytes: its head, the file
// count, then body(out) for the records, then its mark; flushed to the disk
// before it returns. A journal that could not be finished is removed.
void WriteJournalFile(const std::string& journalPath, std::int64_t total, std::uint32_t fileCount,
                      const TWriteOptions& options, const std::function<void(TJournalOut&)>& body)
{
    const QByteArray key = JournalKey(/*create=*/true);
    TFd fd(::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        if (errno == EEXIST) CheckNewJournalPath(journalPath);
        throw TPelmoraError(journalPath, SystemFault("cannot create the undo journal"));
    }
    try {
        if (options.Step) options.Step("journal-part");
        TJournalOut out(fd.Get(), journalPath, key, options.Step);
        out.Bytes(kJournalMagic, kJournalMagicBytes);
        out.U64(std::uint64_t(total));
        out.U32(fileCount);
        body(out);
        out.Finish();
        if (out.Written() != total) throw std::logic_error("the undo journal's length was foreseen wrongly");
        if (::fsync(fd.Get()) != 0) throw TPelmoraError(journalPath, SystemFault("cannot write"));
        CloseChecked(fd.Release(), journalPath);
    } catch (...) {
        ::unlink(journalPath.c_str());
        throw;
    }
    SyncFolder(journalPath);
    if (options.Step) options.Step("journal");
}

// Bytes of a journal's head, file count and mark.
constexpr std::int64_t kJournalFrameBytes = std::int64_t(kJournalMagicBytes) + 8 + 4 + std::int64_t(kDigestBytes);

void WriteJournal(const std::string& journalPath, std::vector<TPlannedFile>& files, const TWriteOptions& options)
{
    for (TPlannedFile& file : files) {
        file.Record.SizeBefore = file.SizeBefore;
        file.Record.SizeAfter = file.SizeAfter;
        if (file.Whole())
            file.Record.HashBefore = HashOfFile(file.Locked->Descriptor, file.Locked->Path, file.SizeBefore);
        else
            HashInPlace(file);
    }
    std::int64_t total = kJournalFrameBytes;
    for (const TPlannedFile& file : files) total += FileRecordBytes(file.Record.Path) + BodyBytes(file);
    WriteJournalFile(journalPath, total, std::uint32_t(files.size()), options, [&files](TJournalOut& out) {
        for (const TPlannedFile& file : files) {
            WriteFileRecord(out, file.Record);
            WriteBody(out, file);
        }
    });
}

void Resize(int fd, const std::string& path, std::int64_t size)
{
    if (::ftruncate(fd, size) != 0) throw TPelmoraError(path, SystemFault("cannot change the file's length"));
}

// Writes `size` bytes at `pos` in parts that end at multiples of
// kStreamChunk in the file, calling step("write") after each.
void WriteInParts(int fd, const std::string& path, const std::uint8_t* bytes, std::int64_t pos, std::int64_t size,
                  const TWriteOptions& options)
{
    constexpr auto kPart = std::int64_t(kStreamChunk);
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t end = std::min(size, ((pos + done) / kPart + 1) * kPart - pos);
        WriteAll(fd, path, bytes + done, std::size_t(end - done), pos + done);
        done = end;
        if (options.Step) options.Step("write");
    }
}

void ApplyInPlace(TPlannedFile& file, const TWriteOptions& options)
{
    const int fd = file.Target.Get();
    const std::string& path = file.Locked->Path;
    // Growing first and shrinking last keeps the length at the old or the
    // new size whenever a kill comes; a grown part holds zeros until written.
    if (file.SizeAfter > file.SizeBefore) {
        Resize(fd, path, file.SizeAfter);
        if (options.Step) options.Step("grow");
    }
    for (const TWriteRange* range : file.Ranges)
        WriteInParts(fd, path, range->Bytes.data(), range->Offset, std::int64_t(range->Bytes.size()), options);
    if (file.SizeAfter < file.SizeBefore) {
        Resize(fd, path, file.SizeAfter);
        if (options.Step) options.Step("shrink");
    }
    // Space on copy-on-write and network file systems is only claimed
    // when the data reaches the device; ask now so a fault is reported.
    if (::fdatasync(fd) != 0) throw TPelmoraError(path, SystemFault("cannot write"));
    CloseChecked(file.Target.Release(), path);
}

void RenameOver(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) throw TPelmoraError(to, SystemFault("cannot replace the file"));
    SyncFolder(to);
}

void RemoveNewFiles(const std::vector<TPlannedFile>& files)
{
    for (const TPlannedFile& file : files)
        if (file.NewFile.Get() >= 0) ::unlink(file.NewPath.c_str());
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

// Walks the whole journal, checking that its fields agree with each other
// and with its length, before anything in it is trusted.
std::vector<TJournalFile> ReadStructure(TJournalIn& in, const std::string& journalPath)
{
    const std::string cut = "the undo journal is cut short: the run that wrote it was stopped before it had "
                            "finished the journal, and so before it changed any file (files are written only once "
                            "the whole journal is on the disk); there is nothing to undo, delete the journal";
    char magic[kJournalMagicBytes] = {};
    const std::int64_t head = std::min<std::int64_t>(in.Size(), std::int64_t(kJournalMagicBytes));
    in.Read(magic, std::size_t(head));
    if (std::memcmp(magic, kJournalMagic, std::size_t(head)) != 0) {
        if (std::memcmp(magic, "PELMUND1", std::size_t(head)) == 0 && head == std::int64_t(kJournalMagicBytes))
            RefuseJournal(journalPath, "is an undo journal of an older Pelmora, which cannot be checked for who made it");
        RefuseJournal(journalPath, "is not an undo journal");
    }
    if (in.Size() < std::int64_t(kJournalMagicBytes) + 8) throw TUserError(journalPath, cut);
    const std::uint64_t total = in.U64();
    if (total > std::uint64_t(in.Size())) throw TUserError(journalPath, cut);
    if (total < std::uint64_t(in.Size())) RefuseJournal(journalPath, "the undo journal is damaged (bytes after its end)");
    std::vector<TJournalFile> files;
    try {
        const std::uint32_t count = in.U32();
        for (std::uint32_t i = 0; i < count; ++i) {
            TJournalFile file = ReadFileRecord(in);
            for (const TJournalFile& other : files)
                if (other.Path == file.Path) throw TJournalDamaged{"a file named twice"};
            ForEachRange(in, file, {});
            files.push_back(std::move(file));
        }
        if (in.Pos() != in.Size() - std::int64_t(kDigestBytes)) throw TJournalDamaged{"its length"};
    } catch (const TJournalCut&) {
        RefuseJournal(journalPath, "the undo journal is damaged (its records run past its end)");
    } catch (const TJournalDamaged& damage) {
        RefuseJournal(journalPath, "the undo journal is damaged (" + damage.What + ")");
    }
    return files;
}

// Checks the journal's tag with this user's key.
void Authenticate(TJournalIn& in, int fd, const std::string& journalPath)
{
    const QByteArray key = JournalKey(/*create=*/false);
    const std::string notOurs = "the undo journal was made by someone else, on another machine or account, or "
                                "changed since: it does not carry the mark of this account's journal key (" +
                                JournalKeyPath() + ")";
    if (key.isEmpty()) RefuseJournal(journalPath, notOurs + ", which does not exist yet");
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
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
// regular one: a symbolic link or a special file in its place is refused
// before anything is opened.
void CheckTargetKind(const std::string& path, const std::string& journalPath)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) RefuseFile(path, journalPath, "no longer exists");
    if (S_ISLNK(info.st_mode))
        RefuseFile(path, journalPath, "is a symbolic link now; undo writes only into the file the journal was made for");
    if (!S_ISREG(info.st_mode)) RefuseFile(path, journalPath, "is not a regular file");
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
    QCryptographicHash before(kContentHash);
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
            if (!isOld && !isZero && DigestOf(now.data(), std::size_t(length)) != written)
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
    if (DigestOf(before) != file.HashBefore)
        RefuseFile(path, journalPath,
                   "bytes outside those the write changed are not what the file held before: it has changed since");
}

TFileState Classify(TJournalIn& in, const TJournalFile& file, const TLockedFile& locked,
                    const std::string& journalPath, TUndoneFile& result)
{
    const int fd = locked.Descriptor;
    const std::string& path = file.Path;
    const std::int64_t size = SizeOf(fd, path);
    const TDigest now = HashOfFile(fd, path, size);
    if (file.Kind == TJournalKind::Created) {
        // It did not exist before: only the very content the write made is removed.
        if (size == file.SizeAfter && now == file.HashAfter) return TFileState::Written;
        RefuseFile(path, journalPath, "holds other bytes than the write made it hold: it has changed since");
    }
    if (size == file.SizeBefore && now == file.HashBefore) return TFileState::AsBefore;
    // A file that holds exactly what the write left is the one to restore,
    // whatever its inode: a later rewrite of the whole file, and that
    // rewrite's own undo, give it a new one, and undoing several changes
    // from the last back must work.
    if (size == file.SizeAfter && now == file.HashAfter) {
        if (file.Kind == TJournalKind::InPlace) ForEachRange(in, file, [&](const TJournalRange&) { ++result.Ranges; });
        return TFileState::Written;
    }
    // Pieces of a write cut short are told apart only in the very file it
    // wrote into.
    if (locked.Identity != file.Identity)
        RefuseFile(path, journalPath,
                   "is not the file the journal was made for as this write left it: a later change was made to "
                   "it since (undo changes from the last back), or another file has taken its name");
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

void WriteFiles(const TWriteLock& lock, const std::vector<TFileWrite>& writes, const TWriteOptions& options)
{
    std::vector<TPlannedFile> files;
    for (const TFileWrite& write : writes) {
        TPlannedFile file = PlanFile(lock, write);
        for (const TPlannedFile& other : files)
            if (other.Locked == file.Locked) throw std::logic_error(write.Path + " is written twice in one change");
        if (file.Changes()) files.push_back(std::move(file));
    }
    if (files.empty()) return;
    if (!options.JournalPath.empty()) CheckNewJournalPath(options.JournalPath);
    try {
        for (TPlannedFile& file : files)
            if (file.Whole()) WriteWholeContent(file, !options.JournalPath.empty());
        if (!options.JournalPath.empty()) WriteJournal(options.JournalPath, files, options);
    } catch (...) {
        RemoveNewFiles(files);
        throw;
    }
    for (TPlannedFile& file : files) {
        if (!file.Whole()) {
            ApplyInPlace(file, options);
            continue;
        }
        RenameOver(file.NewPath, file.Locked->Path);
        if (options.Step) options.Step("rename");
    }
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> content, const TWriteOptions& options)
{
    if (!options.JournalPath.empty()) CheckNewJournalPath(options.JournalPath);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) throw TUserError(path, "exists already; nothing was written");
    char folder[PATH_MAX];
    if (!::realpath(FolderOf(path).c_str(), folder)) throw TPelmoraError(path, SystemFault("cannot find its folder"));
    const std::string resolved = std::string(folder) + "/" + FileNamePart(path);
    std::string staged = NewFilePath(resolved) + "-XXXXXX";
    TFd fd(::mkstemp(staged.data()));
    if (fd.Get() < 0) throw TPelmoraError(staged, SystemFault("cannot create the new file"));
    try {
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
            WriteJournalFile(options.JournalPath, kJournalFrameBytes + FileRecordBytes(resolved), 1, options,
                             [&record](TJournalOut& out) { WriteFileRecord(out, record); });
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

TUndoResult UndoJournal(const std::string& journalPath)
{
    const TFd fd(OpenRegularFile(journalPath, O_RDONLY));
    TJournalIn in(fd.Get(), journalPath, SizeOf(fd.Get(), journalPath));
    const std::vector<TJournalFile> files = ReadStructure(in, journalPath);
    Authenticate(in, fd.Get(), journalPath);

    // A file the write made that is gone again is as before; every other
    // file is locked.
    std::vector<std::string> paths;
    std::vector<bool> gone;
    for (const TJournalFile& file : files) {
        struct stat info {};
        gone.push_back(file.Kind == TJournalKind::Created && ::lstat(file.Path.c_str(), &info) != 0 && errno == ENOENT);
        if (gone.back()) continue;
        CheckTargetKind(file.Path, journalPath);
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
        done.Whole = file.Kind == TJournalKind::Whole;
        done.Removed = file.Kind == TJournalKind::Created;
        done.SizeBefore = file.SizeBefore;
        done.SizeChanged = file.SizeBefore != file.SizeAfter;
        states.push_back(gone[i] ? TFileState::AsBefore : Classify(in, file, *locked[i], journalPath, done));
        done.Restored = states.back() != TFileState::AsBefore;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (states[i] == TFileState::AsBefore) continue;
        switch (files[i].Kind) {
        case TJournalKind::Created: RemoveCreated(files[i], *locked[i]); break;
        case TJournalKind::Whole: RestoreWhole(in, files[i], *locked[i]); break;
        case TJournalKind::InPlace: RestoreInPlace(in, files[i], *locked[i]); break;
        }
    }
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
        step.Kind = files[i].Kind == TJournalKind::Whole     ? TUndoStep::TKind::Whole
                    : files[i].Kind == TJournalKind::Created ? TUndoStep::TKind::Remove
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
            // A later write started from what this one left.
            for (const TJournalFile& other : ReadCheckedJournal(entry.path().string(), nullptr))
                for (const TJournalFile& file : files)
                    if (other.Path == file.Path && other.HashBefore == file.HashAfter &&
                        other.SizeBefore == file.SizeAfter)
                        later = entry.path().string();
        } catch (const std::exception&) {
            // not a journal of this account
        }
        if (!later.empty()) break;
    }
    return later;
}

} // namespace pelmora
