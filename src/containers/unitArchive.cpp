#include "containers/unitArchive.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <cstring>

namespace pelmora {

std::string TDirEntry::Name() const
{
    return std::string(EntryName.data(), strnlen(EntryName.data(), EntryName.size()));
}

void ReadDirFile(TArchive& archive)
{
    archive.Count = 0;
    archive.Entries.clear();
    const TFileReader file(archive.DirFileName);
    const std::int64_t count = file.Size() / kDirEntrySize;
    const std::vector<std::uint8_t> bytes =
        file.BytesAt(0, std::size_t(count * kDirEntrySize), "directory of " + std::to_string(count) + " entries");

    archive.Entries.resize(std::size_t(count));
    const std::uint8_t* raw = bytes.data();
    for (TDirEntry& entry : archive.Entries) {
        entry.SectorOffset = LoadU32(raw);
        entry.SectorCount = LoadU32(raw + 4);
        std::memcpy(entry.EntryName.data(), raw + 8, kDirEntrySize - 8);
        raw += kDirEntrySize;
    }
    archive.Count = std::int32_t(count);
}

} // namespace pelmora
