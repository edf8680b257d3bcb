// pelmora-cli sheet: the contact sheet of a dictionary or archive.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitSheet.h"

#include <QGuiApplication>

#include <ostream>

namespace pelmora {
namespace {

// The sheet's captions need fonts, and Qt gives fonts to a QGuiApplication
// only. The offscreen platform needs no display, whatever QT_QPA_PLATFORM
// says. The application lives as long as the process: Qt's font database
// is not meant to outlive it. Starting it where XDG_RUNTIME_DIR is unset
// (a container, a su shell) makes Qt warn about a runtime folder the sheet
// never uses; warnings while it starts are dropped, so that the command's
// stderr holds its own messages only. Critical and fatal ones still show.
QtMessageHandler gStartupHandler = nullptr;

void EnsureFontsAvailable()
{
    if (QCoreApplication::instance()) return;
    static int argc = 3;
    static char arg0[] = "pelmora-cli", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    gStartupHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if ((type == QtCriticalMsg || type == QtFatalMsg) && gStartupHandler) gStartupHandler(type, context, text);
    });
    new QGuiApplication(argc, argv);
    qInstallMessageHandler(gStartupHandler);
}

// Every dictionary entry of the archive, each under its name; a fault in
// one is reported (after the entry's name) and the others still come.
// What sheet takes.
struct TSheetArgs : TDictArgs {
    std::string Out;   // --out FILE.png
    int Size = 128;    // --size PX: the thumbnails' side
    int Columns = 8;   // --columns N: thumbnails to a row
    bool Force = false;
};

TSheetArgs ReadSheetArgs(const TCliLine& line)
{
    TSheetArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    args.Out = line.Value("--out");
    args.Size = NumberValue(line, "--size", args.Size);
    args.Columns = NumberValue(line, "--columns", args.Columns);
    args.Force = line.Has("--force");
    Require(!args.Out.empty(), "sheet needs --out FILE.png");
    const int width = SheetWidth(args.Size, args.Columns);
    Require(width <= kMaxSheetSide, std::to_string(args.Columns) + " columns of " + std::to_string(args.Size) +
                                        "-pixel thumbnails make a sheet " + std::to_string(width) +
                                        " pixels wide; at most " + std::to_string(kMaxSheetSide) +
                                        ": fewer --columns or a smaller --size");
    return args;
}

bool ReadEntries(TDocument& doc, const TDictArgs& args, std::vector<TSheetSource>& sources, std::ostream& err)
{
    if (!FileExists(args.Path)) throw TPelmoraError(args.Path, "no such file");
    bool faultless = true;
    std::int64_t textures = 0;
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const std::string entryName = ItemEntry(doc, item).Name();
        TReadNotes notes = ReadKeepingWhatWasRead([&] { OpenDictItem(doc, int(item)); }, args.Path,
                                                  EntryOffset(doc, int(item)),
                                                  args.Path + " entry '" + Latin1ToUtf8(entryName) + "'");
        PrintWarning(notes, err);
        sources.push_back({doc.Dict, entryName});
        if (!notes.Fault.empty()) notes.Fault.insert(0, PrintableName(entryName) + ": ");
        if (FinishWithNotes(notes, err) != kExitOk) faultless = false;
        textures += std::int64_t(doc.Dict.Textures.size());
        if (textures > kMaxSheetTextures)
            throw TPelmoraError(args.Path, "holds more than " + std::to_string(kMaxSheetTextures) +
                                               " textures, more than one sheet draws; pick a dictionary with --entry");
    }
    return faultless;
}

} // namespace

int RunSheet(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TSheetArgs args = ReadSheetArgs(line);
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    std::vector<TSheetSource> sources;
    bool faultless = FinishWithNotes(notes, err) == kExitOk;
    if (IsArchivePath(args.Path) && !args.HasEntry)
        faultless = ReadEntries(doc, args, sources, err) && faultless;
    else
        sources.push_back({doc.Dict, ""});
    std::size_t textures = 0;
    for (const TSheetSource& source : sources) textures += source.Dict.Textures.size();
    if (textures == 0) {
        err << "pelmora-cli: " << args.Path << ": no texture to draw\n";
        return kExitFailed;
    }

    EnsureFontsAvailable();
    const TSheetResult result =
        WriteSheet(sources, args.Size, args.Columns, args.Out, [&args](const std::string&) { return args.Force; });
    if (!result.Kept.empty()) {
        err << "pelmora-cli: " << result.Kept << ": file exists, kept (--force overwrites)\n";
        return kExitFailed;
    }
    for (const std::string& page : result.Pages) out << page << '\n';
    out << textures << " textures (" << result.NotShown << " not shown) on " << result.Pages.size()
        << (result.Pages.size() == 1 ? " page\n" : " pages\n");
    return faultless ? kExitOk : kExitFailed;
}

} // namespace pelmora
