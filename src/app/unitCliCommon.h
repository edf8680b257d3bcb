#pragma once
// What the subcommands of pelmora-cli share: the parsed command line and
// opening the file it names.

#include "app/unitCliProgress.h"
#include "containers/unitDocument.h"
#include "containers/unitPaths.h"
#include "export/unitExport.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace pelmora {

struct TImportItem;

struct TCliArgs {
    std::string Command;          // a name from the command table
    std::vector<std::string> Words; // the positional arguments, in order
    std::string Path;             // the first of them: the dictionary or .img archive
    std::string Entry;            // --entry NAME
    bool HasEntry = false;
    std::vector<int> Indices;     // --index N (repeatable)
    bool Json = false;            // --json
    std::string As;               // --as bmp|alpha|tga|tga-rotated|png
    std::string Out;              // --out DIR
    bool Force = false;           // --force
    std::string Color;            // --color FILE.bmp
    std::string Alpha;            // --alpha FILE.bmp
    std::string From;             // --from DIR
    bool Mips = false;            // --mips
    bool DryRun = false;          // --dry-run
    std::string Undo;             // --undo FILE
    bool SpecFormats = false;     // --spec-formats: the basic formats only (TFormatSet::Basic)
    int Size = 128;               // --size PX: a contact sheet's thumbnails
    int Columns = 8;              // --columns N: a contact sheet's thumbnails to a row
    TCliTerminal Terminal;        // not an option: where the run is (RunCli's caller says)
    bool Resize = false;          // --resize: the texture takes the picture's size
    std::string Format;           // --format KIND: a target format's CLI name
    std::string Name;             // --name NAME
    std::string AlphaName;        // --alpha-name NAME
    bool HasAlphaName = false;
    std::string Like;             // --like MODEL.txd
};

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
// warning); faults while reading the dictionary come back as notes. The
// dictionary takes every format, or the basic ones with --spec-formats.
TReadNotes OpenForCli(TDocument& doc, const TCliArgs& args);

// Whether long work draws a progress line: on a terminal, unless --json.
inline bool ShowsProgress(const TCliArgs& args) { return args.Terminal.ErrIsTerminal && !args.Json; }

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

// import's line for one texture with a picture: outcome, entry, index,
// name, picture and PSNR or reason, tab-separated.
void PrintImportItem(const TImportItem& item, std::ostream& out);

int RunImport(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunUndo(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunFind(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunExport(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunReplace(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunSheet(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunReplaceResized(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunAdd(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunRemove(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunRename(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunNew(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunCompact(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunWatch(const TCliArgs& args, std::ostream& out, std::ostream& err);

} // namespace pelmora
