/*
 * Reads an archive's directory into TArchive's Entries and Count, either from a separate .dir file
 * or from the header of a VER2 .img, and answers questions about the sector layout those entries
 * describe. Both readers clear the archive first, fetch the raw bytes through TFileReader, then
 * hand them to StoreEntries, which decodes each 32-byte record. DirectoryEnd tells the VER2 case
 * apart by DirFileName being the same path as ImgFileName. ClaimedEnd and SharedEntryBytes build
 * on it to find where new bytes can go and whether an entry may be written in place.
 */
#include "containers/unitArchive.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

constexpr std::uint8_t kVer2Magic[] = {'V', 'E', 'R', '2'};

// Makes one TDirEntry of each 32 raw bytes. Both layouts start with the
// sector offset and end with the name; a VER2 entry's size is 16 bits,
// followed by a second size that is 0 when unused.
void StoreEntries(TArchive& archive, const std::vector<std::uint8_t>& bytes, bool ver2)
{
    // Both callers pass a whole multiple of 32 bytes, so the division drops nothing; the entries
    // are created here and filled in place below.
    archive.Entries.resize(bytes.size() / kDirEntrySize);
    const std::uint8_t* raw = bytes.data();
    for (TDirEntry& entry : archive.Entries) {
        entry.SectorOffset = LoadU32(raw);
        // A VER2 entry's second size at offset 6 is never read.
        entry.SectorCount = ver2 ? LoadU16(raw + 4) : LoadU32(raw + 4);
        // Only 24 name bytes are copied, so the last 8 bytes of EntryName keep their zeros.
        std::memcpy(entry.EntryName.data(), raw + 8, kDirEntrySize - 8);
        raw += kDirEntrySize;
    }
    archive.Count = std::int32_t(archive.Entries.size());
}

} // namespace

std::string TDirEntry::Name() const
{
    // strnlen stops at the array's end, and the zero tail means a name filling all 24 stored bytes
    // still ends there.
    return std::string(EntryName.data(), strnlen(EntryName.data(), EntryName.size()));
}

std::int64_t DirectoryEnd(const TArchive& archive)
{
    // A .dir archive's directory lies in another file, so none of the .img's bytes belong to it.
    if (archive.DirFileName != archive.ImgFileName) return 0;
    // E.g. 10 entries: 8 + 10 * 32 = 328 bytes.
    return kVer2HeaderSize + std::int64_t(archive.Entries.size()) * kDirEntrySize;
}

std::int64_t ClaimedEnd(const TArchive& archive)
{
    // The directory is rounded up to whole sectors: 328 bytes becomes 2048, so a VER2 archive with
    // no entries still claims its first sector.
    std::int64_t end = (DirectoryEnd(archive) + kSectorSize - 1) / kSectorSize * kSectorSize;
    for (const TDirEntry& entry : archive.Entries)
        end = std::max(end, (std::int64_t(entry.SectorOffset) + entry.SectorCount) * kSectorSize);
    return end;
}

std::string SharedEntryBytes(const TArchive& archive, int index, std::int64_t dataEnd)
{
    // A zero-size entry counts as one sector, so it still collides with an entry covering its
    // start.
    const auto span = [](const TDirEntry& entry) {
        const std::int64_t start = std::int64_t(entry.SectorOffset) * kSectorSize;
        return std::pair{start, start + std::max<std::int64_t>(entry.SectorCount, 1) * kSectorSize};
    };
    const TDirEntry& own = archive.Entries[std::size_t(index)];
    auto [start, end] = span(own);
    // A dataEnd of 0 never widens the range; a larger one covers data running past the entry's
    // sectors.
    end = std::max(end, dataEnd);
    // For a .dir archive DirectoryEnd is 0, so this test never fires.
    if (const std::int64_t directory = DirectoryEnd(archive); start < directory)
        return "entry " + std::to_string(index) + " '" + Latin1ToUtf8(own.Name()) + "' starts at " +
               HexPosition(start) + ", inside the archive's own directory (which runs to " + HexPosition(directory) +
               "): the archive is damaged, and a write into the entry would overwrite the directory";
    for (std::size_t i = 0; i < archive.Entries.size(); ++i) {
        const auto [otherStart, otherEnd] = span(archive.Entries[i]);
        // Half-open ranges: [0, 4096) and [4096, 6144) touch but do not share bytes, so they pass.
        if (int(i) == index || otherStart >= end || start >= otherEnd) continue;
        return "entries " + std::to_string(index) + " '" + Latin1ToUtf8(own.Name()) + "' and " + std::to_string(i) +
               " '" + Latin1ToUtf8(archive.Entries[i].Name()) + "' share the bytes from " +
               HexPosition(std::max(start, otherStart)) +
               ": a write into one would change the other, so neither is written";
    }
    return {};
}

void ReadDirFile(TArchive& archive)
{
    archive.Count = 0;
    archive.Entries.clear();
    const TFileReader file(archive.DirFileName);
    // Trailing bytes short of a whole entry are dropped: a 100-byte .dir gives 3 entries.
    const std::int64_t count = file.Size() / kDirEntrySize;
    const std::vector<std::uint8_t> bytes =
        file.BytesAt(0, std::size_t(count * kDirEntrySize), "directory of " + std::to_string(count) + " entries");
    StoreEntries(archive, bytes, false);
}

bool HasVer2Directory(const std::string& imgPath)
{
    if (!FileExists(imgPath)) return false;
    const TFileReader file(imgPath);
    // A file shorter than the signature is not VER2, and is not read at all.
    if (file.Size() < std::int64_t(sizeof kVer2Magic)) return false;
    std::uint8_t magic[sizeof kVer2Magic];
    file.ReadAt(0, magic, sizeof magic, "archive signature");
    return std::memcmp(magic, kVer2Magic, sizeof magic) == 0;
}

void ReadVer2Directory(TArchive& archive)
{
    archive.Count = 0;
    archive.Entries.clear();
    const TFileReader file(archive.ImgFileName);
    const std::uint32_t count = file.U32At(sizeof kVer2Magic, "directory entry count");
    // The entries that fit after the 8-byte header; max with 0 keeps a file shorter than the
    // header at 0 rather than negative. Checked before BytesAt allocates count * 32 bytes.
    const std::int64_t room = std::max<std::int64_t>(file.Size() - kVer2HeaderSize, 0) / kDirEntrySize;
    if (count > room)
        throw TPelmoraError(file.Path(), "the directory's entry count " + std::to_string(count) +
                                             " is more than the file can hold (at most " + std::to_string(room) + ")");
    const std::vector<std::uint8_t> bytes = file.BytesAt(kVer2HeaderSize, std::size_t(count) * kDirEntrySize,
                                                         "directory of " + std::to_string(count) + " entries");
    StoreEntries(archive, bytes, true);
}

} // namespace pelmora
