#include "app/unitCli.h"

#include "app/unitCliCommon.h"
#include "app/unitCliFormats.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"
#include "export/unitSheet.h"
#include "pelmoraVersion.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

namespace pelmora {
namespace {

struct TUsageError {
    std::string Message;
};

// One row per option: its name, whether it takes a value, whether it may be
// given more than once, and where its value goes.
struct TOptionRow {
    const char* Name;
    bool TakesValue;
    bool Repeatable;
    void (*Apply)(TCliArgs& args, const std::string& value);
};

// `text` as a whole number; none when it is not one or does not fit an int.
std::optional<int> WholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int ParseIndex(const std::string& text)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < 0) throw TUsageError{"--index needs a texture index (0 or more), not '" + text + "'"};
    return *value;
}

// The value of `option`, a whole number from `least` to `most`.
int ParseNumber(const std::string& option, const std::string& text, int least, int most)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < least || *value > most)
        throw TUsageError{option + " needs a number from " + std::to_string(least) + " to " + std::to_string(most) +
                          ", not '" + text + "'"};
    return *value;
}

const TOptionRow kOptions[] = {
    {"--entry", true, false, [](TCliArgs& a, const std::string& v) { a.Entry = v, a.HasEntry = true; }},
    {"--index", true, true, [](TCliArgs& a, const std::string& v) { a.Indices.push_back(ParseIndex(v)); }},
    {"--json", false, false, [](TCliArgs& a, const std::string&) { a.Json = true; }},
    {"--as", true, false, [](TCliArgs& a, const std::string& v) { a.As = v; }},
    {"--out", true, false, [](TCliArgs& a, const std::string& v) { a.Out = v; }},
    {"--force", false, false, [](TCliArgs& a, const std::string&) { a.Force = true; }},
    {"--color", true, false, [](TCliArgs& a, const std::string& v) { a.Color = v; }},
    {"--alpha", true, false, [](TCliArgs& a, const std::string& v) { a.Alpha = v; }},
    {"--from", true, false, [](TCliArgs& a, const std::string& v) { a.From = v; }},
    {"--mips", false, false, [](TCliArgs& a, const std::string&) { a.Mips = true; }},
    {"--dry-run", false, false, [](TCliArgs& a, const std::string&) { a.DryRun = true; }},
    {"--undo", true, false, [](TCliArgs& a, const std::string& v) { a.Undo = v; }},
    {"--spec-formats", false, false, [](TCliArgs& a, const std::string&) { a.SpecFormats = true; }},
    {"--size", true, false, [](TCliArgs& a, const std::string& v) { a.Size = ParseNumber("--size", v, 32, 1024); }},
    {"--columns", true, false, [](TCliArgs& a, const std::string& v) { a.Columns = ParseNumber("--columns", v, 1, 64); }},
    {"--resize", false, false, [](TCliArgs& a, const std::string&) { a.Resize = true; }},
    {"--format", true, false, [](TCliArgs& a, const std::string& v) { a.Format = v; }},
    {"--name", true, false, [](TCliArgs& a, const std::string& v) { a.Name = Utf8ToLatin1(v); }},
    {"--alpha-name", true, false, [](TCliArgs& a, const std::string& v) { a.AlphaName = Utf8ToLatin1(v), a.HasAlphaName = true; }},
    {"--like", true, false, [](TCliArgs& a, const std::string& v) { a.Like = v; }},
};

void Require(bool condition, const std::string& message)
{
    if (!condition) throw TUsageError{message};
}

void CheckPathAndEntry(const TCliArgs& args)
{
    Require(!args.HasEntry || IsArchivePath(args.Path), "--entry applies to .img archives only");
    // Indices count within one dictionary: an archive needs the entry named.
    Require(args.Indices.empty() || !IsArchivePath(args.Path) || args.HasEntry,
            args.Command + " --index on an archive needs --entry NAME");
}

void CheckOneTexture(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    Require(args.Indices.size() == 1, args.Command + " needs exactly one --index N");
}

void CheckExport(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    Require(FindExportKind(args.As) != nullptr, "export needs --as " + ExportKindNames());
    Require(!args.Out.empty(), "export needs --out DIR");
}

