#pragma once
// The archive directory: a .dir file of 32-byte entries describing the
// 2048-byte sectors of an .img file.
//
//   0  4  start of the entry in the .img, in sectors (unsigned)
//   4  4  size of the entry in sectors (unsigned, not used)
//   8 24  entry name, NUL-padded
//
// A VER2 archive carries its directory inside the .img and has no .dir:
//
//   0  4  "VER2"                    per entry, 32 bytes:
//   4  4  entry count (unsigned)      0  4  start, in sectors (unsigned)
//   8     the entries                 4  2  size in sectors (not used)
//                                     6  2  second size, 0 when unused
//                                     8 24  entry name, NUL-padded

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

constexpr std::int64_t kSectorSize = 2048;
constexpr int kDirEntrySize = 32;
constexpr int kVer2HeaderSize = 8;

struct TDirEntry {
    std::uint32_t SectorOffset = 0;
    std::uint32_t SectorCount = 0;
    std::array<char, 32> EntryName{}; // 24 bytes from the file, then zeros

    // The characters of EntryName up to the first NUL.
    std::string Name() const;
};

struct TArchive {
    std::int32_t Count = 0;
    std::vector<TDirEntry> Entries;
    std::string ImgFileName;
    std::string DirFileName; // the file holding the directory: the .dir, or the .img for VER2
};

// Where the directory inside a VER2 archive's .img ends (0 for a .dir).
std::int64_t DirectoryEnd(const TArchive& archive);

// The end of the furthest sector the directory or any entry claims, which
// may lie past the end of a cut .img: where bytes can be added.
std::int64_t ClaimedEnd(const TArchive& archive);

// Why nothing may be written into entry `index` of `archive`, or "" when
// it may: it starts inside a VER2 archive's own directory (a damaged
// archive); another entry's sectors overlap its own, or the bytes up to
// `dataEnd` (where the entry's data ends, as its dictionary says; 0 when not
// known). A write into it would change the other entry too. An entry's
// sectors run from its start for its size, at least one sector. Names
// both entries.
std::string SharedEntryBytes(const TArchive& archive, int index, std::int64_t dataEnd);

// Reads archive.DirFileName into Count and Entries (file size div 32
// entries; trailing bytes ignored). Throws TPelmoraError on a read fault.
void ReadDirFile(TArchive& archive);

// True when the file at `imgPath` exists and starts with "VER2".
bool HasVer2Directory(const std::string& imgPath);

// Reads the directory inside the VER2 archive archive.ImgFileName into
// Count and Entries. Throws TPelmoraError when the entry count is more than
// the file can hold (checked before anything is allocated) or on a read
// fault.
void ReadVer2Directory(TArchive& archive);

} // namespace pelmora
