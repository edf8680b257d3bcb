/*
 * Sets up the command table, from which help, the manual page and dispatch all read their rows,
 * and the export-kind table. It also holds the argument readers and the file-opening step that the
 * subcommands share, plus RunCli, the entry point. RunCli answers help and --version itself.
 * Otherwise it parses the line, rolls back any interrupted write to the named files, and calls the
 * command's Run. It maps usage errors to exit 2 and other exceptions to exit 1. OpenForCli and
 * ReadKeepingWhatWasRead turn faults met while reading a dictionary into TReadNotes, so that the
 * textures read before the fault can still be listed or exported.
 */
#include "app/unitCli.h"

#include "app/unitCliCommon.h"
#include "app/unitCliHelp.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "pelmoraVersion.h"
#include "replace/unitJournal.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <ostream>

namespace pelmora {
namespace {

// The commands; help, the manual page, completion and dispatch all come
// from these rows.
const TCommandRow kCommands[] = {
    {"list", "PATH [--entry NAME] [--json]",
     "For a dictionary, or an archive entry: one line per texture, tab-\n"
     "separated: index, name, depth (\"8bit\", \"16bit\", \"32bit\" or \"???\"),\n"
     "WIDTHxHEIGHT, compression, mip count. For an archive without\n"
     "--entry: one line per .txd entry: its position among all directory\n"
     "entries, its name, its byte offset in the .img. --json prints the\n"
     "same facts as one JSON document.", RunList},
    {"info", "PATH [--entry NAME] --index N", "Prints the information text of texture N.", RunInfo},
    {"export", "PATH... [--entry NAME] [--index N]... --as KIND --out DIR [--force] [--spec-formats]",
     "Writes the textures given by --index (all when none is given) into\n"
     "DIR, as KIND (below). Existing files are kept and reported unless\n"
     "--force. For an archive without --entry, every .txd entry is\n"
     "exported into DIR/ENTRY/. Nothing written earlier in the same run is\n"
     "overwritten: a later texture with a name already given out is\n"
     "written as NAME~INDEX.EXT, a later entry whose folder name differs\n"
     "only in case into DIR/ENTRY~POSITION/; the summary lists them.\n"
     "Every format is decoded; --spec-formats takes only DXT1, DXT3,\n"
     "palettised and 32-bit textures, as the window does by default, and\n"
     "counts the others as unsupported.\n"
     "Several PATHs are exported each into a folder of its own, DIR/NAME/\n"
     "(NAME: the file's name without its extension), one after the other;\n"
     "--entry and --index then do not apply.", RunExport},
    {"sheet", "PATH [--entry NAME] --out FILE.png [--size PX] [--columns N] [--force]",
     "Draws every texture (for an archive without --entry, of every .txd\n"
     "entry, under a heading each) as a PX-pixel thumbnail (128 unless\n"
     "given, 32 to 1024) with its name, size and format beneath, alpha over\n"
     "a checkerboard, N to a row (8 unless given, 1 to 64), into the PNG\n"
     "file FILE.png. Textures beyond what one picture should hold (16000\n"
     "pixels high, 32 million pixels) go on further pages, FILE-2.png,\n"
     "FILE-3.png and so on; every file written is printed. An existing file\n"
     "is kept unless --force. A texture that cannot be shown gets a crossed\n"
     "box and keeps its caption.", RunSheet},
    {"find", "PATTERN PATH... [--json]",
     "Searches texture names and alpha names for PATTERN, ignoring case;\n"
     "\"*\" stands for any run of characters, \"?\" for one. PATH is a\n"
     "dictionary, an archive (every dictionary entry is searched) or a\n"
     "folder, searched recursively for .txd and .img files. One tab-\n"
     "separated line per hit: file, archive entry (empty for a dictionary\n"
     "file), index, name, format, WIDTHxHEIGHT, alpha name. Files that\n"
     "cannot be read are reported and the search goes on (exit 1).", RunFind},
    {"replace", "PATH [--entry NAME] --index N --color FILE [--alpha FILE] [--mips] [--resize] [--format KIND] [--dither] [--dry-run] [--undo FILE] [--json] [--spec-formats]",
     "Compresses the picture FILE (BMP, PNG, TGA, JPEG or any picture\n"
     "format Qt reads; alpha from the brightness of the --alpha picture,\n"
     "else the texture keeps its alpha; a texture whose header says it has\n"
     "none stays opaque, and the output says so) into texture N's own\n"
     "format (DXT1 to DXT5; 32-bit and 16-bit data written directly;\n"
     "palettised textures get a new palette of 256 colours, or 16 for a\n"
     "4-bit one, chosen for the picture; --dither diffuses the error of\n"
     "its colours, off by default). A picture of the texture's size is\n"
     "written over the texture's data in place, and only those bytes\n"
     "change. --mips also rebuilds every smaller mip level from the\n"
     "picture (each half the previous, box-filtered), where the level's\n"
     "stored size is what its sides need; otherwise they keep the old\n"
     "picture. --undo FILE keeps an undo journal (see undo).\n"
     "--spec-formats refuses every texture but DXT1 and DXT3 ones, as the\n"
     "window does by default.\n"
     "--resize lets the picture have another size: the texture takes it,\n"
     "and a texture with smaller levels (or --mips) gets a whole new chain\n"
     "of them. --format KIND (below) stores it in another format and\n"
     "implies --resize. Alpha then comes from --alpha, else the picture's\n"
     "own alpha channel, else the texture's when the size is kept, else\n"
     "opaque. With --resize or --format the dictionary is rewritten (see\n"
     "ARCHIVES).", RunReplace},
    {"import", "PATH... [--entry NAME] --from DIR [--mips] [--resize] [--format KIND] [--dither] [--dry-run] [--undo FILE] [--json] [--spec-formats]",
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
     "(palettised ones with a new palette, --dither as for replace); a\n"
     "picture of another size is refused. A dictionary that cannot be read\n"
     "to its end is refused; in an archive, only that entry. Every picture\n"
     "is read, checked and compressed before anything is written; --dry-run\n"
     "stops there. One line per picture:\n"
     "replaced, unchanged or refused, the entry, index, name, picture, then\n"
     "the PSNR of the result against the picture or the reason; then one\n"
     "line per file or folder not used, with the reason. Exit 1 when\n"
     "anything was refused.\n"
     "--resize takes pictures of another size as replace --resize does;\n"
     "--format KIND rewrites every texture with a picture in that format.\n"
     "Several PATHs are imported each from a folder of its own, DIR/NAME/,\n"
     "as export writes them; --entry then does not apply, and --json makes\n"
     "an array of their documents.", RunImport},
    {"add", "PATH [--entry NAME] --name NAME --color FILE [--alpha FILE] [--alpha-name NAME] [--format KIND] [--mips] [--dither] [--dry-run] [--undo FILE] [--json]",
     "Adds a new last texture named NAME (ASCII text of at most 31\n"
     "characters, not one the dictionary holds) made from the picture FILE,\n"
     "its alpha from --alpha (brightness) or its own alpha channel.\n"
     "Format: --format KIND, else DXT1 for an opaque picture and DXT5 for\n"
     "one with alpha; block formats need sides that are multiples of 4.\n"
     "--mips adds a whole chain of smaller levels. pal8 and pal4 choose a\n"
     "palette for the picture (--dither as for replace).", RunAdd},
    {"remove", "PATH [--entry NAME] --index N [--dry-run] [--undo FILE] [--json]", "Removes texture N.", RunRemove},
    {"rename", "PATH [--entry NAME] --index N --name NEW [--alpha-name NEW] [--dry-run] [--undo FILE] [--json]",
     "Renames texture N (names are ASCII text of at most 31 characters,\n"
     "not one another texture has); --alpha-name sets its alpha name too\n"
     "(\"\" clears it). Nothing else changes; the names it has already\n"
     "leave the file as it is.", RunRename},
    {"new", "OUT.txd --from DIR --like MODEL.txd [--format KIND] [--mips] [--dither] [--dry-run] [--undo FILE] [--json]",
     "Makes a new dictionary OUT.txd (which must not exist) with one\n"
     "texture per picture of DIR (.png, .tga, .bmp, or any picture format\n"
     "Qt reads, as for import), named after the file, in name order;\n"
     "NAME_a.bmp is NAME's alpha; every other file is listed as not used.\n"
     "Library version, device id and platform are MODEL's. Formats as for\n"
     "add. The undo of new removes OUT.txd again while it holds what new\n"
     "wrote.", RunNew},
    {"compact", "ARCHIVE [--drop-damaged] [--dry-run] [--undo FILE] [--json]",
     "Rewrites the archive without holes: every entry, in directory\n"
     "order, right after the one before (a new .img renamed over the old;\n"
     "the .dir of a version 1 archive alongside); entries that share\n"
     "sectors keep sharing them. An archive without holes is left as it\n"
     "is. An archive with entries that run past its end is refused, naming\n"
     "them; --drop-damaged cuts them to the bytes the file holds.", RunCompact},
    {"watch", "PATH [--entry NAME] --from DIR [--mips] [--spec-formats]",
     "Watches DIR, laid out as import reads it, until interrupted (Ctrl+C\n"
     "or SIGTERM, which wait for a write under way to end): each time a\n"
     "picture there is saved whole (written over, or renamed over by a\n"
     "paint program), the texture it is named after is replaced from it as\n"
     "import replaces it, and the line import prints for it is printed.\n"
     "Only that picture's texture is written; a save that leaves the file\n"
     "as it was is not one. --mips rebuilds the smaller levels.", RunWatch},
    {"undo", "FILE [--dry-run] [--json]",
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
     "write: a second writer is refused (exit 1) while one is at work.\n"
     "Changes are undone from the last back: refused because a later\n"
     "change came after it, undo names that change's journal when it lies\n"
     "beside this one. --dry-run checks the journal and prints what undo\n"
     "would restore (files, byte ranges or whole files, in its order)\n"
     "without writing.", RunUndo},
};

// The order of these rows is the order ExportKindNames joins them in for the --as message.
// FindExportKind compares names exactly, so "--as PNG" finds no row.
const TExportKindRow kExportKinds[] = {
    {"bmp", TExportKind::Texture, "colour as a 24-bit BMP"},
    {"alpha", TExportKind::Alpha, "alpha as a grey BMP, named after the alpha name or NAME_a.bmp"},
    {"tga", TExportKind::Tga, "colour and alpha as a 32-bit TGA"},
    {"tga-rotated", TExportKind::TgaRotated, "the TGA turned by 180 degrees"},
    {"png", TExportKind::Png, "colour and alpha as a PNG"},
};

// A write into one of the command's files that was stopped is rolled back
// before anything reads it. A journal (undo's) and a file yet to be made
// (new's) have none of their own; new reads its model, find takes a
// pattern first.
void RecoverBeforeReading(const TCliLine& line, std::ostream& err)
{
    // undo's words name a journal, which has no interrupted write of its own to roll back, so
    // nothing is recovered for it.
    if (line.Command == "undo") return;
    // For find the first word is the pattern, so recovery starts from the second word; e.g. find
    // "*road*" a.txd b.img checks a.txd and b.img. The empty check keeps begin()+1 from passing
    // end() on a line with no words.
    std::vector<std::string> paths(line.Words.begin() + (line.Command == "find" && !line.Words.empty() ? 1 : 0),
                                   line.Words.end());
    // new's own OUT.txd does not exist yet, so only the model named by --like is recovered.
    if (line.Command == "new") paths = {line.Value("--like")};
    // Missing paths and folders, which find accepts, are skipped. Each message from recovery is
    // printed as its own line on err, line breaks kept, and the command still runs.
    for (const std::string& path : paths)
        if (FileExists(path) && !std::filesystem::is_directory(path))
            for (const std::string& said : RecoverUnfinishedWrite(path))
                err << "pelmora-cli: " << PrintableText(said, true) << '\n';
}

} // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const TCommandRow> CommandRows() { return kCommands; }

std::span<const TExportKindRow> ExportKindRows() { return kExportKinds; }

// Takes the line's first word as PATH, so the line must hold at least one word.
TDictArgs ReadDictArgs(const TCliLine& line) { return ReadDictArgs(line, line.Words.front()); }

// Both checks below run before any file is opened, so a wrong combination is refused without
// reading anything.
TDictArgs ReadDictArgs(const TCliLine& line, const std::string& path)
{
    TDictArgs args;
    args.Command = line.Command;
    args.Path = path;
    args.HasEntry = line.Has("--entry");
    args.Entry = line.Value("--entry");
    // Without --spec-formats every format is decoded; with it only the basic set is.
    args.Formats = line.Has("--spec-formats") ? TFormatSet::Basic : TFormatSet::All;
    args.Json = line.Has("--json");
    args.Terminal = line.Terminal;
    // For example, list a.txd --entry x is refused here: an entry exists only inside a .img
    // archive.
    Require(!args.HasEntry || IsArchivePath(args.Path), "--entry applies to .img archives only");
    // Indices count within one dictionary: an archive needs the entry named.
    Require(!line.Has("--index") || !IsArchivePath(args.Path) || args.HasEntry,
            args.Command + " --index on an archive needs --entry NAME");
    return args;
}

TWriteArgs ReadWriteArgs(const TCliLine& line)
{
    // Every field is read whether or not the command uses it. The checks below refuse the
    // combinations that can never work.
    TWriteArgs args;
    args.DryRun = line.Has("--dry-run");
    args.Undo = line.Value("--undo");
    // Format names in any case, as list prints them in capitals.
    args.Format = LowerAscii(line.Value("--format"));
    args.Mips = line.Has("--mips");
    args.Dither = line.Has("--dither");
    // Only a non-empty name is checked, so the empty string keeps meaning "no --format". For
    // example, --format DXT5 becomes "dxt5" and is then looked up.
    Require(args.Format.empty() || FindFormatByCliName(args.Format),
            "--format needs " + FormatCliNames() + ", not '" + args.Format + "'");
    // --dry-run writes nothing, so it has nothing to journal and --undo cannot go with it.
    Require(!(args.DryRun && !args.Undo.empty()), "--dry-run writes nothing, so it takes no --undo FILE");
    return args;
}

// For args that came from ReadWriteArgs, a non-empty Format was already found once, so this
// returns nullptr only when --format was absent.
const TFormatRow* WantedFormat(const TWriteArgs& args)
{
    return args.Format.empty() ? nullptr : FindFormatByCliName(args.Format);
}

// IndexValues gives every --index in order. Zero indices or two or more are refused, e.g. info
// a.txd --index 1 --index 2.
int OneIndex(const TCliLine& line)
{
    const std::vector<int> indices = IndexValues(line);
    Require(indices.size() == 1, line.Command + " needs exactly one --index N");
    return indices.front();
}

// A single path returns at once, so --entry and --index stay allowed with one PATH.
void CheckSeveralPaths(const TCliLine& line, const std::vector<std::string>& paths)
{
    if (paths.size() == 1) return;
    Require(!line.Has("--entry") && !line.Has("--index"),
            line.Command + " takes --entry and --index with one PATH only: they name what is inside one file");
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        // The folder name is the stem lowered in ASCII, matching what RunEachPath makes under DIR.
        // For example, a.txd and A.img both give "a" and would write into the same folder, so the
        // second one is refused.
        const std::string name = LowerAscii(std::filesystem::path(path).stem().string());
        Require(std::find(names.begin(), names.end(), name) == names.end(),
                "two of the paths would share the folder '" + std::filesystem::path(path).stem().string() +
                    "'; give them one at a time");
        names.push_back(name);
    }
}