void CheckSheet(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    Require(!args.Out.empty(), "sheet needs --out FILE.png");
    const int width = SheetWidth(args.Size, args.Columns);
    Require(width <= kMaxSheetSide, std::to_string(args.Columns) + " columns of " + std::to_string(args.Size) +
                                        "-pixel thumbnails make a sheet " + std::to_string(width) +
                                        " pixels wide; at most " + std::to_string(kMaxSheetSide) +
                                        ": fewer --columns or a smaller --size");
}

void CheckFormat(const TCliArgs& args)
{
    Require(args.Format.empty() || FindFormatByCliName(args.Format),
            "--format needs " + FormatCliNames() + ", not '" + args.Format + "'");
}

void CheckWrite(const TCliArgs& args)
{
    CheckFormat(args);
    Require(!(args.DryRun && !args.Undo.empty()), "--dry-run writes nothing, so it takes no --undo FILE");
}

// A dictionary inside an archive is named by --entry.
void CheckRewrite(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    CheckWrite(args);
    Require(!IsArchivePath(args.Path) || args.HasEntry, args.Command + " on an archive needs --entry NAME");
}

void CheckReplace(const TCliArgs& args)
{
    CheckOneTexture(args);
    CheckWrite(args);
    Require(!args.Color.empty(), "replace needs --color FILE.bmp");
    Require(!args.DryRun || args.Resize || !args.Format.empty(), "replace takes --dry-run with --resize or --format");
}

void CheckImport(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    CheckWrite(args);
    Require(!args.From.empty(), "import needs --from DIR");
}

void CheckAdd(const TCliArgs& args)
{
    CheckRewrite(args);
    Require(!args.Name.empty(), "add needs --name NAME");
    Require(!args.Color.empty(), "add needs --color FILE");
}

void CheckRemove(const TCliArgs& args)
{
    CheckRewrite(args);
    Require(args.Indices.size() == 1, args.Command + " needs exactly one --index N");
}

void CheckRename(const TCliArgs& args)
{
    CheckRemove(args);
    Require(!args.Name.empty(), "rename needs --name NEW");
}

void CheckNew(const TCliArgs& args)
{
    CheckWrite(args);
    Require(!IsArchivePath(args.Path), "new writes a dictionary (.txd), not an archive");
    Require(!args.From.empty(), "new needs --from DIR");
    Require(!args.Like.empty(), "new needs --like MODEL.txd");
}

void CheckWatch(const TCliArgs& args)
{
    CheckPathAndEntry(args);
    Require(!args.From.empty(), "watch needs --from DIR");
}

void CheckCompact(const TCliArgs& args)
{
    CheckWrite(args);
    Require(IsArchivePath(args.Path), "compact takes an .img archive");
}

// One row per command. Its synopsis is both the usage line of the help and
// the list of options the command accepts, so the two cannot drift apart;
// the words before the first option are its positional arguments, of which
// "WORD..." takes one or more.
struct TCommandRow {
    const char* Name;
    const char* Synopsis;
    const char* Description;
    void (*Check)(const TCliArgs& args);
    int (*Run)(const TCliArgs& args, std::ostream& out, std::ostream& err);
};

int RunList(const TCliArgs& args, std::ostream& out, std::ostream& err);
int RunInfo(const TCliArgs& args, std::ostream& out, std::ostream& err);

