#include "app/unitCli.h"

#include "app/unitCliCommon.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ostream>

namespace pelmora {
namespace {

constexpr const char* kHelp = R"(pelmora-cli - list, inspect, export and replace textures of texture dictionaries

Usage:
  pelmora-cli list PATH [--entry NAME] [--json]
  pelmora-cli info PATH [--entry NAME] --index N
  pelmora-cli export PATH [--entry NAME] [--index N]... --as KIND --out DIR [--force]
  pelmora-cli replace PATH [--entry NAME] --index N --color FILE.bmp [--alpha FILE.bmp]
  pelmora-cli --help

PATH is a texture dictionary (.txd, or any extension but .img) or an .img
archive: one that starts with "VER2" carries its own directory, any other
needs its .dir directory beside it with the same base name.
--entry NAME picks a dictionary inside an archive (name matched ignoring
case, first match); info and replace need it for an archive.

list     For a dictionary, or an archive entry: one line per texture, tab-
         separated: index, name, depth ("8bit", "16bit", "32bit" or "???"),
         WIDTHxHEIGHT, compression, mip count. For an archive without
         --entry: one line per .txd entry: its position among all directory
         entries, its name, its byte offset in the .img. --json prints the
         same facts as one JSON document.
info     Prints the information text of texture N.
export   Writes the textures given by --index (all when none is given) into
         DIR. KIND is bmp (colour), alpha (alpha as grey BMP, named after the
         alpha name or NAME_a.bmp), tga, tga-rotated (turned by 180 degrees)
         or png (colour and alpha). Existing files are kept and reported
         unless --force. For an archive without --entry, every .txd entry is
         exported into DIR/ENTRY/. Nothing written earlier in the same run is
         overwritten: a later texture with a name already given out is
         written as NAME~INDEX.EXT, a later entry whose folder name differs
         only in case into DIR/ENTRY~POSITION/; the summary lists them.
replace  Compresses FILE.bmp (and the brightness of the --alpha bitmap as
         alpha) into texture N's DXT1 or DXT3 blocks and writes them over
         its data in place. Nothing else in the file changes.

Names from files are printed as ISO 8859-1 text in UTF-8.

Exit status: 0 success (for export: every texture written, or left on
purpose as an existing file kept or an unsupported format, as the summary
counts them), 1 the file could not be read or written as asked (message on
stderr), 2 usage error.
)";

struct TUsageError {
    std::string Message;
};

struct TOptionRule {
    const char* Name;
    bool TakesValue;
};

constexpr TOptionRule kOptions[] = {
    {"--entry", true}, {"--index", true}, {"--json", false}, {"--as", true},    {"--out", true},
    {"--force", false}, {"--color", true}, {"--alpha", true}, {"--help", false},
};

// Options each command accepts besides PATH.
const std::vector<std::string>& AllowedOptions(const std::string& command)
{
    static const std::vector<std::string> kList = {"--entry", "--json"};
    static const std::vector<std::string> kInfo = {"--entry", "--index"};
    static const std::vector<std::string> kExport = {"--entry", "--index", "--as", "--out", "--force"};
    static const std::vector<std::string> kReplace = {"--entry", "--index", "--color", "--alpha"};
    static const std::vector<std::string> kNone;
    if (command == "list") return kList;
    if (command == "info") return kInfo;
    if (command == "export") return kExport;
    if (command == "replace") return kReplace;
    return kNone;
}

int ParseIndex(const std::string& text)
{
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw TUsageError{"--index needs a texture index (0 or more), not '" + text + "'"};
    return value;
}

void ApplyOption(TCliArgs& args, const std::string& name, const std::string& value)
{
    if (name == "--entry") {
        args.Entry = value;
        args.HasEntry = true;
    } else if (name == "--index") {
        args.Indices.push_back(ParseIndex(value));
    } else if (name == "--json") {
        args.Json = true;
    } else if (name == "--as") {
        args.As = value;
    } else if (name == "--out") {
        args.Out = value;
    } else if (name == "--force") {
        args.Force = true;
    } else if (name == "--color") {
        args.Color = value;
    } else if (name == "--alpha") {
        args.Alpha = value;
    }
}

void Require(bool condition, const std::string& message)
{
    if (!condition) throw TUsageError{message};
}

// Checks what the options of `args` mean together for its command.
void Validate(const TCliArgs& args)
{
    const std::string& c = args.Command;
    Require(!args.Path.empty(), c + " needs a PATH");
    Require(!args.HasEntry || IsArchivePath(args.Path), "--entry applies to .img archives only");
    const bool single = c == "info" || c == "replace";
    if (single) Require(args.Indices.size() == 1, c + " needs exactly one --index N");
    // Indices count within one dictionary: an archive needs the entry named.
    Require(args.Indices.empty() || !IsArchivePath(args.Path) || args.HasEntry,
            c + " --index on an archive needs --entry NAME");
    if (c == "export") {
        static const char* const kKinds[] = {"bmp", "alpha", "tga", "tga-rotated", "png"};
        Require(std::find(std::begin(kKinds), std::end(kKinds), args.As) != std::end(kKinds),
                "export needs --as bmp, alpha, tga, tga-rotated or png");
        Require(!args.Out.empty(), "export needs --out DIR");
    }
    if (c == "replace") Require(!args.Color.empty(), "replace needs --color FILE.bmp");
}

TCliArgs ParseArgs(const std::vector<std::string>& argv)
{
    TCliArgs args;
    args.Command = argv.at(0);
    const std::vector<std::string>& allowed = AllowedOptions(args.Command);
    Require(!allowed.empty(), "unknown command '" + args.Command + "'");
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (word.rfind("--", 0) != 0) {
            Require(args.Path.empty(), "more than one PATH: '" + args.Path + "' and '" + word + "'");
            args.Path = word;
            continue;
        }
        const auto rule = std::find_if(std::begin(kOptions), std::end(kOptions),
                                       [&](const TOptionRule& r) { return word == r.Name; });
        Require(rule != std::end(kOptions) && std::find(allowed.begin(), allowed.end(), word) != allowed.end(),
                "option " + word + " is not known to " + args.Command);
        std::string value;
        if (rule->TakesValue) {
            Require(i + 1 < argv.size(), word + " needs a value");
            value = argv[++i];
        }
        ApplyOption(args, word, value);
    }
    Validate(args);
    return args;
}