// The read runs first, and only a TPelmoraError is caught and kept as the fault; any other
// exception leaves this function. The document keeps whatever the read filled in before the fault.
TReadNotes ReadKeepingWhatWasRead(const std::function<void()>& read, const std::string& path, std::int64_t offset,
                                  const std::string& what)
{
    TReadNotes notes;
    try {
        read();
    } catch (const TPelmoraError& e) {
        notes.Fault = e.what();
    }
    // This check runs even after a read that went through, so a file that parses but does not
    // begin with a dictionary chunk still gets a note.
    if (!LooksLikeDictionary(path, offset)) {
        // The note goes into Warning when nothing failed. Otherwise it is appended to the fault
        // after a newline, giving a two-line fault such as "FILE: fault" then the note.
        const std::string note = what + " does not look like a texture dictionary: it does not begin with a "
                                        "texture dictionary chunk";
        (notes.Fault.empty() ? notes.Warning : notes.Fault.append("\n")) += note;
    }
    return notes;
}

// The checks run in a fixed order: folder, then .dir, then a missing dictionary, then the archive
// listing, then the entry lookup, then the .img itself. Each refusal names what was asked for.
TReadNotes OpenForCli(TDocument& doc, const TDictArgs& args)
{
    if (std::filesystem::is_directory(args.Path))
        throw TPelmoraError(args.Path, "is a folder, not a texture dictionary or an archive");
    // For example, gta3.dir is refused with a hint to open gta3.img. The last four characters are
    // cut off, so GTA3.DIR suggests GTA3.img.
    if (LowerAscii(ExtractExt(args.Path)) == ".dir")
        throw TUserError(args.Path, "is the directory of an archive, not a dictionary: open its .img (" +
                                        args.Path.substr(0, args.Path.size() - 4) + ".img), which reads it");
    const bool archive = IsArchivePath(args.Path);
    // The window ignores a vanished dictionary; asked for one by name, say so.
    if (!archive && !FileExists(args.Path)) throw TPelmoraError(args.Path, "no such file");
    // A dictionary is read from offset 0. Its faults come back as notes instead of exceptions.
    if (!archive) return ReadKeepingWhatWasRead([&] { LoadDict(doc, args.Path); }, args.Path, 0, args.Path);
    // This lists the archive's entries without reading any entry's dictionary. It comes before the
    // .img existence check, so list can still fall back on the .dir.
    LoadDict(doc, args.Path, /*openFirstEntry=*/false);
    // -1 stands for "no entry asked". A negative result from FindDictItem for a given name is
    // refused just below.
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
    // Without --entry, doc.Dict holds no textures. Mass export and ArchiveTextureCount open each
    // item themselves.
    if (!args.HasEntry) return {};
    // An entry is read at its own offset in the .img, and the chunk check looks there too. Notes
    // name it as "PATH entry 'NAME'".
    return ReadKeepingWhatWasRead([&] { OpenDictItem(doc, item); }, args.Path, EntryOffset(doc, item),
                                  args.Path + " entry '" + args.Entry + "'");
}