const TCommandRow kCommands[] = {
    {"list", "PATH [--entry NAME] [--json]",
     "For a dictionary, or an archive entry: one line per texture, tab-\n"
     "separated: index, name, depth (\"8bit\", \"16bit\", \"32bit\" or \"???\"),\n"
     "WIDTHxHEIGHT, compression, mip count. For an archive without\n"
     "--entry: one line per .txd entry: its position among all directory\n"
     "entries, its name, its byte offset in the .img. --json prints the\n"
     "same facts as one JSON document.",
     CheckPathAndEntry, RunList},
    {"info", "PATH [--entry NAME] --index N", "Prints the information text of texture N.", CheckOneTexture, RunInfo},
    {"export", "PATH [--entry NAME] [--index N]... --as KIND --out DIR [--force] [--spec-formats]",
     "Writes the textures given by --index (all when none is given) into\n"
     "DIR, as KIND (below). Existing files are kept and reported unless\n"
     "--force. For an archive without --entry, every .txd entry is\n"
     "exported into DIR/ENTRY/. Nothing written earlier in the same run is\n"
     "overwritten: a later texture with a name already given out is\n"
     "written as NAME~INDEX.EXT, a later entry whose folder name differs\n"
     "only in case into DIR/ENTRY~POSITION/; the summary lists them.\n"
     "Every format is decoded; --spec-formats takes only DXT1, DXT3,\n"
     "palettised and 32-bit textures, as the window does by default, and\n"
     "counts the others as unsupported.",
     CheckExport, RunExport},
    {"sheet", "PATH [--entry NAME] --out FILE.png [--size PX] [--columns N] [--force]",
     "Draws every texture (for an archive without --entry, of every .txd\n"
     "entry, under a heading each) as a PX-pixel thumbnail (128 unless\n"
     "given, 32 to 1024) with its name, size and format beneath, alpha over\n"
     "a checkerboard, N to a row (8 unless given, 1 to 64), into the PNG\n"
     "file FILE.png. Textures beyond what one picture should hold (16384\n"
     "pixels high, 32 million pixels) go on further pages, FILE-2.png,\n"
     "FILE-3.png and so on; every file written is printed. An existing file\n"
     "is kept unless --force. A texture that cannot be shown gets a crossed\n"
     "box and keeps its caption.",
     CheckSheet, RunSheet},
    {"find", "PATTERN PATH... [--json]",
     "Searches texture names and alpha names for PATTERN, ignoring case;\n"
     "\"*\" stands for any run of characters, \"?\" for one. PATH is a\n"
     "dictionary, an archive (every dictionary entry is searched) or a\n"
     "folder, searched recursively for .txd and .img files. One tab-\n"
     "separated line per hit: file, archive entry (empty for a dictionary\n"
     "file), index, name, format, WIDTHxHEIGHT, alpha name. Files that\n"
     "cannot be read are reported and the search goes on (exit 1).",
     [](const TCliArgs&) {}, RunFind},
    {"replace", "PATH [--entry NAME] --index N --color FILE.bmp [--alpha FILE.bmp] [--mips] [--resize] [--format KIND] [--dry-run] [--undo FILE] [--spec-formats]",
     "Compresses FILE.bmp (and the brightness of the --alpha bitmap as\n"
     "alpha; without it the texture keeps its alpha; a texture whose header\n"
     "says it has none stays opaque, and the output says so) into texture\n"
     "N's own format (DXT1 to DXT5; 32-bit and 16-bit data written directly;\n"
     "palettised textures are refused) and writes it over its data in\n"
     "place. Nothing else in the file changes. --mips also rebuilds every smaller mip level\n"
     "from the picture (each half the previous, box-filtered), where the\n"
     "level's stored size is what its sides need; otherwise they keep the\n"
     "old picture. --undo FILE first writes an undo journal (see undo).\n"
     "--spec-formats refuses every texture but DXT1 and DXT3 ones, as the\n"
     "window does by default.\n"
     "--resize lets the picture (BMP, PNG or TGA) have another size: the\n"
     "texture takes it, and a texture with smaller levels (or --mips) gets\n"
     "a whole new chain of them. --format KIND (below) stores it in another\n"
     "format and implies --resize. Alpha then comes from --alpha, else the\n"
     "picture's own alpha channel, else the texture's when the size is\n"
     "kept, else opaque. The dictionary is rewritten (see ARCHIVES).",
     CheckReplace, RunReplace},
    {"import", "PATH [--entry NAME] --from DIR [--mips] [--resize] [--format KIND] [--dry-run] [--undo FILE] [--json] [--spec-formats]",
     "Puts edited pictures back: each texture whose picture DIR holds,\n"
     "named as export names it (NAME.png, .tga, .bmp, .jpg or any picture\n"
     "format Qt reads, or NAME~INDEX.EXT), is replaced by it; for an archive\n"
     "without --entry, each entry's from DIR/ENTRY/ (or DIR/ENTRY~POSITION/).\n"
     "Names match ignoring case; two pictures for one texture are refused.\n"
     "Alpha comes from the picture's alpha channel, else from the alpha\n"
     "picture (ALPHANAME.bmp or NAME_a.bmp), else the texture keeps its own;\n"
     "a texture whose header says it has no alpha stays opaque. A picture\n"
     "the texture shows already is unchanged, whatever the format; others\n"
     "are written in the texture's own format as replace writes them\n"
     "(palettised ones refused); a picture of another size is refused. A\n"
     "dictionary that cannot be read to its end is refused; in an archive,\n"
     "only that entry. Every picture is read, checked and compressed before\n"
     "anything is written; --dry-run stops there. One line per picture:\n"
     "replaced, unchanged or refused, the entry, index, name, picture, then\n"
     "the PSNR of the result against the picture or the reason; then one\n"
     "line per file or folder not used, with the reason. Exit 1 when\n"
     "anything was refused.\n"
     "--resize takes pictures of another size as replace --resize does;\n"
     "--format KIND rewrites every texture with a picture in that format.",
     CheckImport, RunImport},
    {"add", "PATH [--entry NAME] --name NAME --color FILE [--alpha FILE] [--alpha-name NAME] [--format KIND] [--mips] [--dry-run] [--undo FILE]",
     "Adds a new last texture named NAME (at most 31 bytes, not one the\n"
     "dictionary holds) made from the picture FILE, its alpha from --alpha\n"
     "(brightness) or its own alpha channel. Format: --format KIND, else\n"
     "DXT1 for an opaque picture and DXT5 for one with alpha; block\n"
     "formats need sides that are multiples of 4. --mips adds a whole chain\n"
     "of smaller levels.",
     CheckAdd, RunAdd},
    {"remove", "PATH [--entry NAME] --index N [--dry-run] [--undo FILE]", "Removes texture N.", CheckRemove, RunRemove},
    {"rename", "PATH [--entry NAME] --index N --name NEW [--alpha-name NEW] [--dry-run] [--undo FILE]",
     "Renames texture N (names hold at most 31 bytes); --alpha-name sets\n"
     "its alpha name too (\"\" clears it). Nothing else changes.",
     CheckRename, RunRename},
    {"new", "OUT.txd --from DIR --like MODEL.txd [--format KIND] [--mips] [--dry-run] [--undo FILE]",
     "Makes a new dictionary OUT.txd (which must not exist) with one\n"
     "texture per picture of DIR (.png, .tga, .bmp), named after the file,\n"
     "in name order; NAME_a.bmp is NAME's alpha. Library version, device\n"
     "id and platform are MODEL's. Formats as for add. The undo of new\n"
     "removes OUT.txd again while it holds what new wrote.",
     CheckNew, RunNew},
    {"compact", "ARCHIVE [--dry-run] [--undo FILE]",
     "Rewrites the archive without holes: every entry, in directory\n"
     "order, right after the one before (a new .img renamed over the old;\n"
     "the .dir of a version 1 archive alongside).",
     CheckCompact, RunCompact},
    {"watch", "PATH [--entry NAME] --from DIR [--mips] [--spec-formats]",
     "Watches DIR, laid out as import reads it, until interrupted (Ctrl+C\n"
     "or SIGTERM, which wait for a write under way to end): each time a\n"
     "picture there is saved whole (written over, or renamed over by a\n"
     "paint program), the texture it is named after is replaced from it as\n"
     "import replaces it, and the line import prints for it is printed.\n"
     "Only that picture's texture is written; a save that leaves the file\n"
     "as it was is not one. --mips rebuilds the smaller levels.",
     CheckWatch, RunWatch},
    {"undo", "FILE",
     "Puts back, byte for byte and lengths included, every file a write\n"
     "with --undo FILE changed. The journal must be whole and made by\n"
     "this account on this machine (it carries the mark of a key kept in\n"
     "~/.local/share/Pelmora/); each file must be the very file the\n"
     "journal names (no symbolic link, no special file), exactly as the\n"
     "write left it or, for a write that was stopped half-way, holding\n"
     "the old or the new bytes where it wrote and what it held before\n"
     "everywhere else. Otherwise it refuses, says what differs and\n"
     "changes nothing. A journal cut short means its run was stopped\n"
     "before it changed anything; a file already as it was before is\n"
     "reported as having nothing to restore. Writers lock the files they\n"
     "write: a second writer is refused (exit 1) while one is at work.",
     [](const TCliArgs&) {}, RunUndo},
};

