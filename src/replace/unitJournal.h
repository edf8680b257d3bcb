#pragma once
// Changing existing files safely, and taking the change back.
//
// WriteFiles is the one way the program changes a file that exists: byte
// ranges written in place (the file may grow or shrink), or a whole new
// file written beside the old one and renamed over it. With a journal
// path it first writes an undo journal, flushed to the disk before the
// first byte of any file changes, from which UndoJournal gives every file
// back byte for byte, lengths included, also after a write that a crash or
// a kill stopped half-way.
//
// The journal is authenticated with the user's own key (unitJournalKey),
// written and read as a stream (memory does not grow with its size), and
// records for each file the state the write leaves: which file it is
// (device and inode), its size and a hash of its whole content. Undo
// refuses, changing nothing, unless each file is exactly as the write left
// it, or, for a write that was stopped, holds in each piece of each range
// either the old or the new bytes and elsewhere what it held before. It
// writes only into the files named in the journal: never through a
// symbolic link, never into anything but a regular file.
//
// For the rewrite commands: take TWriteLock on every file before reading
// what the plan is made from, describe each file's change as a TFileWrite
// (one call for all files, e.g. an .img and its .dir), and call WriteFiles
// once with the same lock.

#include "replace/unitLevels.h"
#include "replace/unitWriteLock.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// Where a whole new file's bytes go (TFileWrite::WholeContent), in order.
class TNewFile {
public:
    virtual void Write(const void* bytes, std::size_t size) = 0;

protected:
    ~TNewFile() = default;
};

// NewSize meaning "the size the file has now, or the end of the last range
// when one reaches past it".
constexpr std::int64_t kKeepSize = -1;

// The change of one existing regular file.
struct TFileWrite {
    std::string Path;
    // In place: byte ranges written over the file as it is. Any order; two
    // ranges that overlap are refused. A range may reach past the file's
    // end: the file grows.
    std::vector<TWriteRange> Ranges;
    // The file's size afterwards: kKeepSize, or a size at or past the end
    // of every range. A smaller size than now cuts the tail off; a larger
    // one than the ranges reach fills the gap with zeros.
    std::int64_t NewSize = kKeepSize;
    // Whole: when set, this function writes the file's new content, which
    // goes to a new file beside it ("." NAME ".pelmora-new", its mode
    // copied), is flushed, and is renamed over it. Ranges and NewSize are
    // then unused.
    std::function<void(TNewFile&)> WholeContent;
};

struct TWriteOptions {
    std::string JournalPath;  // write an undo journal there first; empty for none
    // For tests: called at each point where a crash would leave the files
    // and the journal as they are then: while the journal is written
    // ("journal-part": once it is made, then after each part), once it is flushed ("journal"), after a file grows
    // ("grow"), after each part of a range is written ("write"; a range is
    // written in parts of at most 64 KiB, aligned to them in the file),
    // after a file is cut ("shrink") and after a new file is renamed over
    // an old one ("rename"). Tests kill the process there.
    std::function<void(const char* step)> Step;
};

// Changes the files `files` describe; `lock` must hold each of them (a
// logic error otherwise). Every file is checked and opened for writing,
// every whole new file written and flushed, and the journal written and
// flushed, before the first byte of any existing file changes; a fault
// until then leaves every file as it was and no journal. A journal path
// that exists is refused (CheckNewJournalPath). Writes to disk are checked
// and flushed; faults throw TPelmoraError naming the file. Nothing to
// change (no range, no new size, no whole content) writes nothing, not
// even the journal.
void WriteFiles(const TWriteLock& lock, const std::vector<TFileWrite>& files, const TWriteOptions& options = {});

// Makes the new file `path` holding `content`: written and flushed beside
// it under a name of its own, then given its name, which never replaces a
// file that took the name meanwhile. With options.JournalPath, the journal
// is written and flushed first; its undo removes the file again while it
// holds exactly `content`. A `path` that names anything is refused
// (TUserError), as is a journal path that exists; faults throw
// TPelmoraError naming the file, and leave neither file nor journal.
void WriteNewFile(const std::string& path, std::span<const std::uint8_t> content, const TWriteOptions& options = {});

// Refuses (TUserError) a journal path that names anything already, saying
// what to do; commands call it before they plan, WriteFiles again.
void CheckNewJournalPath(const std::string& journalPath);

// What undo did to one file.
struct TUndoneFile {
    std::string Path;
    bool Restored = false;          // false: it held what it held before the write already
    bool Whole = false;             // a file the write had replaced whole
    bool Removed = false;           // a file the write had made, removed again
    int Ranges = 0;                 // in place: the ranges the write had written
    int RangesNotWritten = 0;       // of them, those the write had not reached (a stopped write)
    std::int64_t SizeBefore = 0;    // the size it has again
    bool SizeChanged = false;       // the write had changed its size
};

struct TUndoResult {
    std::vector<TUndoneFile> Files;

    // True when no file needed anything put back.
    bool NothingToRestore() const;
};

// Gives back what the write that made the journal at `journalPath`
// changed, under the write lock of each of its files, after checking the
// journal (whole, authenticated with this user's key) and every file
// (above). Refusals throw TUserError and change nothing: a journal cut
// short (its run was stopped before it wrote anything), made with another
// key or changed, or a file that is not as the write left it, saying what
// differs. Read and write faults throw TPelmoraError.
TUndoResult UndoJournal(const std::string& journalPath);

// One step of an undo, as PreviewUndo reads it from the journal.
struct TUndoStep {
    enum class TKind { Ranges, Whole, Remove };
    std::string Path;
    TKind Kind = TKind::Ranges;   // byte ranges put back, the whole file put back, or a file the write made removed
    std::int64_t SizeBefore = 0;  // the length the file has again
    std::int64_t SizeAfter = 0;   // the length the write left it
    struct TRange {
        std::int64_t Pos = 0, Size = 0;
    };
    std::vector<TRange> Ranges;   // Ranges: the ones the write wrote, in the order undo restores them
};

// What UndoJournal would do with the journal at `journalPath`, in its
// order, read without locking or writing anything: the journal is checked
// as UndoJournal checks it (whole, authenticated; the same refusals), the
// files are not.
std::vector<TUndoStep> PreviewUndo(const std::string& journalPath);

// A journal beside the one at `journalPath` (in its folder) made by a
// later write that started from what this one left: the one to undo first.
// Empty when there is none.
std::string LaterJournal(const std::string& journalPath);

} // namespace pelmora
