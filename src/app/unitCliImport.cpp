// pelmora-cli import.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "app/unitCliFormats.h"
#include "app/unitCliProgress.h"
#include "containers/unitError.h"
#include "export/unitExport.h"
#include "replace/unitImport.h"
#include "replace/unitReplace.h"
#include "replace/unitJournal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

namespace pelmora {
namespace {

// What import takes.
struct TImportArgs : TDictArgs, TWriteArgs {
    std::string From;     // --from DIR
    bool Resize = false;  // --resize
};

const char* OutcomeName(TImportOutcome outcome)
{
    switch (outcome) {
    case TImportOutcome::Replaced: return "replaced";
    case TImportOutcome::Unchanged: return "unchanged";
    case TImportOutcome::Refused: break;
    }
    return "refused";
}

// "38.21", or "inf" for a result identical to the picture.
std::string Decibels(double psnr)
{
    if (std::isinf(psnr)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr);
    return text;
}

std::string JsonDecibels(double psnr) { return std::isinf(psnr) ? "null" : Decibels(psnr); }


// How the command line names a format: its --format name, else its label.
std::string FormatWord(TTexFormat format)
{
    for (const TCliFormat& named : CliFormats())
        if (named.Format == format) return named.Name;
    const TFormatRow* row = FindFormatRow(format);
    return row ? row->Label : "unsupported";
}

std::string SizeWord(const TTextureShape& shape)
{
    return std::to_string(shape.Width) + "x" + std::to_string(shape.Height);
}

// What a rewrite changes of a texture: "format dxt5 → dxt1", "new size
// 128x128 → 256x256", "levels 5 → 8"; levels of the same number are
// rebuilt all the same.
std::string Changes(const TTextureShape& before, const TTextureShape& after)
{
    std::vector<std::string> changes;
    if (before.Format != after.Format)
        changes.push_back("format " + FormatWord(before.Format) + " \u2192 " + FormatWord(after.Format));
    if (SizeWord(before) != SizeWord(after)) changes.push_back("new size " + SizeWord(before) + " \u2192 " + SizeWord(after));
    if (before.Levels != after.Levels)
        changes.push_back("levels " + std::to_string(before.Levels) + " \u2192 " + std::to_string(after.Levels));
    else if (after.Levels > 1)
        changes.push_back("levels rebuilt");
    std::string text;
    for (const std::string& change : changes) text += (text.empty() ? "" : ", ") + change;
    return text;
}

std::string Detail(const TImportItem& item)
{
    if (item.Outcome == TImportOutcome::Refused) return PrintableText(item.Reason);
    std::string text = item.Outcome == TImportOutcome::Unchanged
                           ? std::string("the texture shows this picture already")
                           : "PSNR colour " + Decibels(item.ColourPsnr) + " dB, alpha " + Decibels(item.AlphaPsnr) + " dB";
    if (item.Outcome == TImportOutcome::Replaced && item.Rewritten)
        text += "; rewritten: " + Changes(item.Before, item.After);
    else if (item.Outcome == TImportOutcome::Replaced && item.Levels.Rebuilt + item.Levels.Left > 0)
        text += "; smaller levels: " + std::to_string(item.Levels.Rebuilt) + " rebuilt, " +
                std::to_string(item.Levels.Left) + " left as they were";
    if (item.AlphaIgnored) text += std::string("; ") + kAlphaIgnored;
    return text;
}

} // namespace

void PrintImportItem(const TImportItem& item, std::ostream& out)
{
    out << OutcomeName(item.Outcome) << '\t' << PrintableName(item.Entry) << '\t' << item.Index << '\t'
        << PrintableName(item.Name) << '\t' << PrintableText(item.Picture) << '\t' << Detail(item) << '\n';
}

namespace {

// One line per texture with a picture, then one per file or folder not
// used, its path and reason in the picture and detail columns.
void PrintPlain(const TImportPlan& plan, std::ostream& out)
{
    for (const TImportItem& item : plan.Items) PrintImportItem(item, out);
    for (const TUnusedFile& unused : plan.Unused)
        out << "not used\t\t\t\t" << PrintableText(unused.Path) << '\t' << PrintableText(unused.Reason) << '\n';
}

void PrintJson(const TImportPlan& plan, const TImportWrites& writes, bool dryRun, std::ostream& out)
{
    out << "{\"file\": " << JsonPath(plan.Target) << ", \"dry_run\": " << (dryRun ? "true" : "false")
        << ", \"without_picture\": " << plan.WithoutPicture << ", \"moved\": [";
    for (std::size_t i = 0; i < writes.Notes.size(); ++i) out << (i ? ", " : "") << JsonPath(writes.Notes[i]);
    out << "], \"growth\": " << writes.Growth << ", \"faults\": [";
    for (std::size_t i = 0; i < plan.Faults.size(); ++i) out << (i ? ", " : "") << JsonPath(plan.Faults[i]);
    out << "], \"textures\": [";
    for (std::size_t i = 0; i < plan.Items.size(); ++i) {
        const TImportItem& item = plan.Items[i];
        out << (i ? "," : "") << "\n  {\"entry\": " << JsonString(item.Entry) << ", \"index\": " << item.Index
            << ", \"name\": " << JsonString(item.Name) << ", \"picture\": " << JsonPath(item.Picture)
            << ", \"alpha_picture\": " << JsonPath(item.AlphaPicture) << ", \"result\": \""
            << OutcomeName(item.Outcome) << "\", \"reason\": " << JsonPath(item.Reason)
            << ", \"psnr_colour\": " << JsonDecibels(item.ColourPsnr)
            << ", \"psnr_alpha\": " << JsonDecibels(item.AlphaPsnr) << ", \"levels_rebuilt\": " << item.Levels.Rebuilt
            << ", \"levels_left\": " << item.Levels.Left
            << ", \"alpha_ignored\": " << (item.AlphaIgnored ? "true" : "false")
            << ", \"rewritten\": " << (item.Rewritten ? "true" : "false") << ", \"width\": " << item.After.Width
            << ", \"height\": " << item.After.Height << ", \"format\": " << JsonPath(FormatWord(item.After.Format))
            << ", \"levels\": " << item.After.Levels << "}";
    }
    out << (plan.Items.empty() ? "], \"not_used\": [" : "\n], \"not_used\": [");
    for (std::size_t i = 0; i < plan.Unused.size(); ++i)
        out << (i ? "," : "") << "\n  {\"path\": " << JsonPath(plan.Unused[i].Path)
            << ", \"reason\": " << JsonPath(plan.Unused[i].Reason) << "}";
    out << (plan.Unused.empty() ? "]}\n" : "\n]}\n");
}

// With --entry nothing in DIR was a picture of the entry, but DIR holds the
// folder a whole export gave it: most likely DIR is the archive's export.
void HintEntryFolder(const TDocument& doc, int item, const std::string& from, std::ostream& err)
{
    const std::string entry = doc.Archive.Entries[std::size_t(doc.DictItems[std::size_t(item)].EntryIndex)].Name();
    const std::string folder = (std::filesystem::path(from) / Latin1ToUtf8(EntryFolderName(entry))).string();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return;
    err << "pelmora-cli: " << PrintableText(from) << " holds no picture of entry '" << PrintableName(entry)
        << "', but its folder " << PrintableText(folder) << " does: with --entry, pictures are read from --from "
        << "itself (--from " << PrintableText(folder) << ")\n";
}

int ImportOne(const TImportArgs& args, std::ostream& out, std::ostream& printed)
{
    TProgressLine progress(printed, ShowsProgress(args), args.Terminal.Clock);
    std::ostream& err = progress.Err();
    // A dry run only reads; a real one holds the lock from before the plan
    // is made until the last byte is written.
    std::optional<TWriteLock> lock;
    if (!args.Undo.empty()) CheckNewJournalPath(args.Undo);
    if (!args.DryRun) lock.emplace(TWriteLock::DocumentFiles(args.Path));
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    // Nothing is written into a file that could not be read to its end.
    if (!notes.Fault.empty()) return FinishWithNotes(notes, err);
    const int item = args.HasEntry ? FindDictItem(doc, args.Entry) : -1;
    TImportRewrite rewrite;
    rewrite.Resize = args.Resize;
    rewrite.Format = WantedFormat(args);
    rewrite.Dither = args.Dither;
    // Reading and compressing the pictures, texture by texture, is most of the time.
    if (progress.Shown())
        progress.Begin("import", doc.Dict.IsArchive && item < 0 ? ArchiveTextureCount(doc)
                                                                : std::int64_t(doc.Dict.Textures.size()));
    // Each dictionary's new bytes leave memory as soon as it is planned:
    // staged beside the file under the lock, or, in a dry run, dropped.
    const TImportPlan plan =
        PlanImport(doc, item, args.From, args.Formats, args.Mips, rewrite, [&progress] { progress.Advance(); },
                   StageNewBytes(/*sizesOnly=*/!lock));
    int counts[3] = {0, 0, 0};
    for (const TImportItem& i : plan.Items) ++counts[int(i.Outcome)];
    const bool allWell = counts[int(TImportOutcome::Refused)] == 0 && plan.Faults.empty();
    for (const std::string& fault : plan.Faults) err << "pelmora-cli: " << PrintableText(fault, true) << '\n';
    for (const TImportItem& i : plan.Items)
        for (const std::string& warning : i.Warnings) err << "pelmora-cli: warning: " << PrintableText(warning) << '\n';

    // Planned in a dry run too, which says what would move.
    const TImportWrites writes = PlanImportWrites(plan, /*withRanges=*/lock.has_value());
    if (lock) {
        if (progress.Shown()) progress.Begin("writing", writes.Parts);
        WriteImport(writes, args.Undo, *lock, [&progress](const char* step) {
            if (std::string_view(step) == "write") progress.Advance();
        });
    }
    progress.Clear();
    if (args.Json) {
        PrintJson(plan, writes, args.DryRun, out);
    } else {
        PrintPlain(plan, out);
        for (const std::string& note : writes.Notes) out << PrintableText(note) << '\n';
        if (writes.Growth > 0)
            out << PrintableText(plan.Target) << (args.DryRun ? " would grow by " : " grew by ") << writes.Growth
                << " bytes; compact gives back the sectors the " << writes.Notes.size() << " moved entries left\n";
        out << counts[int(TImportOutcome::Replaced)] << " replaced, " << counts[int(TImportOutcome::Unchanged)]
            << " unchanged, " << counts[int(TImportOutcome::Refused)] << " refused, " << plan.WithoutPicture
            << " without a picture, " << plan.Unused.size() << " not used"
            << (args.DryRun ? " (dry run: nothing written)" : "") << '\n';
    }
    if (item >= 0 && plan.Items.empty()) HintEntryFolder(doc, item, args.From, err);
    const auto otherSize = [](const TImportItem& i) { return i.Outcome == TImportOutcome::Refused && i.OtherSize; };
    if (std::any_of(plan.Items.begin(), plan.Items.end(), otherSize)) err << kResizeHint << '\n';
    return allWell ? kExitOk : kExitFailed;
}

} // namespace

int RunImport(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    CheckSeveralPaths(line, line.Words);
    TImportArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    static_cast<TWriteArgs&>(args) = ReadWriteArgs(line);
    args.From = line.Value("--from");
    args.Resize = line.Has("--resize");
    Require(!args.From.empty(), "import needs --from DIR");
    return RunEachPath(args, line.Words, &TImportArgs::From, ImportOne, out, err);
}

} // namespace pelmora