const TExportKindRow kExportKinds[] = {
    {"bmp", TExportKind::Texture, "colour as a 24-bit BMP"},
    {"alpha", TExportKind::Alpha, "alpha as a grey BMP, named after the alpha name or NAME_a.bmp"},
    {"tga", TExportKind::Tga, "colour and alpha as a 32-bit TGA"},
    {"tga-rotated", TExportKind::TgaRotated, "the TGA turned by 180 degrees"},
    {"png", TExportKind::Png, "colour and alpha as a PNG"},
};

const TCommandRow* FindCommand(const std::string& name)
{
    for (const TCommandRow& row : kCommands)
        if (name == row.Name) return &row;
    return nullptr;
}

const TOptionRow* FindOption(const std::string& name)
{
    for (const TOptionRow& row : kOptions)
        if (name == row.Name) return &row;
    return nullptr;
}

// The options a synopsis names: every word that starts with "--", without
// the brackets and dots around it.
std::vector<std::string> SynopsisOptions(const std::string& synopsis)
{
    std::vector<std::string> options;
    for (std::size_t at = synopsis.find("--"); at != std::string::npos; at = synopsis.find("--", at + 2)) {
        const std::size_t end = synopsis.find_first_of(" ]", at);
        options.push_back(synopsis.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return options;
}

// The positional words of a synopsis: those before its first option.
std::vector<std::string> SynopsisWords(const std::string& synopsis)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < synopsis.size() && synopsis[at] != '[' && synopsis.compare(at, 2, "--") != 0) {
        const std::size_t end = std::min(synopsis.find(' ', at), synopsis.size());
        words.push_back(synopsis.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// "A, B or C".
std::string JoinWords(const std::vector<std::string>& words, const char* last = " and ")
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

// Levenshtein distance, for the suggestions of the nearest name.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean 'x'?" for the candidate nearest to `word`, when one is
// near enough to be a likely slip; empty otherwise.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates)
{
    constexpr std::size_t kMaxSlip = 3;
    const std::string* best = nullptr;
    std::size_t bestDistance = kMaxSlip + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(LowerAscii(word), candidate);
        if (distance < bestDistance && distance < candidate.size()) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return best ? "; did you mean '" + *best + "'?" : std::string();
}

std::vector<std::string> CommandNames()
{
    std::vector<std::string> names;
    for (const TCommandRow& row : kCommands) names.emplace_back(row.Name);
    return names;
}

// Spreads the positional words over the fields the command's synopsis names.
void PlaceWords(TCliArgs& args, const TCommandRow& command, const std::vector<std::string>& words)
{
    const std::vector<std::string> slots = SynopsisWords(command.Synopsis);
    const bool lastRepeats = !slots.empty() && slots.back().ends_with("...");
    Require(words.size() >= slots.size(), args.Command + " needs " + JoinWords(slots));
    if (!lastRepeats && words.size() > slots.size())
        throw TUsageError{"more than one " + slots.back() + ": '" + words[slots.size() - 1] + "' and '" +
                          words[slots.size()] + "'"};
    args.Words = words;
    args.Path = words.front();
}

TCliArgs ParseArgs(const std::vector<std::string>& argv)
{
    TCliArgs args;
    args.Command = argv.at(0);
    const TCommandRow* command = FindCommand(args.Command);
    Require(command != nullptr, "unknown command '" + args.Command + "'" + Suggestion(args.Command, CommandNames()));
    const std::vector<std::string> allowed = SynopsisOptions(command->Synopsis);
    std::vector<std::string> words, seen;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (word.rfind("--", 0) != 0) {
            words.push_back(word);
            continue;
        }
        const TOptionRow* option = FindOption(word);
        Require(option != nullptr && std::find(allowed.begin(), allowed.end(), word) != allowed.end(),
                "option " + word + " is not known to " + args.Command + Suggestion(word, allowed));
        Require(option->Repeatable || std::find(seen.begin(), seen.end(), word) == seen.end(),
                "option " + word + " is given more than once");
        seen.push_back(word);
        std::string value;
        if (option->TakesValue) {
            Require(i + 1 < argv.size(), word + " needs a value");
            value = argv[++i];
            // Most likely the value was left out; a path that does begin so can be written ./--name.
            Require(value.rfind("--", 0) != 0, word + " needs a value, but '" + value +
                                                   "' is an option (write ./" + value + " for a file of that name)");
        }
        option->Apply(args, value);
    }
    PlaceWords(args, *command, words);
    command->Check(args);
    return args;
}

// What --help and the manual page both say besides the tables, each a
// paragraph wrapped for a terminal.
constexpr const char* kSummary = "list, find, inspect, export, replace and import textures of texture dictionaries";
constexpr const char* kPathText =
    "PATH is a texture dictionary (.txd, or any extension but .img) or an .img\n"
    "archive: one that starts with \"VER2\" carries its own directory, any other\n"
    "needs its .dir directory beside it with the same base name.\n"
    "--entry NAME picks a dictionary inside an archive (name matched ignoring\n"
    "case, first match); info and replace need it for an archive.";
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

std::string FormatsText() { return "Formats (--format KIND): " + FormatCliNames() + "."; }

// `name` in a column `width` wide after `indent` spaces, then `text`, its
// further lines indented to the text's column.
std::string Columns(int indent, const std::string& name, int width, const std::string& text)
{
    const std::string margin(std::size_t(indent + width), ' ');
    return std::string(std::size_t(indent), ' ') + name + std::string(std::size_t(width) - name.size(), ' ') +
           ReplaceAll(text, "\n", "\n" + margin) + "\n";
}

std::string HelpText()
{
    std::string text = std::string("pelmora-cli - ") + kSummary + "\n\nUsage:\n";
    for (const TCommandRow& row : kCommands) text += std::string("  pelmora-cli ") + row.Name + " " + row.Synopsis + "\n";
    text += "  pelmora-cli --help\n  pelmora-cli --version\n\n";
    text += kPathText + std::string("\n\n") + kArchivesText + "\n" + FormatsText() + "\n\n";
    for (const TCommandRow& row : kCommands) text += Columns(0, row.Name, 9, row.Description);
    text += "\nExport kinds (--as KIND):\n";
    for (const TExportKindRow& row : kExportKinds) text += Columns(2, row.Name, 13, row.Description);
    text += std::string("\n") + kDamagedText + "\n\n" + kNamesText + "\n\nExit status:\n";
    for (const TExitRow& row : kExitStatuses) text += Columns(2, std::to_string(row.Status), 3, row.Meaning);
    return text;
}

// Text as roff input: backslashes and minus signs escaped, and no line
// that could be read as a request.
std::string Roff(const std::string& text)
{
    std::string roff;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) roff += "\\&";
        lineStart = c == '\n';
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
    while (begin < synopsis.size()) {
        std::size_t end = synopsis.find(' ', begin);
        if (end == std::string::npos) end = synopsis.size();
        const std::string word = synopsis.substr(begin, end - begin);
        const std::size_t first = word.find_first_not_of('[');
        const std::size_t last = word.find_last_not_of("].");
        if (!roff.empty()) roff += ' ';
        if (first == std::string::npos || last == std::string::npos || last < first) {
            roff += word;
        } else {
            const std::string core = word.substr(first, last + 1 - first);
            roff += word.substr(0, first) + (core.starts_with("--") ? "\\fB" : "\\fI") + Roff(core) + "\\fR" +
                    word.substr(last + 1);
        }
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

void ListTextures(const TDocument& doc, const TCliArgs& args, std::ostream& out)
{
    const auto& textures = doc.Dict.Textures;
    if (args.Json) {
        out << "{\"file\": " << JsonPath(args.Path);
        if (args.HasEntry) out << ", \"entry\": " << JsonPath(args.Entry);
        out << ", \"textures\": [";
    }
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const TTextureInfo& t = textures[i];
        if (args.Json) {
            out << (i ? ", " : "") << "{\"index\": " << i << ", \"name\": " << JsonString(TextureName(t))
                << ", \"depth\": \"" << DepthLabel(t.Depth()) << "\", \"width\": " << t.Width()
                << ", \"height\": " << t.Height() << ", \"compression\": \"" << CompressionName(t)
                << "\", \"mipmaps\": " << int(t.MipCount()) << "}";
        } else {
            out << i << '\t' << PrintableName(TextureName(t)) << '\t' << DepthLabel(t.Depth()) << '\t' << t.Width()
                << 'x' << t.Height() << '\t' << CompressionName(t) << '\t' << int(t.MipCount()) << '\n';
        }
    }
    if (args.Json) out << "]}\n";
}

void ListEntries(const TDocument& doc, const TCliArgs& args, std::ostream& out)
{
    if (args.Json) out << "{\"file\": " << JsonPath(args.Path) << ", \"entries\": [";
    bool first = true;
    for (std::size_t i = 0; i < doc.DictItems.size(); ++i) {
        const TDictItem& item = doc.DictItems[i];
        const TDirEntry& entry = doc.Archive.Entries[std::size_t(item.EntryIndex)];
        const std::int64_t offset = EntryOffset(doc, int(i));
        if (args.Json) {
            out << (first ? "" : ", ") << "{\"position\": " << item.EntryIndex
                << ", \"name\": " << JsonString(entry.Name()) << ", \"offset\": " << offset << "}";
        } else {
            out << item.EntryIndex << '\t' << PrintableName(entry.Name()) << '\t' << offset << '\n';
        }
        first = false;
    }
    if (args.Json) out << "]}\n";
}

int RunList(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    if (IsArchivePath(args.Path) && !args.HasEntry)
        ListEntries(doc, args, out);
    else
        ListTextures(doc, args, out);
    return FinishWithNotes(notes, err);
}

int RunInfo(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    const int index = args.Indices.front();
    // A texture the fault kept from being read is explained by the fault.
    if (notes.Fault.empty() || std::size_t(index) < doc.Dict.Textures.size())
        out << PrintableText(Latin1ToUtf8(InfoText(TextureAt(doc.Dict, index))), true) << '\n';
    return FinishWithNotes(notes, err);
}

} // namespace

std::string PrintableName(const std::string& raw) { return PrintableText(Latin1ToUtf8(raw)); }

std::string PrintableText(const std::string& utf8, bool keepLineBreaks)
{
    std::string printable;
    printable.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (byte == '\n' && keepLineBreaks) {
            printable += '\n';
        } else if (byte < 0x20 || byte == 0x7F || c1) {
            printable += '?';
            i += c1 ? 1 : 0;
        } else {
            printable += utf8[i];
        }
    }
    return printable;
}

