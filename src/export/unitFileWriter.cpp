#include "export/unitFileWriter.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

// Linux moves at most this much in one write call; asking for more only
// produces a short write.
constexpr std::size_t kMaxWriteChunk = 0x7FFFF000;

std::string SystemFault(const std::string& doing) { return doing + ": " + std::strerror(errno); }

// Writes all `size` bytes, sequentially (pos < 0) or at `pos`, resuming
// after short writes and interrupted calls.
void WriteAll(int fd, const std::string& path, const std::uint8_t* bytes, std::size_t size, std::int64_t pos)
{
    while (size > 0) {
        const std::size_t chunk = std::min(size, kMaxWriteChunk);
        const ssize_t done = pos < 0 ? ::write(fd, bytes, chunk) : ::pwrite(fd, bytes, chunk, pos);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) throw TPelmoraError(path, SystemFault("cannot write"));
        if (done == 0) throw TPelmoraError(path, "cannot write: the device accepts no more bytes");
        bytes += done;
        size -= std::size_t(done);
        if (pos >= 0) pos += done;
    }
}

// close() reports delayed write faults (network file systems do); EINTR
// still closes the descriptor on Linux and says nothing about the data.
void CloseChecked(int fd, const std::string& path)
{
    if (::close(fd) != 0 && errno != EINTR) throw TPelmoraError(path, SystemFault("cannot finish writing"));
}

// A new file beside the target, removed again unless Commit() renames it
// over the target.
class TTempFile {
public:
    explicit TTempFile(const std::string& target) : target_(target)
    {
        static std::atomic<unsigned> counter{0};
        static const unsigned seed = std::random_device{}();
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" +
                    std::to_string(counter++);
            // 0666 lets the umask decide the new file's permissions, as for any created file.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw TPelmoraError(target, SystemFault("cannot create the file"));
    }
    ~TTempFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    int Fd() const { return fd_; }

    void Commit()
    {
        const int fd = fd_;
        fd_ = -1;
        CloseChecked(fd, target_);
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw TPelmoraError(target_, SystemFault("cannot replace the file"));
        committed_ = true;
    }

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size)
{
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw TPelmoraError(path, "cannot write the file: it is a folder");
    // A rename would replace even a write-protected file; honour the protection.
    if (exists && ::access(path.c_str(), W_OK) != 0)
        throw TPelmoraError(path, SystemFault("cannot replace the file"));

    TTempFile temp(path);
    if (exists && ::fchmod(temp.Fd(), existing.st_mode & 07777) != 0)
        throw TPelmoraError(path, SystemFault("cannot keep the file's permissions"));
    WriteAll(temp.Fd(), path, static_cast<const std::uint8_t*>(bytes), size, -1);
    temp.Commit();
}

void OverwriteFileRange(const std::string& path, std::int64_t pos, const void* bytes, std::size_t size,
                        const std::string& what)
{
    OverwriteFileRanges(path, {{pos, bytes, size, what}});
}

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
            if (range.Pos < 0 || count > info.st_size || range.Pos > info.st_size - count)
                throw TPelmoraError(path, range.What + " (" + std::to_string(count) + " bytes at " +
                                              HexPosition(range.Pos) + ") does not lie inside the file, which ends at " +
                                              HexPosition(info.st_size));
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            WriteAll(fd, path, static_cast<const std::uint8_t*>(ranges[i].Bytes), ranges[i].Size, ranges[i].Pos);
            if (written) written(i);
        }
        // Space on copy-on-write and network file systems is only claimed
        // when the data reaches the device; ask now so a fault is reported.
        if (::fdatasync(fd) != 0) throw TPelmoraError(path, SystemFault("cannot write"));
    } catch (...) {
        ::close(fd);
        throw;
    }
    CloseChecked(fd, path);
}

void WriteNewFileSynced(const std::string& path, const void* bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw TPelmoraError(path, SystemFault("cannot create the file"));
    try {
        WriteAll(fd, path, static_cast<const std::uint8_t*>(bytes), size, -1);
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
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace pelmora
