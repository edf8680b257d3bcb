#pragma once
// Where an archive's bytes go when its entries change: an entry written
// back into its own sectors or moved past every claimed sector, and its
// directory entry then pointing there; an archive compacted. Plans only
// (containers/unitWritePlan): the transaction writes them.

#include "containers/unitArchive.h"
#include "containers/unitWritePlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

// `bytes` rounded up to whole sectors.
std::int64_t RoundToSector(std::int64_t bytes);

// The directory's bytes for entry `position`: where its 8 bytes (or, for
// VER2, 6) of sector offset and size lie, and in which file.
struct TDirField {
    std::string Path;
    std::int64_t Offset = 0;
    bool Ver2 = false;
};

TDirField DirFieldOf(const TArchive& archive, int position);

// The bytes of `field` giving an entry `sectors` sectors from `sector`.
// Throws TUserError naming the entry for a VER2 size past 65535 sectors.
std::vector<std::uint8_t> DirFieldBytes(const TDirField& field, std::int64_t sector, std::int64_t sectors,
                                        const std::string& entryName);

// A dictionary entry's new bytes, for PlanArchiveWrites.
struct TEntryWrite {
    int Position = -1;
    std::vector<std::uint8_t> Dictionary;
    // Instead of Dictionary, when it is empty: the bytes as they lie staged.
    TStagedBytes Staged{};

    std::int64_t Size() const { return Dictionary.empty() ? Staged.Size : std::int64_t(Dictionary.size()); }
};

// The writes that put each entry's new dictionary into the archive
// (`archive`, the .img of `imgSize` bytes): in place when it
// fits its sectors, else past every sector the directory or an entry
// claims (ClaimedEnd), its directory entry a pointer written after it.
// `notes` gets a line for each moved entry. Throws TUserError for a VER2
// entry that would need more sectors than its 16-bit size holds.
std::vector<TFileWrite> PlanArchiveWrites(const TArchive& archive, std::int64_t imgSize,
                                          std::vector<TEntryWrite> entries, std::vector<std::string>& notes);

// What compacting an archive does.
struct TCompactPlan {
    std::vector<TFileWrite> Writes;   // the .img whole, and the .dir for version 1; none: nothing to compact
    std::int64_t SizeBefore = 0, SizeAfter = 0;
    std::vector<std::string> Notes;   // entries that lay past the end of the .img
};

// The archive `imgPath` rewritten without holes: each entry, in directory
// order, takes its sectors one after another (a VER2 archive's from the
// first sector after its directory), its bytes copied; entries that share
// sectors share them still, copied once, so the archive never grows. An
// archive whose entries all lie so already plans no write. Entries that
// claim bytes past the end of the .img (a damaged archive) are refused
// (TUserError naming them) unless `dropDamaged`: then they are cut to what
// the .img holds. An entry starting inside a VER2 directory is refused.
// Throws TPelmoraError when the archive cannot be read.
TCompactPlan PlanCompact(const std::string& imgPath, bool dropDamaged = false);

} // namespace pelmora
