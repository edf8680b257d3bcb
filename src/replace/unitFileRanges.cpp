/*
 * Writes into files with POSIX calls. OverwriteFileRanges rewrites byte ranges of an existing
 * regular file. It checks every range against the size from fstat before writing any, so a bad
 * range leaves the file untouched. It then writes the ranges in order and flushes the data once.
 * WriteNewFileSynced creates a file that must not exist, writes and fsyncs it, closes it checked,
 * then fsyncs its folder. On a fault both close the descriptor before rethrowing, and the new-file
 * path also removes the file it made.
 */
#include "replace/unitFileRanges.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

void OverwriteFileRanges(const std::string& path, const std::vector<TFileRange>& ranges,
                         const std::function<void(std::size_t index)>& written)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw TPelmoraError(path, SystemFault("cannot open the file for writing"));
    try {
        struct stat info {};
        if (::fstat(fd, &info) != 0) throw TPelmoraError(path, SystemFault("cannot read the file's size"));
        if (!S_ISREG(info.st_mode)) throw TPelmoraError(path, "not a regular file");
        for (const TFileRange& range : ranges) {
            const auto count = std::int64_t(range.Size);
            // Testing Pos > size - count after count > size means Pos + count is never formed, so
            // it cannot overflow: a 100-byte file with 10 bytes at 95 gives 95 > 90, refused.
            if (range.Pos < 0 || count > info.st_size || range.Pos > info.st_size - count)
                throw TPelmoraError(path, range.What + " (" + std::to_string(count) + " bytes at " +
                                              HexPosition(range.Pos) + ") does not lie inside the file, which ends at " +
                                              HexPosition(info.st_size));
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            WriteAll(fd, path, ranges[i].Bytes, ranges[i].Size, ranges[i].Pos);
            // A fault in a later range leaves the earlier ones written; the callback has been told
            // each of their indices.
            if (written) written(i);
        }
        // Space on copy-on-write and network file systems is only claimed
        // when the data reaches the device; ask now so a fault is reported.
        if (::fdatasync(fd) != 0) throw TPelmoraError(path, SystemFault("cannot write"));
    } catch (...) {
        ::close(fd);
        // Only the failing path closes unchecked; on success CloseChecked reports a failing close.
        throw;
    }
    CloseChecked(fd, path);
}

void WriteNewFileSynced(const std::string& path, const void* bytes, std::size_t size)
{
    // O_EXCL makes the open fail on an existing path, so the unlink below only removes a file this
    // call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw TPelmoraError(path, SystemFault("cannot create the file"));
    try {
        WriteAll(fd, path, bytes, size, -1);
        if (::fsync(fd) != 0) throw TPelmoraError(path, SystemFault("cannot write"));
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    try {
        CloseChecked(fd, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    // The new name itself lives in the folder: flush that too.
    const std::string::size_type slash = path.rfind('/');
    // "a/b.bin" gives "a", "/b.bin" gives "/", and "b.bin" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened, or whose fsync fails, is passed over without an error; the
    // file itself is already synced.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace pelmora