TReadNotes ReadKeepingWhatWasRead(const std::function<void()>& read, const std::string& path, std::int64_t offset,
                                  const std::string& what)
{
    TReadNotes notes;
    try {
        read();
    } catch (const TPelmoraError& e) {
        notes.Fault = e.what();
    }
    if (!LooksLikeDictionary(path, offset)) {
        const std::string note = what + " does not look like a texture dictionary: it does not begin with a "
                                        "texture dictionary chunk";
        (notes.Fault.empty() ? notes.Warning : notes.Fault.append("\n")) += note;
    }
    return notes;
}

TReadNotes OpenForCli(TDocument& doc, const TCliArgs& args)
{
    if (std::filesystem::is_directory(args.Path))
        throw TPelmoraError(args.Path, "is a folder, not a texture dictionary or an archive");
    const bool archive = IsArchivePath(args.Path);
    // The window ignores a vanished dictionary; asked for one by name, say so.
    if (!archive && !FileExists(args.Path)) throw TPelmoraError(args.Path, "no such file");
    doc.Dict.Formats = args.SpecFormats ? TFormatSet::Basic : TFormatSet::All;
    if (!archive) return ReadKeepingWhatWasRead([&] { LoadDict(doc, args.Path); }, args.Path, 0, args.Path);
    LoadDict(doc, args.Path, /*openFirstEntry=*/false);
    const int item = args.HasEntry ? FindDictItem(doc, args.Entry) : -1;
    if (args.HasEntry && item < 0)
        throw TPelmoraError(doc.Archive.DirFileName, "no dictionary entry named '" + args.Entry + "'");
    if (!FileExists(args.Path)) {
        // Listing the entries needs only the directory; everything else reads the .img.
        if (args.HasEntry || args.Command != "list") throw TPelmoraError(args.Path, "no such file");
        TReadNotes notes;
        notes.Warning = args.Path + ": no such file; its entries are listed from " + doc.Archive.DirFileName;
        return notes;
    }
    if (!args.HasEntry) return {};
    return ReadKeepingWhatWasRead([&] { OpenDictItem(doc, item); }, args.Path, EntryOffset(doc, item),
                                  args.Path + " entry '" + args.Entry + "'");
}

