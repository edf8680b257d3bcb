#pragma once
// What the subcommands of pelmora-cli share: the parsed command line and
// opening the file it names.

#include "app/unitCli.h"
#include "app/unitCliParse.h"
#include "app/unitCliProgress.h"
#include "app/unitCliFormats.h"
#include "containers/unitError.h"
#include "containers/unitDocument.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"
#include "export/unitExport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

struct TImportItem;

// What the commands on one dictionary or archive take: PATH, --entry NAME
// (an archive's dictionary), --spec-formats and --json where the command
// has them, and where the run is.
struct TDictArgs {
    std::string Command;
    std::string Path;           // the dictionary or .img archive
    std::string Entry;          // --entry NAME
    bool HasEntry = false;
    // The formats the command decodes, exports and replaces: every one, or
    // with --spec-formats the basic ones.
    TFormatSet Formats = TFormatSet::All;
    bool Json = false;          // --json
    TCliTerminal Terminal;
};

// Reads them from `line` (PATH its first word), refusing --entry on a
// dictionary and --index on an archive without --entry.
TDictArgs ReadDictArgs(const TCliLine& line);
// The same for one of `line`'s paths.
TDictArgs ReadDictArgs(const TCliLine& line, const std::string& path);

// What the commands that write take.
struct TWriteArgs {
    bool DryRun = false;      // --dry-run
    std::string Undo;         // --undo FILE
    std::string Format;       // --format KIND, in lower case; empty for none
    bool Mips = false;        // --mips
    bool Dither = false;      // --dither: palettised textures' pictures dithered to their palette
};

// Reads them from `line`, refusing an unknown format and --undo with
// --dry-run.
TWriteArgs ReadWriteArgs(const TCliLine& line);
// The row of the format --format names, or nullptr without one.
const TFormatRow* WantedFormat(const TWriteArgs& args);

// The one --index N of a command on one texture.
int OneIndex(const TCliLine& line);

// Runs `run` for each of `paths`: alone as it is, several each with its own
// folder under `args.*folder` (--out or --from): FOLDER/NAME, NAME the
// file's name without its extension, under a heading line. A path that
// fails is reported and the others go on; the worst exit status is
// returned. With --json the paths' documents make one array.
template <typename TArgs>
int RunEachPath(const TArgs& args, const std::vector<std::string>& paths, std::string TArgs::*folder,
                int (*run)(const TArgs&, std::ostream&, std::ostream&), std::ostream& out, std::ostream& err);

// What reading a dictionary left to say besides the listing: a fault met
// while reading it, after which the document still holds the textures read
// before it, and a warning when nothing failed.
struct [[nodiscard]] TReadNotes {
    std::string Fault;    // "<file>: <fault>", empty when the read went through
    std::string Warning;  // e.g. that the file does not look like a dictionary
};

// Reads the dictionary at `offset` of `path` through `read` (LoadDict, or
// OpenDictItem for an archive entry), keeping what was read before a fault.
// `what` names the dictionary in the note that it does not begin with a
// texture-dictionary chunk: in the fault when there is one, else as the
// warning.
TReadNotes ReadKeepingWhatWasRead(const std::function<void()>& read, const std::string& path, std::int64_t offset,
                                  const std::string& what);

// Where archive item `item`'s dictionary starts in the .img.
std::int64_t EntryOffset(const TDocument& doc, int item);

// One row per export kind: its name after --as, what it writes.
struct TExportKindRow {
    const char* Name;
    TExportKind Kind;
    const char* Description;
};

// Every export kind, in the order help lists them.
std::span<const TExportKindRow> ExportKindRows();
// The row of the export kind called `name`, or nullptr.
const TExportKindRow* FindExportKind(const std::string& name);
// "bmp, alpha, ... or png": the names of all export kinds.
std::string ExportKindNames();