std::string JsonString(const std::string& raw)
{
    std::string out = "\"";
    for (const char c : Latin1ToUtf8(raw)) {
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

void ListTextures(const TDocument& doc, const TCliArgs& args, std::ostream& out)
{
    const auto& textures = doc.Dict.Textures;
    if (args.Json) {
        out << "{\"file\": " << JsonString(args.Path);
        if (args.HasEntry) out << ", \"entry\": " << JsonString(args.Entry);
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
    if (args.Json) out << "{\"file\": " << JsonString(args.Path) << ", \"entries\": [";
    bool first = true;
    for (const TDictItem& item : doc.DictItems) {
        const TDirEntry& entry = doc.Archive.Entries[std::size_t(item.EntryIndex)];
        const std::int64_t offset = std::int64_t(entry.SectorOffset) * kSectorSize;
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

int RunList(const TCliArgs& args, std::ostream& out)
{
    TDocument doc;
    OpenForCli(doc, args);
    if (IsArchivePath(args.Path) && !args.HasEntry)
        ListEntries(doc, args, out);
    else
        ListTextures(doc, args, out);
    return kExitOk;
}

int RunInfo(const TCliArgs& args, std::ostream& out)
{
    TDocument doc;
    OpenForCli(doc, args);
    const TTextureInfo& texture = TextureAt(doc.Dict, args.Indices.front());
    out << PrintableText(Latin1ToUtf8(InfoText(texture)), true) << '\n';
    return kExitOk;
}

} // namespace

bool IsArchivePath(const std::string& path) { return LowerAscii(ExtractExt(path)) == ".img"; }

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

void OpenForCli(TDocument& doc, const TCliArgs& args)
{
    const bool archive = IsArchivePath(args.Path);
    // The window ignores a vanished dictionary; asked for one by name, say so.
    if (!archive && !FileExists(args.Path)) throw TPelmoraError(args.Path, "no such file");
    LoadDict(doc, args.Path, /*openFirstEntry=*/false);
    if (!archive || !args.HasEntry) return;

    const int item = FindDictItem(doc, args.Entry);
    if (item < 0)
        throw TPelmoraError(doc.Archive.DirFileName, "no dictionary entry named '" + args.Entry + "'");
    if (!FileExists(args.Path)) throw TPelmoraError(args.Path, "no such file");
    OpenDictItem(doc, item);
}

int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err)
{
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h") {
        (argv.empty() ? err : out) << kHelp;
        return argv.empty() ? kExitUsage : kExitOk;
    }
    if (std::find(argv.begin(), argv.end(), "--help") != argv.end()) {
        out << kHelp;
        return kExitOk;
    }
    try {
        const TCliArgs args = ParseArgs(argv);
        if (args.Command == "list") return RunList(args, out);
        if (args.Command == "info") return RunInfo(args, out);
        if (args.Command == "export") return RunExport(args, out, err);
        return RunReplace(args, out, err);
    } catch (const TUsageError& e) {
        err << "pelmora-cli: " << e.Message << "\nTry 'pelmora-cli --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "pelmora-cli: " << PrintableText(e.what(), true) << '\n';
        return kExitFailed;
    }
}

} // namespace pelmora