// Reads every dictionary entry, so this is a full pass over the archive. ExportOne calls it only
// when a progress line is shown.
std::int64_t ArchiveTextureCount(TDocument& doc)
{
    std::int64_t textures = 0;
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        try {
            // A fault is dropped here, and the textures read before it still count. The same fault
            // is reported when the work reads the entry again.
            OpenDictItem(doc, int(item));
        } catch (const TPelmoraError&) {
            // reported when the entry is read for the work itself
        }
        textures += std::int64_t(doc.Dict.Textures.size());
    }
    return textures;
}

// item must be a valid index into DictItems. The sector number is widened to 64 bits before the
// multiplication, so sector 3 gives 3 × kSectorSize bytes and large archives do not overflow.
std::int64_t EntryOffset(const TDocument& doc, int item)
{
    const TDirEntry& entry = doc.Archive.Entries[std::size_t(doc.DictItems[std::size_t(item)].EntryIndex)];
    return std::int64_t(entry.SectorOffset) * kSectorSize;
}

// An empty warning prints nothing. Line breaks in the warning print as "?", so it stays one line.
void PrintWarning(const TReadNotes& notes, std::ostream& err)
{
    if (!notes.Warning.empty()) err << "pelmora-cli: warning: " << PrintableText(notes.Warning) << '\n';
}

