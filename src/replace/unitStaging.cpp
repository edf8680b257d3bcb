/*
 * Makes a staging file beside the file a write changes, as a nameless O_TMPFILE or, failing that,
 * under a staged name that is locked and unlinked at once. Append writes planned bytes at the end
 * and returns a TStagedBytes holding their offset, size and a shared reference to this file, so
 * the descriptor closes only when the last reference goes. ReadStaged reads them back by offset.
 * size_ is both the append position and the next offset.
 */
#include "replace/unitStaging.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "replace/unitJournal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmora {

std::shared_ptr<TStagingFile> TStagingFile::Beside(const std::string& path)
{
    const std::string folder = FolderPart(path);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // File systems without nameless files say so in several ways.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        throw TPelmoraError(folder, SystemFault("cannot make the staging file of the write"));
    // Only the errno values above mean the file system has no nameless files; those fall back to a
    // named file.
    if (fd < 0) return Named(path);
    return std::shared_ptr<TStagingFile>(new TStagingFile(fd, path));
}

std::shared_ptr<TStagingFile> TStagingFile::Named(const std::string& path)
{
    // Locked before it is unlinked, so that another run's clean-up of
    // staged names leaves it.
    std::string name = StagedNamePrefix(path) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw TPelmoraError(FolderPart(path), SystemFault("cannot make the staging file of the write"));
    // LOCK_NB fails at once instead of waiting; a failed lock or unlink closes the descriptor
    // before throwing.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (::unlink(name.c_str()) != 0 || !locked) {
        ::close(fd);
        throw TPelmoraError(name, SystemFault("cannot prepare the staging file of the write"));
    }
    return std::shared_ptr<TStagingFile>(new TStagingFile(fd, path));
}

TStagingFile::~TStagingFile() { ::close(fd_); }

TStagedBytes TStagingFile::Append(std::span<const std::uint8_t> bytes)
{
    try {
        WriteAll(fd_, label_, bytes.data(), bytes.size(), size_);
    } catch (const TPelmoraError& fault) {
        // Only planning stages bytes: the files to change are as they were.
        throw TUserError(std::string(fault.what()) + " (" + std::to_string(size_) + " bytes set aside so far); a "
                         "write keeps its new bytes beside the file it changes until it writes them, so that file "
                         "system needs room for them. Nothing was written");
    }
    TStagedBytes staged;
    staged.Source = shared_from_this();
    // For example, appending 10 then 4 bytes gives offsets 0 and 10, and size_ becomes 14.
    staged.Offset = size_;
    staged.Stored = staged.Size = std::int64_t(bytes.size());
    size_ += staged.Size;
    return staged;
}

void TStagingFile::ReadStaged(std::int64_t pos, std::uint8_t* dest, std::size_t count) const
{
    while (count > 0) {
        // pread may return fewer bytes than asked, so the loop advances and repeats; EINTR
        // retries, and zero means the file ended early.
        const ssize_t got = ::pread(fd_, dest, count, pos);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw TPelmoraError(label_, "cannot read at " + HexPosition(pos) + ": " +
                                            (got < 0 ? std::strerror(errno) : "unexpected end of file"));
        dest += got;
        pos += got;
        count -= std::size_t(got);
    }
}

} // namespace pelmora
