/*
 * Reads files at absolute positions, with every request checked by Need against the file size and
 * the 2 GiB limit before any byte moves. A reader draws either on an open descriptor through pread
 * or on a span of bytes already in memory; fd_ being -1 selects the span. ReadAt and ReadInto call
 * Need and then ReadNeeded. ReadNeeded serves small reads from a cached window when read-ahead is
 * on, and otherwise sends them to ReadDirect, which turns a short ReadUpTo into an error. The
 * write helpers loop over write or pwrite, and open or close descriptors with type and error
 * checks.
 */
#include "containers/unitFile.h"

#include "containers/unitError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

// Linux moves at most this much in one write call; asking for more only
// produces a short write.
constexpr std::size_t kMaxWriteChunk = 0x7FFFF000;
// A reader with read-ahead serves reads up to kSmallRead bytes from a
// window of kReadAheadWindow bytes.
constexpr std::size_t kSmallRead = 4096;
// 16 KiB.
constexpr std::int64_t kReadAheadWindow = 16 << 10;

} // namespace

std::string HexPosition(std::int64_t pos)
{
    // "0x", at most 16 hex digits and the terminator fit in 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<long long>(pos));
    return text;
}

std::string SystemFault(const std::string& doing) { return doing + ": " + std::strerror(errno); }

bool FileExists(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts; an empty path is refused without a
    // system call.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TFileReader::TFileReader(const std::string& path, TReadAhead readAhead) : path_(path), readAhead_(readAhead)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw TPelmoraError(path, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat info {};
    // The destructor does not run when a constructor throws, so the descriptor is closed here
    // before the throw.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw TPelmoraError(path, "not a regular file");
    }
    // The size is taken once, at open; Need checks against this value, not against the file as it
    // may later grow or shrink.
    size_ = info.st_size;
}

TFileReader::TFileReader(const std::string& name, std::span<const std::uint8_t> bytes)
    : path_(name), bytes_(bytes), size_(std::int64_t(bytes.size())), readAhead_(TReadAhead::None)
{
}

TFileReader::~TFileReader()
{
    if (fd_ >= 0) ::close(fd_);
}

void TFileReader::Need(std::int64_t pos, std::int64_t count, const std::string& what) const
{
    if (pos < 0 || count < 0)
        throw TPelmoraError(path_, what + " has a negative position or size (" + std::to_string(count) + " bytes at " +
                                       std::to_string(pos) + ")");
    // Both operands are below 2^63 / 2 here only when checked one at a time.
    if (pos >= kMaxFilePosition || count > kMaxFilePosition - pos)
        throw TPelmoraError(path_, what + " needs " + std::to_string(count) + " bytes at " + HexPosition(pos) +
                                       ", beyond the 2 GiB that can be addressed");
    // Reached only after the 2 GiB check, so pos + count cannot overflow here.
    if (pos + count > size_)
        throw TPelmoraError(path_, what + " needs " + std::to_string(count) + " bytes at " + HexPosition(pos) +
                                       " but the file ends at " + HexPosition(size_));
}

void TFileReader::ReadAt(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const
{
    Need(pos, std::int64_t(count), what);
    ReadNeeded(pos, dest, count, what);
}

void TFileReader::ReadNeeded(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const
{
    if (fd_ < 0) {
        // The guard keeps memcpy from being handed the null data of an empty span.
        if (count > 0) std::memcpy(dest, bytes_.data() + pos, count);
        return;
    }
    // Reads above kSmallRead, and any read the window cannot supply, go straight to the file.
    if (readAhead_ == TReadAhead::Window && count <= kSmallRead && ReadFromWindow(pos, dest, count)) return;
    ReadDirect(pos, dest, count, what);
}

bool TFileReader::ReadFromWindow(std::int64_t pos, void* dest, std::size_t count) const
{
    const auto held = [&] {
        return pos >= windowPos_ && pos - windowPos_ + std::int64_t(count) <= std::int64_t(window_.size());
    };
    if (!held()) {
        // As much as the window takes, less where the file ends (or where
        // a read fails: nothing more is asked of it here).
        window_.resize(std::size_t(std::min(kReadAheadWindow, size_ - pos)));
        int fault = 0;
        // The window shrinks to what was really read. The fault is dropped, since ReadDirect reads
        // again and reports it.
        window_.resize(ReadUpTo(pos, window_.data(), window_.size(), fault));
        windowPos_ = pos;
    }
    // After a short fill the request can still lie outside the window, and the caller then falls
    // back to a direct read.
    if (!held()) return false;
    std::memcpy(dest, window_.data() + (pos - windowPos_), count);
    return true;
}

std::size_t TFileReader::ReadUpTo(std::int64_t pos, void* dest, std::size_t count, int& fault) const
{
    auto* out = static_cast<char*>(dest);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::pread(fd_, out + filled, count - filled, pos + std::int64_t(filled));
        // An interrupted call is retried at the same place.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A zero return means the end of the file and leaves fault at 0, which ReadDirect
            // words as "unexpected end of file".
            fault = got < 0 ? errno : 0;
            break;
        }
        filled += std::size_t(got);
    }
    return filled;
}

