/*
 * Builds three texts from the same command rows, export-kind rows, exit-status table and shared
 * paragraphs: the full --help, the help of one command, and a roff manual page. The plain texts
 * line up names and descriptions with Columns, indenting continuation lines to the description's
 * column. The manual page passes every piece of prose through Roff so that no line is read as a
 * request. Synopses go through RoffSynopsis, which sets options in bold and value words in
 * italics.
 */
#include "app/unitCliHelp.h"

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "pelmoraVersion.h"

#include <string>

namespace pelmora {
namespace {

// What --help and the manual page both say besides the tables, each a
// paragraph wrapped for a terminal.
constexpr const char* kSummary = "list, find, inspect, export, replace and import textures of texture dictionaries";
constexpr const char* kPathText =
    "PATH is a texture dictionary (.txd, or any extension but .img) or an .img\n"
    "archive: one that starts with \"VER2\" carries its own directory, any other\n"
    "needs its .dir directory beside it with the same base name.\n"
    "--entry NAME picks a dictionary inside an archive (name matched ignoring\n"
    "case, first match); for an archive, info, replace, add, remove and\n"
    "rename need it, and so does export with --index.\n"
    "An option's value is the next word, or follows \"=\" (--out=DIR); \"--\"\n"
    "ends the options, so that a path after it may begin with \"--\".";
constexpr const char* kArchivesText =
    "ARCHIVES: a command that rewrites a dictionary writes a stand-alone\n"
    "file anew beside it and renames it over the old one; an archive entry\n"
    "that still fits its sectors stays where it is, one that grew moves\n"
    "to the end of the .img and its directory entry follows. --undo FILE\n"
    "gives all of it back byte for byte.";
constexpr const char* kDamagedText =
    "A damaged dictionary: list, info and export work on the textures read\n"
    "before the fault, then print it and exit with 1; replace and import refuse\n"
    "it. A file that does not begin like a texture dictionary is read all the\n"
    "same, with a note that says so.";
constexpr const char* kNamesText = "Names from files are printed as ISO 8859-1 text in UTF-8.";

// One exit status and its meaning, which may run over several lines. The table feeds both the help
// and the manual page.
struct TExitRow {
    int Status;
    const char* Meaning;
};

const TExitRow kExitStatuses[] = {
    {kExitOk, "success (for export: every texture written, or left on purpose as an\n"
              "existing file kept or an unsupported format, as the summary counts them)"},
    {kExitFailed, "a file could not be read or written as asked (message on stderr);\n"
                  "import also when a picture was refused"},
    {kExitUsage, "usage error: an unknown command or option, or options that do not fit\n"
                 "the command"},
};

// Used by the full help, by the help of any command whose synopsis mentions --format, and by the
// manual page.
std::string FormatsText() { return "Formats (--format KIND): " + FormatCliNames() + "."; }

// `name` in a column `width` wide after `indent` spaces, then `text`, its
// further lines indented to the text's column.
std::string Columns(int indent, const std::string& name, int width, const std::string& text)
{
    // The continuation margin is indent plus width, so every later line starts under the
    // description's first character. For example, Columns(2, "0", 3, "a\nb") gives "  0  a\n
    // b\n".
    const std::string margin(std::size_t(indent + width), ' ');
    return std::string(std::size_t(indent), ' ') + name + std::string(std::size_t(width) - name.size(), ' ') +
           ReplaceAll(text, "\n", "\n" + margin) + "\n";
}

// Text as roff input: backslashes and minus signs escaped, and no line
// that could be read as a request.
std::string Roff(const std::string& text)
{
    std::string roff;
    bool lineStart = true;
    for (const char c : text) {
        // A line that begins with '.' or '\'' gets a leading \& so roff does not take it as a
        // request. lineStart is set only after this test, so it refers to the character that
        // follows each newline.
        if (lineStart && (c == '.' || c == '\'')) roff += "\\&";
        lineStart = c == '\n';
        // A backslash becomes \e and '-' becomes \-, so minus signs stay minus signs instead of
        // hyphens. For example, "--help" becomes "\-\-help".
        if (c == '\\')
            roff += "\\e";
        else if (c == '-')
            roff += "\\-";
        else
            roff += c;
    }
    return roff;
}

// A synopsis in roff: options bold, the words that stand for values
// italic, brackets and "..." as they are.
std::string RoffSynopsis(const std::string& synopsis)
{
    std::string roff;
    std::size_t begin = 0;
    // The synopsis is split on single spaces. Each word's leading '[' and trailing ']' or '.' stay
    // outside the font change.
    while (begin < synopsis.size()) {
        std::size_t end = synopsis.find(' ', begin);
        if (end == std::string::npos) end = synopsis.size();
        const std::string word = synopsis.substr(begin, end - begin);
        const std::size_t first = word.find_first_not_of('[');
        const std::size_t last = word.find_last_not_of("].");
        if (!roff.empty()) roff += ' ';
        // A word made only of brackets and dots, such as "...", has no core, so it is copied
        // unchanged.
        if (first == std::string::npos || last == std::string::npos || last < first) {
            roff += word;
        } else {
            const std::string core = word.substr(first, last + 1 - first);
            // Words starting with "--" are set in bold and all others in italics, and the core is
            // escaped by Roff. For example, "[--out=DIR]" becomes "[\fB\-\-out=DIR\fR]" and
            // "PATH..." becomes "\fIPATH\fR...".
            roff += word.substr(0, first) + (core.starts_with("--") ? "\\fB" : "\\fI") + Roff(core) + "\\fR" +
                    word.substr(last + 1);
        }
        // This skips the space. After the last word, begin passes the string's size and the loop
        // ends.
        begin = end + 1;
    }
    return roff;
}

constexpr const char* kManExamples = "pelmora-cli list hud.txd\n"
                                     "pelmora-cli export models.img --entry hud.txd --as png --out textures\n"
                                     "pelmora-cli sheet models.img --out models.png\n"
                                     "pelmora-cli replace hud.txd --index 2 --color new.bmp --alpha new_a.bmp\n"
                                     "pelmora-cli find 'wall*' models/\n"
                                     "pelmora-cli export models.img --as png --out work\n"
                                     "pelmora-cli import models.img --from work --mips --undo models.undo\n"
                                     "pelmora-cli undo models.undo";

} // namespace

std::string HelpText()
{
    // The synopses come first, then the fixed forms (--help, help COMMAND, --version), then the
    // shared paragraphs, the commands, the export kinds and the exit statuses.
    std::string text = std::string("pelmora-cli - ") + kSummary + "\n\nUsage:\n";
    for (const TCommandRow& row : CommandRows()) text += std::string("  pelmora-cli ") + row.Name + " " + row.Synopsis + "\n";
    text += "  pelmora-cli --help\n  pelmora-cli help COMMAND\n  pelmora-cli --version\n\n";
    text += kPathText + std::string("\n\n") + kArchivesText + "\n" + FormatsText() + "\n\n";
    // Command names go in a 9-wide column with no indent, and their descriptions line up after it.
    for (const TCommandRow& row : CommandRows()) text += Columns(0, row.Name, 9, row.Description);
    text += "\nExport kinds (--as KIND):\n";
    for (const TExportKindRow& row : ExportKindRows()) text += Columns(2, row.Name, 13, row.Description);
    text += std::string("\n") + kDamagedText + "\n\n" + kNamesText + "\n\nExit status:\n";
    // Status numbers go in a 3-wide column after two spaces.
    for (const TExitRow& row : kExitStatuses) text += Columns(2, std::to_string(row.Status), 3, row.Meaning);
    return text;
}

// `pelmora-cli help COMMAND`: that command's usage line and description.
std::string CommandHelpText(const TCommandRow& row)
{
    std::string text = std::string("Usage: pelmora-cli ") + row.Name + " " + row.Synopsis + "\n\n" + row.Description + "\n";
    // The format names are added only when the synopsis text contains "--format" anywhere.
    if (std::string(row.Synopsis).find("--format") != std::string::npos) {
        text += "\n";
        text += FormatsText();
        text += "\n";
    }
    // In the same way, the export kinds are listed only when the synopsis contains "--as".
    if (std::string(row.Synopsis).find("--as") != std::string::npos) {
        text += "\nExport kinds (--as KIND):\n";
        for (const TExportKindRow& kind : ExportKindRows()) text += Columns(2, kind.Name, 13, kind.Description);
    }
    return text;
}

std::string ManPageText()
{
    // The version is passed through Roff, because a '-' in it would otherwise be read as a hyphen.
    std::string page = ".\\\" pelmora-cli(1), made by pelmora-manpage from the tables --help prints\n"
                       ".\\\" (src/app/unitCli.cpp): change them, not this page.\n"
                       ".TH PELMORA\\-CLI 1 \"\" \"Pelmora " + Roff(kVersion) + "\" \"User Commands\"\n"
                       ".SH NAME\npelmora\\-cli \\- " + Roff(kSummary) + "\n"
                       // Synopses neither hyphenated nor stretched to the margin.
                       ".SH SYNOPSIS\n.nh\n.ad l\n";
    // Each synopsis puts the command in bold on one line and the roff-formatted synopsis on the
    // next, ending with .br so that every command starts a new line.
    for (const TCommandRow& row : CommandRows())
        page += std::string(".B pelmora\\-cli ") + row.Name + "\n" + RoffSynopsis(row.Synopsis) + "\n.br\n";
    // .ad and .hy restore the adjustment and hyphenation that were switched off before the
    // synopses.
    page += ".B pelmora\\-cli \\-\\-help\n.br\n.B pelmora\\-cli help\n\\fICOMMAND\\fR\n.br\n"
            ".B pelmora\\-cli \\-\\-version\n.ad\n.hy\n"
            ".SH DESCRIPTION\n.B pelmora\\-cli\nworks on the same files as the window\n.BR pelmora (1),\n"
            "from the command line.\n";
    // The archives paragraph and the format names form a single .PP paragraph, just as only a
    // newline separates them in the --help text.
    for (const std::string& paragraph : {std::string(kPathText), kArchivesText + std::string("\n") + FormatsText(),
                                         std::string(kDamagedText), std::string(kNamesText)})
        page += ".PP\n" + Roff(paragraph) + "\n";
    page += ".SH COMMANDS\n";
    for (const TCommandRow& row : CommandRows()) page += std::string(".SS ") + row.Name + "\n" + Roff(row.Description) + "\n";
    page += ".SH \"EXPORT KINDS\"\nWhat \\fBexport \\-\\-as\\fR \\fIKIND\\fR writes:\n";
    // Each export kind becomes a tagged paragraph, with the name in bold and the escaped
    // description as its body.
    for (const TExportKindRow& row : ExportKindRows())
        page += ".TP\n.B " + Roff(row.Name) + "\n" + Roff(row.Description) + "\n";
    page += ".SH \"EXIT STATUS\"\n";
    for (const TExitRow& row : kExitStatuses)
        page += ".TP\n.B " + std::to_string(row.Status) + "\n" + Roff(row.Meaning) + "\n";
    // The examples sit in an .EX/.EE block so they keep their line breaks. They are escaped like
    // any other text, so their dashes print as minus signs.
    page += ".SH EXAMPLES\n.EX\n" + Roff(kManExamples) + "\n.EE\n.SH \"SEE ALSO\"\n.BR pelmora (1)\n";
    return page;
}


} // namespace pelmora
