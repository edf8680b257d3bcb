// pelmora-cli import and undo.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "app/unitCliFormats.h"
#include "app/unitCliProgress.h"
#include "replace/unitImport.h"
#include "replace/unitReplace.h"
#include "replace/unitJournal.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

namespace pelmora {
namespace {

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


std::string Detail(const TImportItem& item)
{
    if (item.Outcome == TImportOutcome::Refused) return PrintableText(item.Reason);
    std::string text = item.Outcome == TImportOutcome::Unchanged
                           ? std::string("the texture shows this picture already")
                           : "PSNR colour " + Decibels(item.ColourPsnr) + " dB, alpha " + Decibels(item.AlphaPsnr) + " dB";
    if (item.Outcome == TImportOutcome::Replaced && !item.Chunk.empty())
        text += "; rewritten: new size, format or levels";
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

void PrintJson(const TImportPlan& plan, bool dryRun, std::ostream& out)
{
    out << "{\"file\": " << JsonPath(plan.Target) << ", \"dry_run\": " << (dryRun ? "true" : "false")
        << ", \"without_picture\": " << plan.WithoutPicture << ", \"faults\": [";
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
            << ", \"alpha_ignored\": " << (item.AlphaIgnored ? "true" : "false") << "}";
    }
    out << (plan.Items.empty() ? "], \"not_used\": [" : "\n], \"not_used\": [");
    for (std::size_t i = 0; i < plan.Unused.size(); ++i)
        out << (i ? "," : "") << "\n  {\"path\": " << JsonPath(plan.Unused[i].Path)
            << ", \"reason\": " << JsonPath(plan.Unused[i].Reason) << "}";
    out << (plan.Unused.empty() ? "]}\n" : "\n]}\n");
}

} // namespace

int RunImport(const TCliArgs& args, std::ostream& out, std::ostream& printed)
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
    const TImportRewrite rewrite{args.Resize, args.Format.empty() ? nullptr : FindFormatByCliName(args.Format)};
    // Reading and compressing the pictures, texture by texture, is most of the time.
    if (progress.Shown())
        progress.Begin("import", doc.Dict.IsArchive && item < 0 ? ArchiveTextureCount(doc)
                                                                : std::int64_t(doc.Dict.Textures.size()));
    const TImportPlan plan =
        PlanImport(doc, item, args.From, args.Mips, rewrite, [&progress] { progress.Advance(); });
    int counts[3] = {0, 0, 0};
    for (const TImportItem& i : plan.Items) ++counts[int(i.Outcome)];
    const bool allWell = counts[int(TImportOutcome::Refused)] == 0 && plan.Faults.empty();
    for (const std::string& fault : plan.Faults) err << "pelmora-cli: " << PrintableText(fault, true) << '\n';
    for (const TImportItem& i : plan.Items)
        for (const std::string& warning : i.Warnings) err << "pelmora-cli: warning: " << PrintableText(warning) << '\n';

    if (lock) {
        if (progress.Shown()) progress.Begin("writing", WriteParts(plan));
        ApplyImport(plan, args.Undo, *lock, [&progress](const char* step) {
            if (std::string_view(step) == "write") progress.Advance();
        });
    }
    progress.Clear();
    if (args.Json) {
        PrintJson(plan, args.DryRun, out);
    } else {
        PrintPlain(plan, out);
        out << counts[int(TImportOutcome::Replaced)] << " replaced, " << counts[int(TImportOutcome::Unchanged)]
            << " unchanged, " << counts[int(TImportOutcome::Refused)] << " refused, " << plan.WithoutPicture
            << " without a picture, " << plan.Unused.size() << " not used"
            << (args.DryRun ? " (dry run: nothing written)" : "") << '\n';
    }
    return allWell ? kExitOk : kExitFailed;
}

int RunUndo(const TCliArgs& args, std::ostream& out, std::ostream& /*err*/)
{
    const TUndoResult result = UndoJournal(args.Path);
    for (const TUndoneFile& file : result.Files) {
        const std::string path = PrintableText(file.Path);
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
        if (file.RangesNotWritten > 0) out << " (" << file.RangesNotWritten << " had not been written yet)";
        if (file.SizeChanged) out << "; its length is " << file.SizeBefore << " bytes again";
        out << '\n';
    }
    return kExitOk;
}

} // namespace pelmora