void TFileReader::ReadDirect(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const
{
    int fault = 0;
    const std::size_t filled = ReadUpTo(pos, dest, count, fault);
    if (filled < count)
        throw TPelmoraError(path_, "cannot read " + what + " at " + HexPosition(pos + std::int64_t(filled)) + ": " +
                                       (fault != 0 ? std::strerror(fault) : "unexpected end of file"));
}

std::vector<std::uint8_t> TFileReader::BytesAt(std::int64_t pos, std::size_t count, const std::string& what) const
{
    std::vector<std::uint8_t> bytes;
    ReadInto(pos, count, what, bytes);
    return bytes;
}

void TFileReader::ReadInto(std::int64_t pos, std::size_t count, const std::string& what,
                           std::vector<std::uint8_t>& bytes) const
{
    // Checked before the buffer is sized, so a lying count allocates nothing.
    Need(pos, std::int64_t(count), what);
    bytes.resize(count);
    ReadNeeded(pos, bytes.data(), count, what);
}

std::uint32_t TFileReader::U32At(std::int64_t pos, const std::string& what) const
{
    std::uint8_t bytes[4];
    ReadAt(pos, bytes, 4, what);
    return LoadU32(bytes);
}

void WriteAll(int fd, const std::string& path, const void* data, std::size_t size, std::int64_t pos)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::size_t chunk = std::min(size, kMaxWriteChunk);
        // A negative pos selects write at the descriptor's current position; otherwise pwrite
        // writes at pos and leaves that position alone.
        const ssize_t done = pos < 0 ? ::write(fd, bytes, chunk) : ::pwrite(fd, bytes, chunk, pos);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) throw TPelmoraError(path, SystemFault("cannot write"));
        // A write that takes nothing would otherwise loop forever.
        if (done == 0) throw TPelmoraError(path, "cannot write: the device accepts no more bytes");
        bytes += done;
        size -= std::size_t(done);
        // Only the explicit position is advanced here; write() moves the descriptor's own.
        if (pos >= 0) pos += done;
    }
}

int OpenRegularFile(const std::string& path, int flags, bool followLinks)
{
    struct stat info {};
    // lstat is used when links are not followed, so a link is seen as a link rather than as its
    // target.
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        throw TPelmoraError(path, errno == ENOENT ? std::string("no such file") : SystemFault("cannot open the file"));
    // Reached only through lstat, since stat reports the target's type.
    if (S_ISLNK(info.st_mode)) throw TPelmoraError(path, "is a symbolic link");
    if (!S_ISREG(info.st_mode)) throw TPelmoraError(path, "is not a regular file");
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        throw TPelmoraError(path, errno == ELOOP ? std::string("is a symbolic link") : SystemFault("cannot open the file"));
    // Another file may have taken the name between the two looks.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw TPelmoraError(path, "is not a regular file");
    }
    return fd;
}

void CloseChecked(int fd, const std::string& path)
{
    if (::close(fd) != 0 && errno != EINTR) throw TPelmoraError(path, SystemFault("cannot finish writing"));
}

} // namespace pelmora
