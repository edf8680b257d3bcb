/*
 * Turns changes to an archive's entries into TFileWrite plans without writing anything.
 * PlanArchiveWrites puts each new dictionary back into its own sectors when it fits, otherwise
 * appends it after ClaimedEnd and adds a directory patch built by DirFieldOf and DirFieldBytes.
 * PlanCompact reads the directory through LoadDict, gives each entry a new place with
 * PlaceEntries, patches every directory field, and plans a whole new .img whose content comes from
 * a callback copying runs of old bytes, plus a rewritten .dir for a non-VER2 archive. Offsets are
 * bytes, places are sectors of kSectorSize.
 */
#include "containers/unitArchivePlan.h"

#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <algorithm>
#include <memory>

namespace pelmora {
namespace {

// Bytes copied at a time from the old .img into the new.
constexpr std::size_t kCopyPiece = std::size_t(1) << 20;

// Ranges for one path gather in a single TFileWrite. The returned reference is only good until the
// next push_back, so callers look the write up again each time instead of keeping it.
TFileWrite& WriteOf(std::vector<TFileWrite>& writes, const std::string& path)
{
    for (TFileWrite& write : writes)
        if (write.Path == path) return write;
    writes.push_back({});
    writes.back().Path = path;
    return writes.back();
}

// Copies `count` bytes at `pos` of `file` into `out`, a piece at a time.
void CopyBytes(const TFileReader& file, std::int64_t pos, std::int64_t count, TNewFile& out, const std::string& what)
{
    // One buffer reused for each read of at most kCopyPiece bytes, so memory stays bounded
    // whatever `count` is.
    std::vector<std::uint8_t> piece;
    for (std::int64_t done = 0; done < count;) {
        // E.g. 2.5 MiB to copy: pieces of 1 MiB, 1 MiB and 0.5 MiB.
        const std::size_t size = std::size_t(std::min<std::int64_t>(count - done, std::int64_t(kCopyPiece)));
        piece = file.BytesAt(pos + done, size, what);
        out.Write(piece.data(), piece.size());
        done += std::int64_t(size);
    }
}

// The range writing `entry`'s bytes at `offset`, zeros after them up to
// `size` bytes; the entry's bytes are moved into it.
TWriteRange PaddedRange(TEntryWrite& entry, std::int64_t offset, std::int64_t size)
{
    TWriteRange range;
    range.Offset = offset;
    // With no dictionary bytes the staged bytes are moved across and their Size is set to the
    // padded size.
    if (entry.Dictionary.empty()) {
        range.Staged = std::move(entry.Staged);
        range.Staged.Size = size;
    } else {
        // Zero padding up to `size`: 5000 bytes in a 6144-byte range gain 1144 zeros.
        entry.Dictionary.resize(std::size_t(size), 0);
        range.Bytes = std::move(entry.Dictionary);
    }
    return range;
}

void WriteZeros(TNewFile& out, std::int64_t count)
{
    // One static zero buffer serves every call; a count of 0 or less writes nothing.
    static const std::vector<std::uint8_t> zeros(kCopyPiece, 0);
    for (; count > 0; count -= std::int64_t(kCopyPiece))
        out.Write(zeros.data(), std::size_t(std::min<std::int64_t>(count, std::int64_t(kCopyPiece))));
}

} // namespace

// E.g. 1 gives 2048, 2048 stays 2048, 0 stays 0.
std::int64_t RoundToSector(std::int64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize; }

TDirField DirFieldOf(const TArchive& archive, int position)
{
    // VER2 fields sit after the 8-byte header: position 3 is at 96 in a .dir, at 104 in a VER2
    // .img.
    const bool ver2 = archive.DirFileName == archive.ImgFileName;
    return {archive.DirFileName, (ver2 ? kVer2HeaderSize : 0) + std::int64_t(position) * kDirEntrySize, ver2};
}

std::vector<std::uint8_t> DirFieldBytes(const TDirField& field, std::int64_t sector, std::int64_t sectors,
                                        const std::string& entryName)
{
    // Checked before the cast below, which would otherwise keep only the low 16 bits of the size.
    if (field.Ver2 && sectors > 0xFFFF)
        throw TUserError(field.Path, "entry '" + Latin1ToUtf8(entryName) + "' would need " + std::to_string(sectors) +
                                         " sectors, more than a VER2 directory entry can hold (65535)");
    // The VER2 field stops at 6 bytes, leaving the second size and the name as they are.
    std::vector<std::uint8_t> bytes(field.Ver2 ? 6 : 8);
    StoreU32(bytes.data(), std::uint32_t(sector));
    if (field.Ver2)
        StoreU16(bytes.data() + 4, std::uint16_t(sectors));
    else
        StoreU32(bytes.data() + 4, std::uint32_t(sectors));
    return bytes;
}

std::vector<TFileWrite> PlanArchiveWrites(const TArchive& archive, std::int64_t imgSize,
                                          std::vector<TEntryWrite> entries, std::vector<std::string>& notes)
{
    std::vector<TFileWrite> writes;
    // Makes the .img's write the first in the list.
    WriteOf(writes, archive.ImgFileName);
    // Past every sector the directory or an entry claims, also where a cut
    // .img does not hold them.
    std::int64_t end = std::max(RoundToSector(imgSize), ClaimedEnd(archive));
    // Entries are handled in the order given; each moved one takes the sectors starting at the
    // running `end`.
    for (TEntryWrite& entry : entries) {
        const TDirEntry& dir = archive.Entries[std::size_t(entry.Position)];
        const std::int64_t offset = std::int64_t(dir.SectorOffset) * kSectorSize;
        const std::int64_t room = std::int64_t(dir.SectorCount) * kSectorSize;
        const std::int64_t length = entry.Size();
        if (length <= room) {
            // Its own sectors, the tail zero-filled, but no further than the
            // .img reaches unless the new bytes need it.
            const std::int64_t tail = std::min(offset + room, std::max(offset + RoundToSector(length), imgSize));
            // E.g. offset 10240, room 8192, length 3000, imgSize 12000: tail = min(18432,
            // max(14336, 12000)) = 14336, so 4096 bytes are written, 3000 of them data.
            WriteOf(writes, archive.ImgFileName).Ranges.push_back(PaddedRange(entry, offset, tail - offset));
            continue;
        }
        // E.g. 5000 bytes need 3 sectors.
        const std::int64_t sectors = RoundToSector(length) / kSectorSize;
        // `end` grows with each moved entry, so the limit is checked against the running end,
        // before this entry is planned.
        if (end + sectors * kSectorSize > kMaxFilePosition)
            throw TUserError(archive.ImgFileName, "would grow past 2 GiB, which no reader can address");
        // The new sector and size go into the directory field as a range flagged Pointer, in the
        // .dir or in a VER2 .img's header.
        const TDirField field = DirFieldOf(archive, entry.Position);
        WriteOf(writes, field.Path)
            .Ranges.push_back({field.Offset, DirFieldBytes(field, end / kSectorSize, sectors, dir.Name()), /*Pointer=*/true});
        notes.push_back("entry '" + Latin1ToUtf8(dir.Name()) + "' no longer fits its " + std::to_string(dir.SectorCount) +
                        " sectors: written at the end of the archive, sector " + std::to_string(end / kSectorSize) +
                        " (compact gives the old sectors back)");
        // The data goes at the old `end`, padded with zeros to whole sectors.
        WriteOf(writes, archive.ImgFileName).Ranges.push_back(PaddedRange(entry, end, sectors * kSectorSize));
        end += sectors * kSectorSize;
        // NewSize follows the last moved entry, so the .img is planned to reach past every one of
        // them.
        WriteOf(writes, archive.ImgFileName).NewSize = end;
    }
    return writes;
}

namespace {

// Where an entry's bytes are in the old .img, and where they go.
struct TCompactEntry {
    std::int64_t From = 0, Bytes = 0;  // what the .img holds of it
    std::int64_t Sector = 0, Sectors = 0;  // its new place
};

// A run of the old .img that one or more entries claim, copied once.
struct TCompactBlock {
    // The old half-open byte range; From is a sector start and To is rounded up to whole sectors.
    std::int64_t From = 0, To = 0;
    // The run's first sector in the compacted archive.
    std::int64_t Sector = 0;
};

// The entries' new places: each run of old bytes that entries share is
// copied once, the runs in the order their first entries have in the
// directory, one after another from `firstSector`; an entry with no bytes
// takes no sector. Returns the first sector after them, and the runs.
std::int64_t PlaceEntries(std::vector<TCompactEntry>& entries, std::int64_t firstSector,
                          std::vector<TCompactBlock>& blocks)
{
    // Entries with no bytes join no run.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Bytes > 0) order.push_back(i);
    // Sorted by old start, ties by directory index, so overlapping entries fall next to each other
    // and merge in one sweep.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].From != entries[b].From ? entries[a].From < entries[b].From : a < b;
    });
    std::vector<std::size_t> blockOf(entries.size());
    std::vector<std::size_t> firstEntry;  // per block
    for (const std::size_t i : order) {
        const std::int64_t end = entries[i].From + RoundToSector(entries[i].Bytes);
        // E.g. A at [0, 4096) and B at [2048, 8192) merge into [0, 8192); C starting at 8192 opens
        // a new run.
        if (blocks.empty() || entries[i].From >= blocks.back().To) {
            blocks.push_back({entries[i].From, end, 0});
            firstEntry.push_back(i);
        } else {
            blocks.back().To = std::max(blocks.back().To, end);
            // A run is ordered by the lowest directory index among its entries.
            firstEntry.back() = std::min(firstEntry.back(), i);
        }
        blockOf[i] = blocks.size() - 1;
    }
    std::vector<std::size_t> byDirectory(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) byDirectory[b] = b;
    // Runs are laid out in the order of their first entries, so the compacted archive follows
    // directory order; no two runs share a first entry.
    std::sort(byDirectory.begin(), byDirectory.end(),
              [&](std::size_t a, std::size_t b) { return firstEntry[a] < firstEntry[b]; });
    std::int64_t sector = firstSector;
    for (const std::size_t b : byDirectory) {
        blocks[b].Sector = sector;
        // From and To are both sector-aligned, so the run's length is a whole number of sectors.
        sector += (blocks[b].To - blocks[b].From) / kSectorSize;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TCompactEntry& entry = entries[i];
        entry.Sectors = RoundToSector(entry.Bytes) / kSectorSize;
        // An entry keeps its offset within its run: a run moved to sector 1 from old byte 20480
        // puts an entry at old byte 24576 at sector 3. A zero-byte entry gets the first free
        // sector with 0 sectors.
        entry.Sector = entry.Bytes > 0 ? blocks[blockOf[i]].Sector + (entry.From - blocks[blockOf[i]].From) / kSectorSize
                                       : sector;
    }
    // Runs re-sorted by new sector, so the writer copies them in the new file's order.
    std::sort(blocks.begin(), blocks.end(), [](const TCompactBlock& a, const TCompactBlock& b) { return a.Sector < b.Sector; });
    return sector;
}

} // namespace