// Opens args.Path into `doc`. A dictionary is read at once. For an archive
// the .txd entries are listed; with --entry (matched ignoring case, first
// match) that entry's dictionary is read, without it none is (Dict holds no
// textures). Info and replace on an archive are refused earlier, as usage
// errors, unless --entry is given. Throws TPelmoraError when the file cannot
// be opened as asked (missing file, a folder, missing entry; a missing .img
// unless list only lists the entries of its .dir, which it does with a
// warning); faults while reading the dictionary come back as notes.
TReadNotes OpenForCli(TDocument& doc, const TDictArgs& args);

// Whether long work draws a progress line: on a terminal, unless --json.
inline bool ShowsProgress(const TDictArgs& args) { return args.Terminal.ErrIsTerminal && !args.Json; }

// How many textures the dictionary entries of the archive opened in `doc`
// hold, each entry read for it (OpenDictItem); an entry that cannot be read
// counts the textures read before the fault. For a progress line's total.
std::int64_t ArchiveTextureCount(TDocument& doc);

// Prints the warning of `notes` on `err` as a line of its own.
void PrintWarning(const TReadNotes& notes, std::ostream& err);
// Prints the fault of `notes`, if any, on `err`; the exit status that goes
// with it (kExitFailed after a fault).
int FinishWithNotes(const TReadNotes& notes, std::ostream& err);

// `utf8` (text from a file, through Latin1ToUtf8) made safe to print on a
// terminal: every control character, which could end a line, split a
// tab-separated column or start an escape sequence, is printed as "?" (C0
// and DEL, and C1 as UTF-8 encodes them); line breaks stay when
// `keepLineBreaks`. JSON output escapes them instead.
std::string PrintableText(const std::string& utf8, bool keepLineBreaks = false);

// A name from a file (8-bit text) as printed: PrintableText of its UTF-8 form.
std::string PrintableName(const std::string& raw);

// A name from a file (8-bit text) as a JSON string: ISO 8859-1 in UTF-8,
// quoted and escaped.
std::string JsonString(const std::string& raw);
// A path or a command-line word as a JSON string: its own bytes, which are
// UTF-8 (a stray byte becomes U+FFFD), quoted and escaped.
std::string JsonPath(const std::string& path);

// The line after a refusal of a picture of another size than its texture.
inline constexpr const char* kResizeHint =
    "(--resize gives the texture the picture's size, with a new chain of smaller levels)";

// import's line for one texture with a picture: outcome, entry, index,
// name, picture and PSNR or reason, tab-separated.
void PrintImportItem(const TImportItem& item, std::ostream& out);

// The commands, each reading its own arguments from the line.
int RunList(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunInfo(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunExport(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunSheet(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunFind(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunReplace(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunImport(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunAdd(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunRemove(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunRename(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunNew(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunCompact(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunUndo(const TCliLine& line, std::ostream& out, std::ostream& err);
int RunWatch(const TCliLine& line, std::ostream& out, std::ostream& err);

template <typename TArgs>
int RunEachPath(const TArgs& args, const std::vector<std::string>& paths, std::string TArgs::*folder,
                int (*run)(const TArgs&, std::ostream&, std::ostream&), std::ostream& out, std::ostream& err)
{
    if (paths.size() == 1) return run(args, out, err);
    int status = kExitOk;
    // With --json, the documents of the paths that have one, in one array.
    std::vector<std::string> documents;
    for (const std::string& path : paths) {
        TArgs one = args;
        one.Path = path;
        one.*folder = (std::filesystem::path(args.*folder) / std::filesystem::path(path).stem()).string();
        if (!args.Json) out << PrintableText(path) << ":\n";
        std::ostringstream document;
        try {
            status = std::max(status, run(one, args.Json ? document : out, err));
        } catch (const TPelmoraError& e) {
            err << "pelmora-cli: " << PrintableText(e.what(), true) << '\n';
            status = kExitFailed;
        }
        if (!document.str().empty()) documents.push_back(document.str());
    }
    if (args.Json) {
        out << "[";
        for (std::size_t i = 0; i < documents.size(); ++i) out << (i ? "," : "") << documents[i];
        out << "]\n";
    }
    return status;
}

// Refuses several paths that would share a folder under RunEachPath, and
// --entry or --index with more than one.
void CheckSeveralPaths(const TCliLine& line, const std::vector<std::string>& paths);

} // namespace pelmora