// The fault keeps its line breaks, so a fault with the chunk note appended prints as two lines. No
// fault gives kExitOk and prints nothing.
int FinishWithNotes(const TReadNotes& notes, std::ostream& err)
{
    if (notes.Fault.empty()) return kExitOk;
    err << "pelmora-cli: " << PrintableText(notes.Fault, true) << '\n';
    return kExitFailed;
}

// The first row whose name matches exactly, case included; nullptr for an unknown kind.
const TExportKindRow* FindExportKind(const std::string& name)
{
    for (const TExportKindRow& row : kExportKinds)
        if (name == row.Name) return &row;
    return nullptr;
}

// The kinds' names in table order, joined for the "export needs --as ..." message.
std::string ExportKindNames()
{
    std::vector<std::string> names;
    for (const TExportKindRow& row : kExportKinds) names.emplace_back(row.Name);
    return JoinWords(names, " or ");
}

int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, const TCliTerminal& terminal)
{
    // With no words at all, the help is a usage error and goes to err with exit 2. An explicit
    // --help or -h goes to out with exit 0.
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h") {
        (argv.empty() ? err : out) << HelpText();
        return argv.empty() ? kExitUsage : kExitOk;
    }
    if (argv[0] == "--version") {
        out << "pelmora-cli " << kVersion << '\n';
        return kExitOk;
    }
    // help alone prints the general text. help with one known command prints that command's text.
    if (argv[0] == "help") {
        if (argv.size() == 1) {
            out << HelpText();
            return kExitOk;
        }
        const TCommandRow* row = FindCommand(argv[1]);
        // For example, help exprot names the wrong word and adds Suggestion's hint. help export
        // list finds a row, so it only says that help takes one name.
        if (!row || argv.size() > 2) {
            err << "pelmora-cli: help takes one command name" +
                       (row ? std::string() : ", not '" + argv[1] + "'" + Suggestion(argv[1], CommandNames()))
                << "\nTry 'pelmora-cli --help'.\n";
            return kExitUsage;
        }
        out << CommandHelpText(*row);
        return kExitOk;
    }
    // After "--" a word is a path, never an option.
    const auto optionsEnd = std::find(argv.begin(), argv.end(), "--");
    // A --help anywhere before "--" prints the general help and exits 0, e.g. export a.txd --help.
    // After "--" it is a path, as in export -- --help.
    if (std::find(argv.begin(), optionsEnd, "--help") != optionsEnd) {
        out << HelpText();
        return kExitOk;
    }
    try {
        TCliLine line = ParseLine(argv);
        // ParseLine sees only the words, so the terminal facts are added afterwards, before any
        // command reads them.
        line.Terminal = terminal;
        // Interrupted writes are rolled back before the command opens its files. This is also done
        // for --dry-run, since a half-written file is unsafe to read either way.
        RecoverBeforeReading(line, err);
        // The command's own return value is the exit status.
        return FindCommand(line.Command)->Run(line, out, err);
    } catch (const TUsageError& e) {
        err << "pelmora-cli: " << e.Message << "\nTry 'pelmora-cli --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "pelmora-cli: " << PrintableText(e.what(), true) << '\n';
        return kExitFailed;
    }
}

} // namespace pelmora