std::int64_t ArchiveTextureCount(TDocument& doc)
{
    std::int64_t textures = 0;
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        try {
            OpenDictItem(doc, int(item));
        } catch (const TPelmoraError&) {
            // reported when the entry is read for the work itself
        }
        textures += std::int64_t(doc.Dict.Textures.size());
    }
    return textures;
}

std::int64_t EntryOffset(const TDocument& doc, int item)
{
    const TDirEntry& entry = doc.Archive.Entries[std::size_t(doc.DictItems[std::size_t(item)].EntryIndex)];
    return std::int64_t(entry.SectorOffset) * kSectorSize;
}

void PrintWarning(const TReadNotes& notes, std::ostream& err)
{
    if (!notes.Warning.empty()) err << "pelmora-cli: warning: " << PrintableText(notes.Warning) << '\n';
}

int FinishWithNotes(const TReadNotes& notes, std::ostream& err)
{
    if (notes.Fault.empty()) return kExitOk;
    err << "pelmora-cli: " << PrintableText(notes.Fault, true) << '\n';
    return kExitFailed;
}

std::string JsonPath(const std::string& path)
{
    // A byte that is not part of a UTF-8 sequence becomes U+FFFD, so that
    // the document stays valid.
    std::string out = "\"";
    for (const char c : ValidUtf8(path)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonString(const std::string& raw) { return JsonPath(Latin1ToUtf8(raw)); }

const TExportKindRow* FindExportKind(const std::string& name)
{
    for (const TExportKindRow& row : kExportKinds)
        if (name == row.Name) return &row;
    return nullptr;
}

std::string ExportKindNames()
{
    std::vector<std::string> names;
    for (const TExportKindRow& row : kExportKinds) names.emplace_back(row.Name);
    return JoinWords(names, " or ");
}

std::string ManPageText()
{
    std::string page = ".\\\" pelmora-cli(1), made by pelmora-manpage from the tables --help prints\n"
                       ".\\\" (src/app/unitCli.cpp): change them, not this page.\n"
                       ".TH PELMORA\\-CLI 1 \"\" \"Pelmora " + Roff(kVersion) + "\" \"User Commands\"\n"
                       ".SH NAME\npelmora\\-cli \\- " + Roff(kSummary) + "\n"
                       // Synopses neither hyphenated nor stretched to the margin.
                       ".SH SYNOPSIS\n.nh\n.ad l\n";
    for (const TCommandRow& row : kCommands)
        page += std::string(".B pelmora\\-cli ") + row.Name + "\n" + RoffSynopsis(row.Synopsis) + "\n.br\n";
    page += ".B pelmora\\-cli \\-\\-help\n.br\n.B pelmora\\-cli \\-\\-version\n.ad\n.hy\n"
            ".SH DESCRIPTION\n.B pelmora\\-cli\nworks on the same files as the window\n.BR pelmora (1),\n"
            "from the command line.\n";
    for (const std::string& paragraph : {std::string(kPathText), kArchivesText + std::string("\n") + FormatsText(),
                                         std::string(kDamagedText), std::string(kNamesText)})
        page += ".PP\n" + Roff(paragraph) + "\n";
    page += ".SH COMMANDS\n";
    for (const TCommandRow& row : kCommands) page += std::string(".SS ") + row.Name + "\n" + Roff(row.Description) + "\n";
    page += ".SH \"EXPORT KINDS\"\nWhat \\fBexport \\-\\-as\\fR \\fIKIND\\fR writes:\n";
    for (const TExportKindRow& row : kExportKinds)
        page += ".TP\n.B " + Roff(row.Name) + "\n" + Roff(row.Description) + "\n";
    page += ".SH \"EXIT STATUS\"\n";
    for (const TExitRow& row : kExitStatuses)
        page += ".TP\n.B " + std::to_string(row.Status) + "\n" + Roff(row.Meaning) + "\n";
    page += ".SH EXAMPLES\n.EX\n" + Roff(kManExamples) + "\n.EE\n.SH \"SEE ALSO\"\n.BR pelmora (1)\n";
    return page;
}

int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, const TCliTerminal& terminal)
{
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h") {
        (argv.empty() ? err : out) << HelpText();
        return argv.empty() ? kExitUsage : kExitOk;
    }
    if (argv[0] == "--version") {
        out << "pelmora-cli " << kVersion << '\n';
        return kExitOk;
    }
    if (std::find(argv.begin(), argv.end(), "--help") != argv.end()) {
        out << HelpText();
        return kExitOk;
    }
    try {
        TCliArgs args = ParseArgs(argv);
        args.Terminal = terminal;
        return FindCommand(args.Command)->Run(args, out, err);
    } catch (const TUsageError& e) {
        err << "pelmora-cli: " << e.Message << "\nTry 'pelmora-cli --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "pelmora-cli: " << PrintableText(e.what(), true) << '\n';
        return kExitFailed;
    }
}

} // namespace pelmora
