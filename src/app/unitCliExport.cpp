// pelmora-cli export.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "app/unitCliProgress.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitExport.h"
#include "replace/unitJournal.h"
#include "replace/unitReplace.h"

#include <filesystem>
#include <system_error>

namespace pelmora {
namespace {

// What export takes.
struct TExportArgs : TDictArgs {
    std::vector<int> Indices;  // --index N (repeatable); all when none
    TExportKind Kind = TExportKind::Texture;  // --as KIND
    std::string Out;           // --out DIR
    bool Force = false;        // --force
};

struct TExportRun {
    TExportRun(const TExportArgs& args, TExportKind kind, TProgressLine& progress)
        : Args(args), Kind(kind), Progress(progress)
    {
    }

    const TExportArgs& Args;
    TExportKind Kind;
    TProgressLine& Progress; // one line for the whole run, every entry's textures
    TExportSummary Total;
    TExportNames Names;
    TBuildPool Pool; // for every dictionary of the run
    std::vector<std::string> Renamed; // "what -> path" for the summary
};

// True when the file holds texture `index`'s data region.
bool DataInFile(const TDictionary& dict, int index)
{
    std::error_code error;
    const auto size = std::int64_t(std::filesystem::file_size(dict.FileName, error));
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    return !error && texture.DataSize() >= 0 && std::int64_t(texture.DataOffset) + texture.DataSize() <= size;
}

// The textures `asked` for, all when none is; a texture that was not read
// is refused, unless `readFault` says why it was not: then it is left out,
// as is the texture listed last when the fault is that its data is cut
// short (exporting it would only meet the same fault again).
std::vector<int> ChosenIndices(const TDictionary& dict, std::vector<int> asked, const std::string& readFault)
{
    if (asked.empty()) {
        asked.resize(dict.Textures.size());
        for (std::size_t i = 0; i < asked.size(); ++i) asked[i] = int(i);
    } else if (readFault.empty()) {
        for (const int index : asked) TextureAt(dict, index);
    }
    if (!readFault.empty())
        std::erase_if(asked, [&dict](int index) {
            return std::size_t(index) >= dict.Textures.size() || !DataInFile(dict, index);
        });
    return asked;
}

void MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw TPelmoraError(folder, "cannot create the folder: " + error.message());
}

// Exports `indices` of `dict` into `folder`, reporting kept files and
// unsupported textures on stderr as they come.
void ExportDictionary(TExportRun& run, const TDictionary& dict, const std::vector<int>& indices,
                      const std::string& folder, const std::string& label)
{
    MakeFolder(folder);
    // With --force nothing is asked, so no file is looked for before it is
    // written: an existing one is found by the write itself.
    TAskOverwrite askOverwrite;
    if (!run.Args.Force)
        askOverwrite = [&run](const std::string& path) {
            run.Progress.Err() << path << ": file exists, kept (--force overwrites)\n";
            return false;
        };
    // Counted step by step, so that a fault that ends the loop leaves the
    // count of what was written and kept before it.
    const TExportProgress progress = [&run, &dict, &label](const TExportStep& step) {
        switch (step.Result) {
        case TExportResult::Written: ++run.Total.Written; break;
        case TExportResult::Skipped: ++run.Total.Skipped; break;
        case TExportResult::Unsupported: ++run.Total.Unsupported; break;
        }
        const TTextureInfo& texture = dict.Textures[std::size_t(step.Index)];
        if (step.Result == TExportResult::Unsupported)
            run.Progress.Err() << label << PrintableName(TextureName(texture))
                                   << ": Error! Unsupported texture format.\n";
        if (step.Renamed)
            run.Renamed.push_back(label + PrintableText(TextureLabel(step.Index, texture)) + " -> " + step.Path);
        run.Progress.Advance();
    };
    ExportSelected(dict, indices, run.Args.Formats, folder, run.Kind, askOverwrite, progress, &run.Names, &run.Pool);
}

// ExportDictionary, reporting a read or write fault that ends it on `err`
// (after `label`) instead of ending the run, so that a read fault met
// earlier can still be reported too. Returns false after such a fault.
bool ExportWhatWasRead(TExportRun& run, const TDictionary& dict, const std::vector<int>& indices,
                       const std::string& folder, const std::string& label, std::ostream& err)
{
    try {
        ExportDictionary(run, dict, indices, folder, label);
        return true;
    } catch (const TPelmoraError& e) {
        err << "pelmora-cli: " << label << PrintableText(e.what(), true) << '\n';
        return false;
    }
}

// The mass export: every .txd entry of the archive into a folder of its
// own, named after the entry without its extension. A fault in one entry
// is reported and the others are still exported.
bool ExportArchive(TExportRun& run, TDocument& doc, std::ostream& err)
{
    bool faultless = true;
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const int position = doc.DictItems[item].EntryIndex;
        const std::string entryName = doc.Archive.Entries[std::size_t(position)].Name();
        const std::string own = EntryFolderName(entryName);
        const std::string folderName = run.Names.FolderName(run.Args.Out, own, position);
        const std::string folder = run.Args.Out + "/" + Latin1ToUtf8(folderName);
        if (folderName != own)
            run.Renamed.push_back("entry " + std::to_string(position) + " '" + PrintableName(entryName) + "' -> " +
                                  folder + "/");
        // Every message about the entry names it, also the reader's and writer's faults.
        const std::string label = PrintableName(entryName) + ": ";
        TReadNotes notes = ReadKeepingWhatWasRead([&] { OpenDictItem(doc, int(item)); }, run.Args.Path,
                                                  EntryOffset(doc, int(item)),
                                                  run.Args.Path + " entry '" + Latin1ToUtf8(entryName) + "'");
        PrintWarning(notes, err);
        if (!ExportWhatWasRead(run, doc.Dict, ChosenIndices(doc.Dict, {}, notes.Fault), folder, label, err))
            faultless = false;
        if (!notes.Fault.empty()) notes.Fault.insert(0, label);
        if (FinishWithNotes(notes, err) != kExitOk) faultless = false;
    }
    return faultless;
}

