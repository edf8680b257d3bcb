#pragma once
// Reading a file at absolute, checked positions. Every byte the core takes
// from a dictionary, archive or directory goes through TFileReader. Also
// the checked system calls that the writers in export/ and replace/ share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// Positions in dictionaries and archives are signed 32-bit values on disk;
// nothing at or above this limit can be addressed.
constexpr std::int64_t kMaxFilePosition = INT64_C(0x80000000);

// A file position as messages show it: "0x1F000".
std::string HexPosition(std::int64_t pos);

// True when `path` names an existing regular file (or a link to one).
bool FileExists(const std::string& path);

// "<doing>: <the system's reason for errno>", for messages.
std::string SystemFault(const std::string& doing);

// Writes all `size` bytes to `fd`, sequentially (pos < 0) or at `pos`,
// resuming after short writes and interrupted calls. Throws TPelmoraError
// naming `path`.
void WriteAll(int fd, const std::string& path, const void* bytes, std::size_t size, std::int64_t pos);

// Opens the regular file `path` with open() `flags` (O_CLOEXEC and
// O_NONBLOCK are added). Its type is checked before it is opened and again
// once it is open, and the open never blocks, so a FIFO or a device put in
// its place is refused rather than waited on. With `followLinks` false, a
// symbolic link in the last part of the path is refused too. Returns the
// descriptor; throws TPelmoraError naming `path`: "no such file", "is a
// symbolic link", "is not a regular file", or the system's reason.
int OpenRegularFile(const std::string& path, int flags, bool followLinks = true);

// Closes a descriptor that was written to. close() reports delayed write
// faults (network file systems do); EINTR still closes the descriptor on
// Linux and says nothing about the data. Throws TPelmoraError naming `path`.
void CloseChecked(int fd, const std::string& path);

// How a TFileReader reads: each read from the file as asked, or small
// reads served from a window of the file read at once, for a reader that
// walks many small fields forwards (a dictionary's headers and level
// sizes). A reader with a window is for one thread.
enum class TReadAhead { None, Window };

// A file opened read-only for the lifetime of the object, or bytes read
// already, through the same checks.
class TFileReader {
public:
    // Throws TPelmoraError naming `path` when the file cannot be opened.
    explicit TFileReader(const std::string& path, TReadAhead readAhead = TReadAhead::None);
    // Reads `bytes` (which must outlive the reader) as if they were the
    // file `name`: position 0 is their first byte.
    TFileReader(const std::string& name, std::span<const std::uint8_t> bytes);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    const std::string& Path() const { return path_; }
    std::int64_t Size() const { return size_; }

    // Throws TPelmoraError unless the `count` bytes at `pos` lie inside the
    // file and below kMaxFilePosition. `what` names the data in the message,
    // e.g. "texture 3 'road' data".
    void Need(std::int64_t pos, std::int64_t count, const std::string& what) const;

    // Need(), then read exactly `count` bytes at `pos` into `dest`.
    void ReadAt(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const;
    std::vector<std::uint8_t> BytesAt(std::int64_t pos, std::size_t count, const std::string& what) const;
    // As BytesAt, into `bytes`, whose memory is reused.
    void ReadInto(std::int64_t pos, std::size_t count, const std::string& what, std::vector<std::uint8_t>& bytes) const;
    std::uint32_t U32At(std::int64_t pos, const std::string& what) const;

private:
    // Reads exactly `count` bytes at `pos`, which Need() has accepted.
    void ReadNeeded(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const;
    void ReadDirect(std::int64_t pos, void* dest, std::size_t count, const std::string& what) const;
    // Reads up to `count` bytes at `pos`, fewer where the file ends or a
    // read fails: the count read, and in `fault` the failed read's errno
    // (0 at the end of the file).
    std::size_t ReadUpTo(std::int64_t pos, void* dest, std::size_t count, int& fault) const;
    // The bytes from the window, read anew from `pos` when it does not hold
    // them; false when even then it does not (the direct read says why).
    bool ReadFromWindow(std::int64_t pos, void* dest, std::size_t count) const;

    std::string path_;
    int fd_ = -1;                       // -1: reading bytes_
    std::span<const std::uint8_t> bytes_;
    std::int64_t size_ = 0;
    TReadAhead readAhead_;
    mutable std::vector<std::uint8_t> window_;
    mutable std::int64_t windowPos_ = 0;
};

// Little-endian field access on byte arrays (file bytes are never cast to structs).
inline std::uint16_t LoadU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::int32_t LoadI32(const std::uint8_t* p) { return std::int32_t(LoadU32(p)); }
inline std::uint64_t LoadU64(const std::uint8_t* p) { return LoadU32(p) | std::uint64_t(LoadU32(p + 4)) << 32; }
inline void StoreU16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void StoreU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace pelmora
