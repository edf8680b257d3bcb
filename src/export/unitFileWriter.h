#pragma once
// Writing whole new files for the exports. Every write is checked (short
// writes, interrupted calls, a failing close) and a fault throws
// TPelmoraError naming the file.

#include <cstddef>
#include <string>

namespace pelmora {

// Writes `size` bytes as the whole content of `path`. The bytes go to a
// fresh file beside `path` that is renamed over it only once it is complete,
// so a failed write leaves no partial file and an existing file is replaced
// only by a whole one. A replaced file keeps its permission bits; a new one
// gets 0666 less the umask. An existing file that is not writable is refused.
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

} // namespace pelmora
