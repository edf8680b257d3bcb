// pelmora-cli watch: import each picture as it is saved.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "replace/unitImport.h"
#include "replace/unitWriteLock.h"
#include "session/unitPictureWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// What watch takes.
struct TWatchArgs : TDictArgs {
    std::string From;  // --from DIR
    bool Mips = false; // --mips
};

volatile std::sig_atomic_t StopAsked = 0;

void AskStop(int) { StopAsked = 1; }

// While it lives, SIGINT and SIGTERM only ask the watch to stop: it ends
// between two imports, never inside a write.
class TStopSignals {
public:
    TStopSignals()
    {
        StopAsked = 0;
        struct sigaction action {};
        action.sa_handler = AskStop;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &savedInt_);
        sigaction(SIGTERM, &action, &savedTerm_);
    }
    ~TStopSignals()
    {
        sigaction(SIGINT, &savedInt_, nullptr);
        sigaction(SIGTERM, &savedTerm_, nullptr);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    struct sigaction savedInt_ {}, savedTerm_ {};
};

// The archive entry whose pictures `folder` holds, named as a mass export
// names it (ENTRY, or ENTRY~POSITION), ignoring case; -1 when none is.
int EntryItemOfFolder(const TDocument& doc, const std::string& folder)
{
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const int position = doc.DictItems[item].EntryIndex;
        const std::string name = LowerAscii(EntryFolderName(doc.Archive.Entries[std::size_t(position)].Name()));
        if (LowerAscii(folder) == name || LowerAscii(folder) == name + "~" + std::to_string(position)) return int(item);
    }
    return -1;
}

// Imports the saved picture `picture` into the texture named after it, as
// import does, and prints import's line for it.
void ImportSaved(const TWatchArgs& args, const std::string& picture, std::ostream& out, std::ostream& err)
{
    const TWriteLock lock(TWriteLock::DocumentFiles(args.Path));
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    if (!notes.Fault.empty()) throw TUserError(notes.Fault);
    const fs::path folder = fs::path(picture).parent_path();
    int item = args.HasEntry ? FindDictItem(doc, args.Entry) : -1;
    const bool entryFolders = doc.Dict.IsArchive && !args.HasEntry;
    if (entryFolders) item = EntryItemOfFolder(doc, folder.filename().string());
    const bool placed = entryFolders ? item >= 0 && fs::equivalent(folder.parent_path(), args.From)
                                     : fs::equivalent(folder, args.From);
    TImportRewrite only;
    only.OnlyPicture = FileNamePart(picture);
    TImportPlan plan =
        placed ? PlanImport(doc, item, folder.string(), args.Formats, args.Mips, only) : TImportPlan{};
    // Only the texture the saved picture (or alpha picture) belongs to:
    // planned alone, and its name's refusals alone reported.
    std::erase_if(plan.Items, [&](const TImportItem& i) {
        return FileNamePart(i.Picture) != FileNamePart(picture) && FileNamePart(i.AlphaPicture) != FileNamePart(picture);
    });
    if (plan.Items.empty()) {
        out << "not used\t\t\t\t" << PrintableText(picture) << "\tno texture is named after it here\n" << std::flush;
        return;
    }
    ApplyImport(plan, "", lock);
    for (const TImportItem& i : plan.Items) {
        for (const std::string& warning : i.Warnings) err << "pelmora-cli: warning: " << PrintableText(warning) << '\n';
        PrintImportItem(i, out);
    }
    out << std::flush;
}

} // namespace

int RunWatch(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    TWatchArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    args.From = line.Value("--from");
    args.Mips = line.Has("--mips");
    Require(!args.From.empty(), "watch needs --from DIR");
    {
        // The file must open as import opens it before anything is watched.
        TDocument doc;
        const TReadNotes notes = OpenForCli(doc, args);
        PrintWarning(notes, err);
        if (!notes.Fault.empty()) return FinishWithNotes(notes, err);
    }
    if (!fs::is_directory(args.From)) throw TPelmoraError(args.From, "no such folder");
    static int argc = 1;
    static char name[] = "pelmora-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

    const TStopSignals stopSignals;
    TPictureWatcher watcher([&](const QString& path) {
        // One picture's fault is told, and the watch goes on.
        try {
            ImportSaved(args, QFile::encodeName(path).toStdString(), out, err);
        } catch (const std::exception& error) {
            err << "pelmora-cli: " << PrintableText(error.what(), true) << '\n' << std::flush;
        }
    });
    watcher.WatchFolder(QFile::decodeName(args.From.c_str()));
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [] {
        if (StopAsked) QCoreApplication::quit();
    });
    stop.start(50);
    out << "watching " << PrintableText(args.From) << " for pictures of " << PrintableText(args.Path)
        << "; Ctrl+C ends\n" << std::flush;
    QCoreApplication::exec();
    out << "stopped watching\n" << std::flush;
    return kExitOk;
}

} // namespace pelmora
