#pragma once
// Writing in place for a replace: byte ranges of an existing file rewritten
// without moving anything else, and the undo journal's new file flushed to
// the device. Every write is checked (short writes, interrupted calls, a
// failing close) and a fault throws TPelmoraError naming the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// One range for OverwriteFileRanges.
struct TFileRange {
    std::int64_t Pos = 0;
    const void* Bytes = nullptr;
    std::size_t Size = 0;
    std::string What;  // names the data in messages, e.g. "texture 3 'road' data"
};

// Overwrites byte ranges of the existing file `path` in place. The file is
// opened for reading and writing without truncation and never extended:
// every range is checked to lie inside the file before the first is
// written; then they are written in order, each in one checked write, and
// flushed to the device once. `written` (may be empty) is told the index
// of each range once it is written.
void OverwriteFileRanges(const std::string& path, const std::vector<TFileRange>& ranges,
                         const std::function<void(std::size_t index)>& written = {});

// Writes `size` bytes as a new file `path`, refusing a path that exists,
// and flushes the file and its folder entry to the device before returning,
// so the file is there whatever happens next. A failed write removes it.
void WriteNewFileSynced(const std::string& path, const void* bytes, std::size_t size);

} // namespace pelmora
