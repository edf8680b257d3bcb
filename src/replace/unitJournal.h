#pragma once
// Changing existing files as one transaction, and taking a change back.
//
// WriteFiles is the one way the program changes files that exist: byte
// ranges written in place (the file may grow or shrink), or a whole new
// file written beside the old one and renamed over it, for one file or
// several (an .img and its .dir) at once. Every write runs as a
// transaction, modelled on a rollback journal:
//
//   plan     the caller reads the files under TWriteLock and describes the
//            change as TFileWrites (containers/unitWritePlan), with the
//            bytes it was planned from (TFileWrite::Expected); the new
//            bytes are in memory or staged in a file beside them
//            (replace/unitStaging), and are read a piece at a time
//   check    under the lock: every file is a regular file its owner may
//            write, still holds what the plan was made from, and the bytes
//            the write appends, its new files and its journal fit on their
//            file systems; a refusal changes nothing and leaves nothing
//   journal  whole new contents are written beside their files and
//            flushed; each old file to be replaced is kept under a second
//            name (a hard link: no byte copied); the rollback journal,
//            holding the old bytes of every in-place range, is written and
//            flushed
//   write    ranges of data, then the renames of whole new files, then the
//            ranges that point to data (TWriteRange::Pointer), each group
//            flushed before the next: no moment shows a pointer to bytes
//            not yet written
//   commit   the rollback journal is removed (or, with an undo journal
//            asked for, renamed to its name): that single step makes the
//            write final
//
// Invariants: (1) before the commit, the rollback journal is on the disk
// and takes every file back to what it held before, whatever point a
// crash, a kill or a fault stopped the write at; (2) a write that throws
// after its first byte rolls itself back before it returns, and says so;
// (3) a write that was killed is rolled back by the next Pelmora that
// opens any of its files (RecoverUnfinishedWrite, RollBackUnfinishedWrite),
// under the write lock; (4) no leftover (a new file, a kept old one)
// outlives the next open.
//
// Where the rollback journal lives: beside the first file the write
// changes, named "." NAME ".pelmora-journal". In the file's own folder it
// is found by any later process from the file's name alone (a reader, the
// window, another command; no session has to remember it), it is on the
// file's own file system (so the old file can be kept there by a hard link
// and the space check counts one file system), and it disappears with the
// commit. A folder the user may not write into is refused before anything
// is written: a whole-file rewrite could not work there either.
//
// The undo journal (TWriteOptions::JournalPath) is the rollback journal
// kept after the commit, with the whole-file hashes that let undo check
// each file is exactly as the write left it; a file rewritten whole is
// kept as the old file itself, beside the journal when it is on the same
// file system (a hard link), else as a copy. UndoJournal gives every file
// back byte for byte, also after a write that was stopped half-way, and is
// itself a transaction: its journal, a link to the undo journal, finishes
// an undo that was stopped.
//
// Journals are authenticated with the user's own key (unitJournalKey) and
// written and read as streams (memory does not grow with their size).
// Undo refuses, changing nothing, unless each file is exactly as the write
// left it, or, for a write that was stopped, holds in each piece of each
// range either the old or the new bytes and elsewhere what it held before.
// It writes only into the files named in the journal: never through a
// symbolic link or a symbolically linked folder, never into anything but a
// regular file, for an in-place change only into the very file (device
// and inode) the write changed, for a whole one only into a file of one
// name (link count one).

#include "containers/unitWritePlan.h"
#include "replace/unitWriteLock.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

struct TWriteOptions {
    std::string JournalPath;  // keep an undo journal there afterwards; empty for none
    // For tests: called at each point where a crash would leave the files
    // and the journal as they are then: while the journal is written
    // ("journal-part": once it is made, then after each part), once it is
    // flushed ("journal"), after a file grows ("grow"), after each part of
    // a range is written ("write"; a range is written in parts of at most
    // 64 KiB, aligned to them in the file), after a file is cut ("shrink"),
    // after an old file is kept ("keep"), after a new file is renamed over
    // an old one ("rename"), after each group of writes is flushed
    // ("sync") and after the commit ("commit"). Tests kill the process
    // there, or throw to stand for a fault of the disk.
    std::function<void(const char* step)> Step;
    // For tests: the bytes free on the file system holding `folder`, in
    // place of asking the system (statvfs).
    std::function<std::int64_t(const std::string& folder)> FreeSpace;
};

// For tests that stop whole commands: a Step for every write, undo and
// rollback of the process whose own options give none. Empty: none.
void SetWriteStepForTests(std::function<void(const char* step)> step);

// Changes the files `files` describe as one transaction (above); `lock`
// must hold each of them (a logic error otherwise). Refusals before the
// first byte throw TUserError and leave every file as it was and no
// journal: a file its owner may not write (mode or access), a file that
// no longer holds what the plan expected (kChangedSinceRead), too little
// free space (with the figures), an unfinished write of another run not
// yet rolled back, a journal path that exists (CheckNewJournalPath). A
// fault after the first byte rolls the write back and throws TPelmoraError
// saying "nothing was changed", or, when the rollback failed too, what to
// run. Nothing to change (no range, no new size, no whole content) writes
// nothing, not even a journal.
void WriteFiles(const TWriteLock& lock, const std::vector<TFileWrite>& files, const TWriteOptions& options = {});

// Where the rollback journal of a write that changes `path` (resolved)
// first lives: "." NAME ".pelmora-journal" in its folder.
std::string RollbackJournalPath(const std::string& path);

// What the names of files staged beside `path` for a write into it begin
// with (a random suffix follows): a stand-alone new file before it takes
// its name, a staging file (replace/unitStaging) where no nameless one can
// be made. RecoverUnfinishedWrite removes those no running writer holds.
std::string StagedNamePrefix(const std::string& path);

// Before `path` (a dictionary or an archive) is read, by a reader or a
// writer (before it takes its own lock): when a write into it was stopped
// (its rollback journal or a leftover is there), takes the write lock on
// its files, waiting a little for a writer that is still running, rolls
// the write back and removes the leftovers (new files, kept old ones, a
// stand-alone new file's staged copy). Costs a few lookups when there is
// nothing to do. Returns the lines to show, once ("... was rolled back");
// throws TUserError when a running writer still holds the file after the
// wait ("another Pelmora is writing ..."), so that a half-written file is
// never shown, or when the rollback cannot be done, saying what to run;
// TPelmoraError for read and write faults.
std::vector<std::string> RecoverUnfinishedWrite(const std::string& path);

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
// For tests: called after the undo's own rollback journal is made
// ("journal") and after each file is put back ("restore").
struct TUndoOptions {
    std::function<void(const char* step)> Step;
};
TUndoResult UndoJournal(const std::string& journalPath, const TUndoOptions& options = {});

// The write lock on the document `path` (TWriteLock::DocumentFiles), taken
// once RecoverUnfinishedWrite has rolled back a stopped write; its lines
// go to `notes`. What every writer into a document starts with.
TWriteLock LockForWriting(const std::string& path, std::vector<std::string>& notes);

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
