#pragma once
// The write lock: one writer at a time per file.
//
// Every command that writes into a dictionary or an archive (replace,
// import, undo, and whatever rewrites files) takes this lock on each file it
// may change before it reads what it plans from, and holds it until its
// last byte and its journal are on the disk. A second writer is refused at
// once, naming the file, instead of waiting or interleaving its writes with
// the first one's. Readers (list, export, find, browsing in the window)
// take no lock.
//
// The lock is flock(): it belongs to the open file description this object
// keeps, so the core's many short-lived read descriptors of the same file
// neither release it (as they would a POSIX record lock) nor conflict with
// it. Two lock objects on one file conflict even inside one process: take
// the lock once per command and hand it down to the writer (WriteFiles).
//
// A writer that replaces a locked file by renaming a new one over it locks
// the new file before the rename (WriteFiles does), so that a writer that
// opens the path afterwards finds it locked too; and a writer whose lock
// was granted on a file that meanwhile lost its name to a new one notices
// (the path no longer names the locked file) and locks the new one.

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

// Which file a path names: its device and inode.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// One locked file.
struct TLockedFile {
    std::string Path;         // absolute, with every symbolic link resolved
    TFileIdentity Identity;
    int Descriptor = -1;      // read-only; holds the lock
};

class TWriteLock {
public:
    // The files a write into the dictionary or archive at `path` may
    // change: `path` itself and, for an .img archive without a VER2
    // directory, the .dir beside it when there is one.
    static std::vector<std::string> DocumentFiles(const std::string& path);

    // Locks each of `paths` (DocumentFiles for a document), all or none.
    // Each must name a regular file; its type is checked before it is
    // opened, and it is opened without blocking, so a FIFO or a device
    // never hangs the program. Symbolic links are followed to the file
    // they name (TLockedFile::Path is that file's own path). Throws
    // TUserError naming the file when another process holds its lock
    // ("another Pelmora is writing ..."), TPelmoraError when it cannot be
    // opened or is not a regular file.
    explicit TWriteLock(const std::vector<std::string>& paths);
    TWriteLock(TWriteLock&& other) noexcept;
    TWriteLock& operator=(TWriteLock&& other) noexcept;
    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;
    ~TWriteLock();

    // The locked file that `path` names now, or nullptr when it names none
    // of them (or nothing).
    const TLockedFile* Find(const std::string& path) const;
    const std::vector<TLockedFile>& Files() const { return files_; }

private:
    void Release() noexcept;

    std::vector<TLockedFile> files_;
};

// The identity of the file open as `fd`. Throws TPelmoraError naming `path`.
TFileIdentity IdentityOf(int fd, const std::string& path);

} // namespace pelmora