int ExportOne(const TExportArgs& args, std::ostream& out, std::ostream& printed)
{
    const bool massExport = IsArchivePath(args.Path) && !args.HasEntry;
    TProgressLine progress(printed, ShowsProgress(args), args.Terminal.Clock);
    std::ostream& err = progress.Err();
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    TExportRun run{args, args.Kind, progress};
    bool faultless = true;
    if (massExport) {
        progress.Begin("export", progress.Shown() ? ArchiveTextureCount(doc) : 0);
        faultless = ExportArchive(run, doc, err);
    } else {
        const std::vector<int> indices = ChosenIndices(doc.Dict, args.Indices, notes.Fault);
        progress.Begin("export", std::int64_t(indices.size()));
        faultless = ExportWhatWasRead(run, doc.Dict, indices, args.Out, "", err);
    }
    progress.Clear();

    const TExportSummary& total = run.Total;
    out << total.Written << " written, " << total.Skipped << " kept, " << total.Unsupported << " unsupported\n";
    if (!run.Renamed.empty()) {
        out << run.Renamed.size() << " renamed, as their names were taken earlier in this run:\n";
        for (const std::string& line : run.Renamed) out << "  " << line << '\n';
    }
    // Kept files and unsupported textures were left on purpose and are
    // counted above; only a fault makes the export fail.
    return FinishWithNotes(notes, err) == kExitOk && faultless ? kExitOk : kExitFailed;
}

} // namespace

int RunExport(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    CheckSeveralPaths(line, line.Words);
    TExportArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    const TExportKindRow* kind = FindExportKind(line.Value("--as"));
    Require(kind != nullptr, "export needs --as " + ExportKindNames());
    Require(line.Has("--out"), "export needs --out DIR");
    args.Indices = IndexValues(line);
    args.Kind = kind->Kind;
    args.Out = line.Value("--out");
    args.Force = line.Has("--force");
    return RunEachPath(args, line.Words, &TExportArgs::Out, ExportOne, out, err);
}

} // namespace pelmora
