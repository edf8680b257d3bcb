#pragma once
// The archive directory: a .dir file of 32-byte entries describing the
// 2048-byte sectors of an .img file.
//
//   0  4  start of the entry in the .img, in sectors (unsigned)
//   4  4  size of the entry in sectors (unsigned, not used)
//   8 24  entry name, NUL-padded

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

constexpr std::int64_t kSectorSize = 2048;
constexpr int kDirEntrySize = 32;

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
    std::string DirFileName;
};

// Reads archive.DirFileName into Count and Entries (file size div 32
// entries; trailing bytes ignored). Throws TPelmoraError on a read fault.
void ReadDirFile(TArchive& archive);

} // namespace pelmora