TCompactPlan PlanCompact(const std::string& imgPath, bool dropDamaged)
{
    TDocument doc;
    LoadDict(doc, imgPath, false);
    const TArchive archive = doc.Archive;
    const bool ver2 = archive.DirFileName == archive.ImgFileName;
    const TFileReader img(imgPath);
    TCompactPlan plan;
    // The .img's real length, compared with SizeAfter below.
    plan.SizeBefore = img.Size();

    // The directory as stored, each entry's place patched below.
    const std::int64_t dirBytes = (ver2 ? kVer2HeaderSize : 0) + std::int64_t(archive.Entries.size()) * kDirEntrySize;
    // A VER2 directory is read from offset 0 of the .img, header included, so `directory` matches
    // the new file's first bytes.
    std::vector<std::uint8_t> directory = ver2 ? img.BytesAt(0, std::size_t(dirBytes), "the directory")
                                               : TFileReader(archive.DirFileName)
                                                     .BytesAt(0, std::size_t(dirBytes), "the directory");
    // VER2 entries start after the header's sectors: 328 bytes of directory give sector 1; a .dir
    // archive starts at sector 0.
    const std::int64_t firstSector = ver2 ? RoundToSector(dirBytes) / kSectorSize : 0;
    std::vector<TCompactEntry> entries;
    std::vector<std::string> damaged;
    for (std::size_t i = 0; i < archive.Entries.size(); ++i) {
        const TDirEntry& entry = archive.Entries[i];
        const std::string label = "entry " + std::to_string(i) + " '" + Latin1ToUtf8(entry.Name()) + "'";
        const std::int64_t from = std::int64_t(entry.SectorOffset) * kSectorSize;
        const std::int64_t claimed = std::int64_t(entry.SectorCount) * kSectorSize;
        // A zero-size entry is not refused here even when its start lies inside the directory.
        if (claimed > 0 && from < DirectoryEnd(archive))
            throw TUserError(imgPath, label + " starts inside the archive's own directory: the archive is damaged; "
                                              "nothing was written");
        // What the .img holds of the entry: an img of 10000 bytes, entry at 8192 claiming 4096
        // gives 1808; an entry past the end gives 0.
        const std::int64_t bytes = std::clamp<std::int64_t>(img.Size() - from, 0, claimed);
        if (bytes < claimed) {
            damaged.push_back(label);
            plan.Notes.push_back(label + " claims " + std::to_string(entry.SectorCount) + " sectors, of which " +
                                 std::to_string(claimed - bytes) + " bytes lay past the end of the archive: dropped");
        }
        entries.push_back({from, bytes});
    }
    // Every damaged entry is found before refusing, so the error names them all.
    if (!damaged.empty() && !dropDamaged) {
        std::string list;
        for (const std::string& label : damaged) list += (list.empty() ? "" : ", ") + label;
        throw TUserError(imgPath, "is damaged: " + list + " run past the end of the archive. Compacting would cut "
                                  "them to what the file holds; to do that, give --drop-damaged. Nothing was written");
    }
    std::vector<TCompactBlock> blocks;
    plan.SizeAfter = PlaceEntries(entries, firstSector, blocks) * kSectorSize;
    if (plan.SizeAfter > kMaxFilePosition) throw TUserError(imgPath, "would need 2 GiB or more");

    // A change of size alone already means the .img is rewritten.
    bool moves = plan.SizeAfter != plan.SizeBefore;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TDirField field = DirFieldOf(archive, int(i));
        const std::vector<std::uint8_t> patched =
            DirFieldBytes(field, entries[i].Sector, entries[i].Sectors, archive.Entries[i].Name());
        // Every field is patched, and any one that differs from the stored bytes marks a move even
        // when the size stays the same.
        moves = moves || !std::equal(patched.begin(), patched.end(), directory.begin() + field.Offset);
        std::copy(patched.begin(), patched.end(), directory.begin() + field.Offset);
    }
    if (!moves) return plan;  // every entry in its place already, no hole and no tail

    TFileWrite imgWrite;
    imgWrite.Path = imgPath;
    imgWrite.WholeSize = plan.SizeAfter;
    // The write is tied to the directory bytes read here, over its first dirBytes bytes.
    imgWrite.Expected = {ExpectContent(archive.DirFileName, 0, dirBytes)};
    // Shared so the callback's copies share one buffer; a .dir archive's .img has no header.
    auto header = std::make_shared<std::vector<std::uint8_t>>(ver2 ? directory : std::vector<std::uint8_t>{});
    // The source .img is opened again when the callback runs; the runs are captured by value.
    imgWrite.WholeContent = [imgPath, header, blocks, firstSector](TNewFile& out) {
        const TFileReader source(imgPath);
        out.Write(header->data(), header->size());
        // Pads the header to the first entry's sector: 328 header bytes get 1720 zeros; 0 for a
        // .dir archive.
        WriteZeros(out, firstSector * kSectorSize - std::int64_t(header->size()));
        for (const TCompactBlock& block : blocks) {
            // A run can reach past the old file's end (its last partial sector, or a dropped
            // damaged entry); the missing bytes become zeros so every run keeps the sectors
            // PlaceEntries gave it.
            const std::int64_t bytes = std::clamp<std::int64_t>(source.Size() - block.From, 0, block.To - block.From);
            CopyBytes(source, block.From, bytes, out, "an entry");
            WriteZeros(out, block.To - block.From - bytes);
        }
    };
    plan.Writes.push_back(std::move(imgWrite));
    // A VER2 directory travels in the .img's header; a .dir archive gets its patched .dir written
    // from offset 0.
    if (!ver2) {
        TFileWrite dirWrite;
        dirWrite.Path = archive.DirFileName;
        dirWrite.Ranges.push_back({0, std::move(directory), /*Pointer=*/true});
        plan.Writes.push_back(std::move(dirWrite));
    }
    return plan;
}

} // namespace pelmora
