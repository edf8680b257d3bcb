#pragma once
// What the subcommands of pelmora-cli share: the parsed command line and
// opening the file it names.

#include "containers/unitDocument.h"
#include "export/unitExport.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pelmora {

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
    bool SpecFormats = false;     // --spec-formats: the basic formats only (TFormatSet::Basic)
};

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
// be read as asked (missing file, missing entry, read fault). The
// dictionary takes every format, or the basic ones with --spec-formats.
void OpenForCli(TDocument& doc, const TCliArgs& args);

// True when args.Path is an archive (lower-cased extension ".img").
bool IsArchivePath(const std::string& path);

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
// A path or a command-line word as a JSON string: its own bytes, quoted and
// escaped.
std::string JsonPath(const std::string& path);

int RunFind(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunExport(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunReplace(const TCliArgs& args, std::ostream& out, std::ostream& err);

} // namespace pelmora
