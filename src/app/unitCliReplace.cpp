// pelmora-cli replace: a texture's pixels from a picture, in place or,
// with another size or format, by rewriting the dictionary.

#include "app/unitCliCommon.h"
#include "app/unitCliRewrite.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "replace/unitJournal.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"

#include <ostream>

namespace pelmora {
namespace {

// What replace takes.
struct TReplaceArgs : TDictArgs, TWriteArgs {
    int Index = 0;
    std::string Color, Alpha;  // --color FILE, --alpha FILE
    bool Resize = false;       // --resize
};

TReplaceArgs ReadReplaceArgs(const TCliLine& line)
{
    TReplaceArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    args.Index = OneIndex(line);
    static_cast<TWriteArgs&>(args) = ReadWriteArgs(line);
    args.Color = line.Value("--color");
    args.Alpha = line.Value("--alpha");
    args.Resize = line.Has("--resize");
    Require(!args.Color.empty(), "replace needs --color FILE.bmp");
    return args;
}

int ReplaceResized(const TReplaceArgs& args, std::ostream& out, std::ostream& err)
{
    const int index = args.Index;
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult& r) {
            const TRgbaImage current = DecodeModelTexture(target.Model, index);
            const TRgbaImage picture = LoadRewritePicture(args.Color, args.Alpha, &current);
            RewriteTexture(target, index, picture, WantedFormat(args), args.Mips, r.Warnings, args.Dither);
        },
        RewriteOptions(args));
    return ReportRewrite(args, args.DryRun, result, "rewrote texture " + std::to_string(index), out, err,
                  ", \"index\": " + std::to_string(index));
}

} // namespace

int RunReplace(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TReplaceArgs args = ReadReplaceArgs(line);
    // The window ignores a colour path that names no file; asked by name, say so.
    if (!FileExists(args.Color)) throw TPelmoraError(args.Color, "no such file");
    if (!args.Alpha.empty() && !FileExists(args.Alpha)) throw TPelmoraError(args.Alpha, "no such file");
    if (!args.Undo.empty()) CheckNewJournalPath(args.Undo);
    if (args.Resize || !args.Format.empty()) return ReplaceResized(args, out, err);
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    // Nothing is written into a file that could not be read to its end.
    if (!notes.Fault.empty()) return FinishWithNotes(notes, err);
    const int index = args.Index;
    TReplaceReport report;
    try {
        ReplaceTextureInPlace(doc.Dict, index, args.Formats, args.Color, args.Alpha,
                              {args.Mips, args.Undo, args.DryRun, args.Dither}, &report);
    } catch (const TDimensionError& e) {
        // The window's words, which scripts may look for, then what they
        // leave unsaid: which bitmap is which size, and how to take the
        // picture at its own.
        err << "pelmora-cli: Invalid texture dimentions!\n"
            << PrintableText(e.Detail(), true) << '\n' << kResizeHint << '\n';
        return kExitFailed;
    }
    const TLevelCount& levels = report.Levels;
    const std::string name = TextureName(doc.Dict.Textures[std::size_t(index)]);
    if (args.Json) {
        out << "{\"command\": \"replace\", \"file\": " << JsonPath(args.Path)
            << ", \"entry\": " << (args.HasEntry ? JsonPath(args.Entry) : "null")
            << ", \"dry_run\": " << (args.DryRun ? "true" : "false") << ", \"index\": " << index
            << ", \"name\": " << JsonString(name) << ", \"alpha_ignored\": " << (report.AlphaIgnored ? "true" : "false")
            << ", \"levels_rebuilt\": " << levels.Rebuilt << ", \"levels_left\": " << levels.Left << "}\n";
        return kExitOk;
    }
    out << "replaced texture " << index << " '" << PrintableName(name) << "' in " << PrintableText(args.Path)
        << (args.HasEntry ? " entry " + PrintableText(args.Entry) : "") << (args.DryRun ? " (dry run: nothing written)" : "") << '\n';
    if (report.AlphaIgnored) out << kAlphaIgnored << "\n";
    if (levels.Rebuilt + levels.Left > 0)
        out << "smaller mip levels: " << levels.Rebuilt << " rebuilt, " << levels.Left << " left as they were"
            << (levels.Left > 0 && !args.Mips ? " (--mips rebuilds them)" : "") << '\n';
    return kExitOk;
}

} // namespace pelmora
