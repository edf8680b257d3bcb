#pragma once
// The undo journal of an in-place write: written and flushed to the device
// before the first byte of the target changes, it holds every byte range
// about to be written with the bytes it held before, the target's size,
// and a checksum of the new bytes. From it a write can be undone, also one
// that was interrupted half-way.
//
// Layout, little-endian: "PELMUND1"; u32 path length, the target's absolute
// path; i64 target size; u32 range count; per range: i64 position, u32
// size, one u64 checksum (64-bit FNV-1a) of the new bytes per piece of the
// range that lies in one 4096-byte page of the file, then the old bytes;
// last, a u64 checksum of everything before it, so that a journal cut short
// is never taken for a whole one.

#include "replace/unitLevels.h"
#include "replace/unitWriteLock.h"

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// Writes `ranges` into the existing file `target`, which `lock` holds, in
// place, in order (OverwriteFileRanges). With a `journalPath`, first writes the journal
// there as a new file (refusing one that exists) and flushes it to the
// device. Throws TPelmoraError naming the file at fault; when it throws
// before the first range is written, the target is unchanged.
//
// For tests, the environment variable PELMORA_TEST_STOP makes the process
// kill itself on the way: "journal" right after the journal is flushed,
// "range-N" right after range N (from 0) is written.
//
// `progress` (may be empty) is told, after each range, how many of them
// are written.
using TWriteProgress = std::function<void(std::size_t written, std::size_t total)>;
void WriteRangesJournalled(const TWriteLock& lock, const std::string& target, const std::vector<TWriteRange>& ranges,
                           const std::string& journalPath, const TWriteProgress& progress = {});

struct TUndoResult {
    std::string Target;       // the file put back
    int Ranges = 0;           // ranges in the journal
    int AlreadyOld = 0;       // of them, ranges that still held their old bytes (never written)
};

// Puts back the old bytes the journal at `journalPath` holds, under the
// write lock of its target, after
// checking that the journal is whole and that the target has the size it
// had and holds, page piece by page piece, either the new bytes the journal
// says were written or the old ones (a write that stopped half-way).
// Refuses with TUserError, changing nothing, when the target holds anything
// else; read and write faults throw TPelmoraError.
TUndoResult UndoJournal(const std::string& journalPath);

} // namespace pelmora
