#pragma once
// Writing whole new files for the exports. Every write is checked (short
// writes, interrupted calls, a failing close) and a fault throws
// TPelmoraError naming the file.

#include <cstddef>
#include <string>

namespace pelmora {

// A file's whole content written into a fresh file beside the file it is to
// become, which Commit() renames over it: a failed write leaves no partial
// file, and an existing file is replaced only by a whole one. The fresh file
// is removed again unless committed.
class TStagedFile {
public:
    TStagedFile() = default;
    // Writes `size` bytes into a fresh file in the folder of `path`.
    TStagedFile(const std::string& path, const void* bytes, std::size_t size);
    ~TStagedFile();
    TStagedFile(TStagedFile&& other) noexcept;
    TStagedFile& operator=(TStagedFile&& other) noexcept;
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    // Renames the file over `path`. A replaced file keeps its permission
    // bits; a new one has 0666 less the umask. A folder, or an existing file
    // that is not writable, is refused.
    void Commit();

private:
    void Remove() noexcept;

    std::string target_;
    std::string staged_; // empty once committed or removed
};

// Writes `size` bytes as the whole content of `path` (a TStagedFile
// committed at once).
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

} // namespace pelmora
