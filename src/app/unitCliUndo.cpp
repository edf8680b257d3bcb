// pelmora-cli undo: a write given back from its journal, or a look into
// the journal first.

#include "app/unitCliCommon.h"
#include "containers/unitError.h"
#include "replace/unitJournal.h"

#include <ostream>

namespace pelmora {
namespace {

// What `undo --dry-run` prints: each file in the order undo takes them, and
// for one written in place each byte range in its order.
void PrintUndoPreview(const std::vector<TUndoStep>& steps, std::ostream& out)
{
    for (const TUndoStep& step : steps) {
        const std::string path = PrintableText(step.Path);
        switch (step.Kind) {
        case TUndoStep::TKind::Remove: out << "would remove " << path << ", which the write made\n"; break;
        case TUndoStep::TKind::Whole:
            // Prints the length the file gets back first, then, after "from", the length it has
            // now.
            out << "would restore " << path << " whole (" << step.SizeBefore << " bytes, from " << step.SizeAfter
                << ")\n";
            break;
        case TUndoStep::TKind::Ranges:
            out << "would restore " << step.Ranges.size() << " byte ranges of " << path;
            // The length is named only when it differs before and after the write.
            if (step.SizeBefore != step.SizeAfter) out << " and its length of " << step.SizeBefore << " bytes";
            out << ", in this order:\n";
            // A range's last byte is Pos + Size - 1: 4 bytes at offset 100 print as bytes 100 to
            // 103.
            for (const TUndoStep::TRange& range : step.Ranges)
                out << "  bytes " << range.Pos << " to " << range.Pos + range.Size - 1 << " (" << range.Size
                    << " bytes)\n";
            break;
        }
    }
    out << "(dry run: nothing written)\n";
}

// The same steps as the text preview, one object each, with the ranges array written for every
// kind of step.
void PrintUndoPreviewJson(const std::string& journal, const std::vector<TUndoStep>& steps, std::ostream& out)
{
    out << "{\"journal\": " << JsonPath(journal) << ", \"dry_run\": true, \"files\": ";
    PrintJsonArray(out, steps.size(), [&](std::size_t i) {
        const TUndoStep& step = steps[i];
        // Any step that is neither Remove nor Whole is reported as "restore ranges".
        const char* action = step.Kind == TUndoStep::TKind::Remove  ? "remove"
                             : step.Kind == TUndoStep::TKind::Whole ? "restore whole"
                                                                    : "restore ranges";
        out << "{\"path\": " << JsonPath(step.Path) << ", \"action\": \"" << action
            << "\", \"size_before\": " << step.SizeBefore << ", \"size_after\": " << step.SizeAfter
            << ", \"ranges\": ";
        PrintJsonArray(out, step.Ranges.size(), [&](std::size_t r) {
            out << "{\"offset\": " << step.Ranges[r].Pos << ", \"size\": " << step.Ranges[r].Size << "}";
        });
        out << "}";
    });
    out << "}\n";
}

// Checked in this order: a file that was not Restored reports nothing to restore whatever its
// other flags say, and Removed outranks Whole.
const char* UndoneAction(const TUndoneFile& file)
{
    if (!file.Restored) return "nothing to restore";
    if (file.Removed) return "removed";
    return file.Whole ? "restored whole" : "restored ranges";
}

// Unlike the preview, each file carries counts of ranges rather than their list, and "size" is
// SizeBefore.
void PrintUndoneJson(const std::string& journal, const TUndoResult& result, std::ostream& out)
{
    out << "{\"journal\": " << JsonPath(journal) << ", \"dry_run\": false, \"files\": ";
    PrintJsonArray(out, result.Files.size(), [&](std::size_t i) {
        const TUndoneFile& file = result.Files[i];
        out << "{\"path\": " << JsonPath(file.Path) << ", \"action\": \"" << UndoneAction(file)
            << "\", \"ranges\": " << file.Ranges << ", \"ranges_not_written\": " << file.RangesNotWritten
            << ", \"size\": " << file.SizeBefore << "}";
    });
    out << "}\n";
}

void PrintUndone(const TUndoResult& result, std::ostream& out)
{
    for (const TUndoneFile& file : result.Files) {
        const std::string path = PrintableText(file.Path);
        // A file left as it was is told apart, so that undoing the same journal twice reads as
        // nothing to do rather than as an error.
        if (!file.Restored) {
            out << "nothing to restore in " << path
                << ": it holds what it held before the write already (undone before, or never written)\n";
            continue;
        }
        if (file.Removed) {
            out << "removed " << path << ", which the write had made\n";
            continue;
        }
        if (file.Whole) {
            out << "restored " << path << " as it was (" << file.SizeBefore << " bytes)\n";
            continue;
        }
        out << "restored " << file.Ranges << " byte ranges of " << path;
        // Only a file restored by ranges reports the ranges that had not been written yet.
        if (file.RangesNotWritten > 0) out << " (" << file.RangesNotWritten << " had not been written yet)";
        // The length is mentioned only when the file's size changed.
        if (file.SizeChanged) out << "; its length is " << file.SizeBefore << " bytes again";
        out << '\n';
    }
}

// The journal of a later change beside `journal`, when one is to be found;
// looking is no reason to fail.
std::string FindLaterJournal(const std::string& journal)
{
    // Any std::exception from LaterJournal gives an empty name, so the lookup can never replace
    // the undo's own error with its own.
    try {
        return LaterJournal(journal);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

int RunUndo(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    // The first word of the line is taken as the journal's path.
    const std::string& journal = line.Words.front();
    const bool json = line.Has("--json");
    // With --dry-run the journal is only previewed through PreviewUndo and nothing is written;
    // --json picks the printer in both branches.
    if (line.Has("--dry-run")) {
        const std::vector<TUndoStep> steps = PreviewUndo(journal);
        json ? PrintUndoPreviewJson(journal, steps, out) : PrintUndoPreview(steps, out);
        return kExitOk;
    }
    TUndoResult result;
    try {
        result = UndoJournal(journal);
    } catch (const TUserError& e) {
        err << "pelmora-cli: " << PrintableText(e.what(), true) << '\n';
        // Undone out of order: name the change to undo first.
        if (const std::string later = FindLaterJournal(journal); !later.empty())
            err << "a later change to it was made with --undo " << PrintableText(later)
                << ": undo that one first (pelmora-cli undo " << PrintableText(later) << ")\n";
        return kExitFailed;
    }
    json ? PrintUndoneJson(journal, result, out) : PrintUndone(result, out);
    return kExitOk;
}

} // namespace pelmora
