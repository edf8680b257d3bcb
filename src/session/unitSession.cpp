/*
 * Holds one open texture dictionary and turns each of the window's commands into a TResult. Every
 * command runs under Guard, so an exception becomes a refusal or a fault and never leaves the
 * session. Each write goes through Writing, which does several things in order. First it refuses
 * when the open files' stamps differ from those taken at the last Watch. Then it raises writing_
 * so the watcher's signals are ignored, and afterwards it rereads the document on the session
 * thread. Undo journals are kept with Written and replayed by Undo. Import is two steps:
 * PlanImport takes the write lock and stages the bytes, and WriteImport consumes that lock, so
 * they must run in that order.
 */
#include "session/unitSession.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitFind.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"
#include "imaging/unitCodecs.h"
#include "replace/unitJournal.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"
#include "replace/unitRewrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace pelmora {

namespace {

using TOutcome = TResult::TOutcome;

// The session's texts are the window's: translated in its context.
QString Tr(const char* text) { return QCoreApplication::translate("TfmMain", text); }

// Paths travel to the core as the bytes the file system uses.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
// The inverse of LocalPath, used for names the core hands back, such as an archive's directory
// file.
QString FromLocal(const std::string& path) { return QFile::decodeName(path.c_str()); }
// Names and texts read from files are 8-bit strings, shown as ISO 8859-1.
QString FromFile(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// Runs `command`, turning what it throws into the result the window shows.
template <typename TCommand>
TResult Guard(TCommand&& command)
{
    // The command's own result passes through unchanged. Only what it throws is turned into a
    // refusal or a fault.
    try {
        return command();
    } catch (const TUserError& error) {
        // A TUserError becomes a refusal: its text, read as UTF-8, is the message, and the status
        // text is empty.
        return {TOutcome::Refused, QString::fromUtf8(error.what()), {}};
    } catch (const std::exception& error) {
        return {TOutcome::Fault, QString::fromUtf8(error.what()), {}};
    } catch (...) {
        // Even a throw that is no std::exception yields a Fault with a fixed text, so no exception
        // leaves a session command.
        return {TOutcome::Fault, QStringLiteral("Unexpected error."), {}};
    }
}

// A successful result that carries only status-bar text and no message.
TResult Status(const QString& text) { return {TOutcome::Done, {}, text}; }

// The export's status text: how many files went where, and what was left.
QString ExportStatus(const TExportSummary& summary, const QString& folder)
{
    // For example, 12 written, 3 skipped and 0 unsupported: the text names 12 and the folder, adds
    // the skipped part, and leaves out the unsupported part because it is zero.
    QString text = Tr("Экспортировано файлов: %1 в %2").arg(summary.Written).arg(QDir::toNativeSeparators(folder));
    if (summary.Skipped > 0) text += Tr("; оставлено существующих: %1").arg(summary.Skipped);
    if (summary.Unsupported > 0) text += Tr("; неподдерживаемых: %1").arg(summary.Unsupported);
    return text;
}

// Adds one dictionary's counts to the run's total, so ExportAll reports all entries together.
void Add(TExportSummary& total, const TExportSummary& more)
{
    total.Written += more.Written;
    total.Skipped += more.Skipped;
    total.Unsupported += more.Unsupported;
}

// Thrown by a progress callback to end an export the user cancelled.
struct TCancelled {};

// Every texture index of the dictionary in order; three textures give {0, 1, 2}.
std::vector<int> AllIndices(const TDictionary& dict)
{
    std::vector<int> indices(dict.Textures.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = int(i);
    return indices;
}

QString ImportStatus(const TImportPlan& plan)
{
    // Each outcome is counted by adding its comparison, a bool that adds 0 or 1.
    int replaced = 0, unchanged = 0, refused = 0;
    for (const TImportItem& item : plan.Items) {
        replaced += item.Outcome == TImportOutcome::Replaced;
        unchanged += item.Outcome == TImportOutcome::Unchanged;
        refused += item.Outcome == TImportOutcome::Refused;
    }
    // Only the target's file name is shown, not its folder.
    return Tr("Импорт в %1: заменено %2, без изменений %3, отказано %4")
        .arg(QFileInfo(FromLocal(plan.Target)).fileName())
        .arg(replaced)
        .arg(unchanged)
        .arg(refused);
}

// What opening `path` into `doc` read without complaint yet is not what the
// user meant, as the command line says it; empty when nothing is.
QString OpenNote(const TDocument& doc, const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    // An archive opens even when the named file is missing, because its entries are listed from
    // its directory file. That case is told as a refusal naming that file.
    if (doc.Dict.IsArchive) {
        if (!FileExists(LocalPath(path)))
            return Tr("%1: нет такого файла; записи архива перечислены по %2")
                .arg(name, QDir::toNativeSeparators(FromLocal(doc.Archive.DirFileName)));
        return {};
    }
    // A file that loaded without error but does not start like a texture dictionary is also told
    // as a refusal.
    if (!LooksLikeDictionary(LocalPath(path), 0))
        return Tr("%1 не похож на словарь текстур: он не начинается с блока словаря текстур").arg(name);
    return {};
}

} // namespace

// An empty journalFolder means the default cache folder. context_ is a plain QObject on the
// constructing thread: it receives queued work and the watcher's connection, and both are dropped
// when it is destroyed.
TSession::TSession(QString journalFolder)
    : journalFolder_(journalFolder.isEmpty() ? DefaultJournalFolder() : std::move(journalFolder)),
      context_(std::make_unique<QObject>())
{
    // Watching needs the event loop of an application; without one (a
    // command-line test) the stamps still tell a stale view.
    if (QCoreApplication::instance()) {
        watcher_ = std::make_unique<QFileSystemWatcher>();
        // Which path changed is ignored: FilesChangedOnDisk compares the stamps of every open
        // file.
        QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, context_.get(),
                         [this](const QString&) { FilesChangedOnDisk(); });
    }
}

TSession::~TSession()
{
    // The session's undo journals are deleted when it ends, so undo never reaches beyond one
    // session.
    for (const TJournal& journal : journals_) QFile::remove(journal.Path);
}

QString TSession::DefaultJournalFolder()
{
    // NewJournalPath creates this folder on demand.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/journals");
}

void TSession::SetOptions(const TViewOptions& options) { options_ = options; }

// The AllFormats option widens the set of formats passed to the core for preview, export, replace
// and import.
TFormatSet TSession::Formats() const { return options_.AllFormats ? TFormatSet::All : TFormatSet::Basic; }

// ---------------------------------------------------------------- document

void TSession::Reset()
{
    // The closing_ callback runs while the document still holds the old file.
    if (closing_) closing_();
    ResetDict(doc_);
    openFile_.clear();
    currentItem_ = -1;
    // With openFile_ cleared, OpenFiles is empty, so the stamps become empty and every file watch
    // is dropped.
    Watch();
}

TResult TSession::Open(const QString& path)
{
    // openFile_ is set before loading and stays set if the load throws, so ReadAgain can try the
    // same path again.
    Reset();
    openFile_ = path;
    TResult result = Guard([&] {
        // A write into the file that was stopped is rolled back before it is read.
        QStringList recovered;
        // Recovery runs before LoadDict so that the read sees the rolled-back file. Each line it
        // reports joins the status text.
        for (const std::string& line : RecoverUnfinishedWrite(LocalPath(path)))
            recovered << QString::fromUtf8(line.c_str());
        LoadDict(doc_, LocalPath(path));
        // The first item is current when the list has any; otherwise it is -1.
        currentItem_ = doc_.DictItems.empty() ? -1 : 0;
        const QString note = OpenNote(doc_, path);
        // A note makes the open a refusal, although the document stays loaded as read.
        if (!note.isEmpty()) return TResult{TOutcome::Refused, note, {}};
        return recovered.isEmpty() ? TResult{} : Status(recovered.join(QStringLiteral("; ")));
    });
    // Runs after a failed open too, stamping whatever is at the path now.
    Watch();
    return result;
}

// ---------------------------------------------------------------- changes

std::vector<std::string> TSession::OpenFiles() const
{
    // No open file means nothing to stamp or watch.
    if (openFile_.isEmpty()) return {};
    std::vector<std::string> files{LocalPath(openFile_)};
    const TArchive& archive = doc_.Archive;
    // An archive's directory file is stamped and watched too, unless it is the same name as the
    // image file.
    if (doc_.Dict.IsArchive && !archive.DirFileName.empty() && archive.DirFileName != archive.ImgFileName)
        files.push_back(archive.DirFileName);
    return files;
}

std::vector<TFileStamp> TSession::CurrentStamps() const
{
    std::vector<TFileStamp> stamps;
    // One stamp per file, in OpenFiles' order, so the vectors compare equal only when every file's
    // stamp is unchanged.
    for (const std::string& file : OpenFiles()) stamps.push_back(FileStampOf(file));
    return stamps;
}

void TSession::Watch()
{
    // These stamps are what RefuseIfChanged and FilesChangedOnDisk compare against. toldOutside_
    // is cleared so the next outside change is told once more.
    stamps_ = CurrentStamps();
    toldOutside_ = false;
    if (!watcher_) return;
    // Every file watch is dropped first, since the open files may differ from the last document's.
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    WatchOpenFiles();
}

void TSession::WatchOpenFiles()
{
    for (const std::string& local : OpenFiles()) {
        const QString file = FromLocal(local);
        // A missing file is not added; it is added when a later signal finds it back, for example
        // after a rename over it.
        if (!watcher_->files().contains(file) && QFileInfo::exists(file)) watcher_->addPath(file);
    }
}

void TSession::FilesChangedOnDisk()
{
    // A file written anew and renamed into place is no longer watched.
    WatchOpenFiles();
    // Three cases are not told: a signal during the session's own write, a change already told
    // since the last Watch, and a signal that left every stamp as it was.
    if (writing_ > 0 || toldOutside_ || !FileChanged()) return;
    toldOutside_ = true;
    if (notice_) notice_(TChange::Outside);
}

// Compares against the stamps of the last Watch, so a write by the session itself counts only
// until its reread calls Watch.
bool TSession::FileChanged() const { return CurrentStamps() != stamps_; }

void TSession::OnSessionThread(std::function<void()> work)
{
    // On context_'s thread the work runs at once. From any other thread it is queued to that
    // thread's event loop and runs later.
    if (QThread::currentThread() == context_->thread())
        work();
    else
        QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void TSession::ReadAgainAndTell()
{
    // A fault stops the reading where it is: the lists show what was read,
    // and the entry's own fault shows when it is picked.
    try {
        if (!openFile_.isEmpty()) Reload();
    } catch (const std::exception&) {
    }
    // Stamps are taken after the reread, so they match what the document now shows, even when the
    // reread stopped at a fault.
    Watch();
    // The Document notice tells the window to show the document as reread.
    if (notice_) notice_(TChange::Document);
}

TResult TSession::ReadAgain()
{
    // Nothing to read again without an open file.
    if (openFile_.isEmpty()) return {TOutcome::Nothing, {}, {}};
    ReadAgainAndTell();
    return Status(Tr("Файл %1 прочитан заново").arg(QFileInfo(openFile_).fileName()));
}

std::optional<TResult> TSession::RefuseIfChanged()
{
    // No refusal when no file is open or every stamp still matches.
    if (openFile_.isEmpty() || !FileChanged()) return std::nullopt;
    // The reread may be queued and run later, while the refusal is returned now. The message asks
    // the user to repeat the command after it.
    OnSessionThread([this] { ReadAgainAndTell(); });
    return TResult{TOutcome::Refused,
                   Tr("%1 изменён другой программой после того, как был прочитан: ничего не записано. "
                      "Файл прочитан заново; повторите команду.")
                       .arg(QDir::toNativeSeparators(openFile_)),
                   {}};
}

template <typename TWrite>
TResult TSession::Writing(bool checkFresh, TWrite&& write)
{
    // Undo passes false, leaving the check to its journal.
    if (checkFresh)
        if (std::optional<TResult> refused = RefuseIfChanged()) return *refused;
    // writing_ stays raised until the queued reread below, so watcher signals caused by this very
    // write are not taken as an outside change.
    ++writing_;
    TResult result = Guard(std::forward<TWrite>(write));
    // Also after a refused or failed write: the file is shown as it is now.
    OnSessionThread([this] {
        // The reread also takes fresh stamps through Watch, so the session's own write does not
        // trip the next freshness check.
        ReadAgainAndTell();
        // Lowered only after the reread, on the session thread, so signals queued before it are
        // still ignored.
        --writing_;
    });
    return result;
}

void TSession::Written(const QString& journal, const QString& what)
{
    // No journal path, such as when NewJournalPath could not make its folder, means nothing to
    // undo.
    if (journal.isEmpty()) return;
    OnSessionThread([this, journal, what] {
        journals_.push_back({journal, what});
        // Once the list grows past kUndoHistory, the oldest journal's file is deleted and that
        // change can no longer be undone.
        if (journals_.size() > std::size_t(kUndoHistory)) {
            QFile::remove(journals_.front().Path);
            journals_.erase(journals_.begin());
        }
    });
}

TResult TSession::SelectEntry(int item)
{
    // Only archives have entries to pick; an item out of range does nothing.
    if (!doc_.Dict.IsArchive || item < 0 || std::size_t(item) >= doc_.DictItems.size())
        return {TOutcome::Nothing, {}, {}};
    // Set before opening, so the chosen item stays current even if OpenDictItem throws.
    currentItem_ = item;
    return Guard([&] {
        OpenDictItem(doc_, item);
        return TResult{};
    });
}

int TSession::CurrentEntry() const
{
    // Maps the listed item to its entry index in the archive. The result is -1 for a plain
    // dictionary or when no item is current.
    if (!doc_.Dict.IsArchive || currentItem_ < 0 || std::size_t(currentItem_) >= doc_.DictItems.size()) return -1;
    return doc_.DictItems[std::size_t(currentItem_)].EntryIndex;
}

void TSession::Reload()
{
    // The current item survives ResetDict and is reopened, so a reread stays on the same entry. If
    // the list shrank, currentItem_ keeps the old number but no entry is opened.
    const int item = currentItem_;
    ResetDict(doc_);
    LoadDict(doc_, LocalPath(openFile_), /*openFirstEntry=*/false);
    currentItem_ = item;
    if (item >= 0 && std::size_t(item) < doc_.DictItems.size() && doc_.Dict.IsArchive) OpenDictItem(doc_, item);
}

// ---------------------------------------------------------------- preview

TResult TSession::ShowTexture(int index, bool alphaOnly)
{
    // An index out of range leaves the preview as it was.
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {TOutcome::Nothing, {}, {}};
    return Guard([&] {
        // Show returning false means the texture's format cannot be decoded; this is told only in
        // the status text.
        if (!preview_.Show(doc_.Dict, index, Formats(), alphaOnly))
            return TResult{TOutcome::Nothing, {}, QStringLiteral("Error! Unsupported texture format.")};
        return TResult{};
    });
}

QImage TSession::PictureWithAlpha() const
{
    const TRgbaImage& pixels = preview_.Pixels();
    if (pixels.Width <= 0 || pixels.Height <= 0) return {};
    // The image wraps the preview's RGBA buffer with rows of Width*4 bytes, so a 256-wide image
    // has 1024-byte rows. copy() gives the QImage pixels of its own, valid after the preview
    // changes.
    return QImage(pixels.Pixels.data(), pixels.Width, pixels.Height, pixels.Width * 4, QImage::Format_RGBA8888)
        .copy();
}

std::optional<QRgb> TSession::PixelAt(int x, int y) const
{
    const TRgbaImage& pixels = preview_.Pixels();
    if (x < 0 || y < 0 || x >= pixels.Width || y >= pixels.Height) return std::nullopt;
    // Rows are stored one after another with 4 bytes per pixel. In a 10-wide image, pixel (3, 2)
    // starts at byte (2*10+3)*4 = 92. The size_t arithmetic keeps large images from overflowing
    // int.
    const std::uint8_t* p = pixels.Pixels.data() + (std::size_t(y) * std::size_t(pixels.Width) + std::size_t(x)) * 4;
    return qRgba(p[0], p[1], p[2], p[3]);
}

QString TSession::InfoText(int index) const
{
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {};
    // The core's info text is 8-bit and is shown as Latin-1.
    return FromFile(pelmora::InfoText(doc_.Dict.Textures[std::size_t(index)]));
}

// ---------------------------------------------------------------- export

TResult TSession::Export(const std::vector<int>& indices, TExportKind kind, const QString& folder,
                         const TAskOverwrite& askOverwrite)
{
    return Guard([&] {
        // The user's overwrite question is passed through, so each existing file can be kept or
        // replaced one by one.
        const TExportSummary summary =
            ExportSelected(doc_.Dict, indices, Formats(), LocalPath(folder), kind, askOverwrite);
        // An unsupported texture keeps its own status text.
        if (summary.Unsupported > 0) return Status(QStringLiteral("Error! Unsupported texture format."));
        return Status(ExportStatus(summary, folder));
    });
}

// Writes every texture as PNG. A plain dictionary goes straight into folder; an archive gets one
// sub-folder per entry.
TResult TSession::ExportAll(const QString& folder, bool overwrite, const TProgress& progress)
{
    // A document of its own, so that the listed entry stays as it is.
    TDocument all;
    // Formats is read once, so the whole run uses one format set.
    const TFormatSet formats = Formats();
    TExportSummary total;
    // The names and the build pool are shared by every dictionary of the run, so folder names
    // chosen earlier are known when later ones are chosen.
    TExportNames names;
    QStringList renamed; // names given instead of ones taken earlier in the run
    TBuildPool pool; // for every dictionary of an archive
    QStringList faults;
    bool cancelled = false;
    // Overwriting asks nothing, so no file is looked for before it is written.
    const TAskOverwrite keepOrOverwrite =
        overwrite ? TAskOverwrite() : TAskOverwrite([](const std::string&) { return false; });
    // The export folder as the bytes the file system uses.
    const std::string out = LocalPath(folder);
    // Exports every texture of whatever dictionary is loaded in `all` at the call. When the
    // progress callback returns false, TCancelled is thrown out through ExportSelected.
    const auto exportDict = [&](const std::string& into, const TProgress& dictProgress) {
        std::filesystem::create_directories(into);
        const TExportProgress step = [&](const TExportStep& done) {
            // Files given another name because theirs was taken earlier in the run are collected
            // for the status text.
            if (done.Renamed) renamed << QFileInfo(FromLocal(done.Path)).fileName();
            if (dictProgress && !dictProgress(done.Done, done.Total)) throw TCancelled{};
        };
        // The counts join the total only when ExportSelected returns, so a dictionary cancelled
        // mid-way adds nothing to them.
        Add(total, ExportSelected(all.Dict, AllIndices(all.Dict), formats, into, TExportKind::Png, keepOrOverwrite,
                                  step, &names, &pool));
    };
    TResult result = Guard([&] {
        try {
            // Read afresh from the file on disk, not from doc_.
            LoadDict(all, LocalPath(openFile_), /*openFirstEntry=*/false);
            if (!all.Dict.IsArchive) {
                // A plain dictionary gets the caller's progress, counted in textures.
                exportDict(out, progress);
                return TResult{};
            }
            // For an archive the caller's progress counts entries, and each entry's export gets no
            // progress of its own. A cancel is therefore seen only between entries.
            const int entries = int(all.DictItems.size());
            for (int item = 0; item < entries; ++item) {
                if (progress && !progress(item, entries)) throw TCancelled{};
                // item indexes the listed items, while position indexes Archive.Entries; the two
                // may differ.
                const int position = all.DictItems[std::size_t(item)].EntryIndex;
                const std::string entry = all.Archive.Entries[std::size_t(position)].Name();
                const std::string own = EntryFolderName(entry);
                // FolderName returns another name when own is already taken; that name is listed
                // with a trailing slash.
                const std::string folderName = names.FolderName(out, own, position);
                if (folderName != own) renamed << FromFile(folderName) + QLatin1Char('/');
                const std::string sub = out + "/" + Latin1ToUtf8(folderName);
                // A fault in one entry is reported; the others are still exported.
                try {
                    // TCancelled is not a std::exception, so it would pass the catch below. Here
                    // it cannot be thrown, since this export gets no progress.
                    OpenDictItem(all, item);
                    exportDict(sub, {});
                } catch (const std::exception& error) {
                    faults << FromFile(entry) + QStringLiteral(": ") + QString::fromUtf8(error.what());
                }
            }
            // Reports completion; its return value is ignored.
            if (progress) progress(entries, entries);
        } catch (const TCancelled&) {
            // Caught inside Guard, so the run still ends Done and the counts written so far reach
            // the status.
            cancelled = true;
        }
        return TResult{};
    });
    // Set even after a fault or a cancel, so it tells how much was written.
    result.Status = ExportStatus(total, folder);
    if (!renamed.isEmpty())
        result.Status += Tr("; под другим именем, так как своё было уже занято: %1").arg(renamed.join(QStringLiteral(", ")));
    if (cancelled) result.Status = Tr("Экспорт прерван. ") + result.Status;
    // Faults in single entries turn an otherwise finished run into a refusal that lists them one
    // per line.
    if (result.Done() && !faults.isEmpty()) {
        result.Outcome = TOutcome::Refused;
        result.Message = faults.join(QLatin1Char('\n'));
    }
    return result;
}

// ---------------------------------------------------------------- replace

TResult TSession::CheckReplaceable(int index) const
{
    // The core throws to refuse; Guard turns that into the result.
    return Guard([&] {
        pelmora::CheckReplaceable(doc_.Dict, index, Formats());
        return TResult{};
    });
}

QString TSession::NewJournalPath() const
{
    // An empty path when the folder cannot be made; Written then records no journal.
    if (!QDir().mkpath(journalFolder_)) return {};
    // A millisecond stamp plus a counter: two journals in one millisecond become …-0.undo and
    // …-1.undo.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    for (int n = 0;; ++n) {
        const QString path = QStringLiteral("%1/%2-%3.undo").arg(journalFolder_, stamp).arg(n);
        if (!QFileInfo::exists(path)) return path;
    }
}

TResult TSession::Replace(int index, const QString& colourPath, const QString& alphaPath)
{
    // Refused, with a reread, if another program changed the file since it was read.
    return Writing(/*checkFresh=*/true, [&] {
        // No texture chosen, or a colour picture that is not there: the
        // window does nothing and says nothing.
        if (index < 0 || !FileExists(LocalPath(colourPath))) return TResult{TOutcome::Nothing, {}, {}};
        // The view options decide mip rebuilding and dithering.
        TReplaceOptions options;
        options.RebuildMips = options_.RebuildMips;
        options.Dither = options_.Dither;
        const QString journal = NewJournalPath();
        options.JournalPath = LocalPath(journal);
        TReplaceReport report;
        try {
            // Only a size mismatch is caught here; any other error reaches Guard through Writing.
            ReplaceTextureInPlace(doc_.Dict, index, Formats(), LocalPath(colourPath), LocalPath(alphaPath), options,
                                  &report);
        } catch (const TDimensionError&) {
            // The window's refusal of a bitmap of another size, in the
            // words (and spelling) it has always had, untranslated.
            return TResult{TOutcome::Refused, QStringLiteral("Invalid texture dimentions!"), {}};
        }
        // The name comes from doc_, which still shows the document as read before the write; the
        // reread comes later.
        const QString name = FromFile(TextureName(doc_.Dict.Textures[std::size_t(index)]));
        Written(journal, Tr("замена текстуры %1 в %2").arg(name, QFileInfo(openFile_).fileName()));
        const TLevelCount& levels = report.Levels;
        // Smaller levels are those left as they were plus those rebuilt. Left 2 and Rebuilt 0
        // gives the first text, with 2 of 2. Left 0 and Rebuilt 5 gives the second text, with 5.
        // Both 0 keep the plain text.
        const int smaller = levels.Left + levels.Rebuilt;
        QString text = Tr("Заменена текстура %1").arg(name);
        if (levels.Left > 0)
            text = Tr("Заменён полный размер; меньшие мип-уровни (%1 из %2) остались прежними")
                       .arg(levels.Left)
                       .arg(smaller);
        else if (smaller > 0)
            text = Tr("Заменены полный размер и все мип-уровни (%1)").arg(smaller);
        // Appended to whichever text was chosen.
        if (report.AlphaIgnored) text += Tr("; альфа-канал картинки не учтён: у текстуры его нет");
        return Status(text);
    });
}

std::optional<QSize> TSession::OtherPictureSize(int index, const QString& path) const
{
    // nullopt both when the sizes already match and when the picture cannot be read as a picture
    // (TPelmoraError).
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return std::nullopt;
    const TTextureInfo& texture = doc_.Dict.Textures[std::size_t(index)];
    try {
        const TPictureSize size = PictureSize(LocalPath(path));
        // A value is returned only when the picture's size differs from the texture's.
        if (size == TPictureSize{texture.Width(), texture.Height()}) return std::nullopt;
        return QSize(size.Width, size.Height);
    } catch (const TPelmoraError&) {
        return std::nullopt;
    }
}

TResult TSession::ReplaceResized(int index, const QString& colourPath, const QString& alphaPath)
{
    // Checked before Writing, so an index out of range neither checks freshness nor rereads.
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {TOutcome::Nothing, {}, {}};
    return Writing(/*checkFresh=*/true, [&] {
        // A copy of the texture as it was read: CheckTextureAsRead compares the file against it,
        // and its name is used after the rewrite.
        const TTextureInfo read = doc_.Dict.Textures[std::size_t(index)];
        // -1 for a plain dictionary, otherwise the current entry's index.
        const int entry = CurrentEntry();
        const std::string colour = LocalPath(colourPath);
        // An alpha picture that is not there is passed as an empty path.
        const std::string alpha = FileExists(LocalPath(alphaPath)) ? LocalPath(alphaPath) : std::string();
        const QString journal = NewJournalPath();
        TRewriteOptions options;
        options.JournalPath = LocalPath(journal);
        // The rewrite is told what the document was read from, so it can check the file is still
        // that.
        options.Expected = doc_.Dict.ReadFrom;
        QSize size;
        // The lambda runs inside RewriteDictionary on its target. The picture's size is captured
        // there for the status text.
        const TRewriteResult result = RewriteDictionary(
            LocalPath(openFile_), entry,
            [&](TRewriteTarget& target, TRewriteResult& report) {
                CheckTextureAsRead(target, index, read);
                TRgbaImage picture = LoadRewritePicture(colour, alpha, nullptr);
                size = QSize(picture.Width, picture.Height);
                RewriteTexture(target, index, std::move(picture), nullptr, false, report.Warnings, options_.Dither);
            },
            options);
        const QString name = FromFile(TextureName(read));
        Written(journal, Tr("замена текстуры %1 в %2").arg(name, QFileInfo(openFile_).fileName()));
        // The status bar keeps to a short line; what else the rewrite said
        // (the core's words) is the message, shown in a box of its own.
        TResult done = Status(Tr("Текстура %1 теперь %2x%3").arg(name).arg(size.width()).arg(size.height()));
        QStringList notes;
        // Notes come first, then warnings, one per line in the message.
        for (const std::string& note : result.Notes) notes << QString::fromUtf8(note.c_str());
        for (const std::string& warning : result.Warnings) notes << QString::fromUtf8(warning.c_str());
        done.Message = notes.join(QLatin1Char('\n'));
        return done;
    });
}

// ---------------------------------------------------------------- import

TResult TSession::PlanImport(const QString& folder, TImportPlan& plan, const TImportChoices& choices,
                             const TProgress& progress)
{
    // The old plan and any earlier lock are dropped first, so a failed plan leaves nothing staged
    // or locked.
    plan = {};
    importLock_.reset();
    if (openFile_.isEmpty()) return {TOutcome::Nothing, {}, {}};
    // Refused, with a reread, when the file changed outside since it was read.
    if (std::optional<TResult> refused = RefuseIfChanged()) return *refused;
    TImportRewrite rewrite;
    rewrite.Resize = choices.Resize;
    rewrite.Dither = options_.Dither;
    // Without a chosen format, rewrite.Format keeps its default.
    if (choices.Format) rewrite.Format = FindFormatRow(*choices.Format);
    const TFormatSet formats = Formats();
    TResult result = Guard([&] {
        try {
            std::vector<std::string> recovered;  // said when the file was opened
            // The lock is taken before the file is read and stays in importLock_ after a good
            // plan.
            importLock_.emplace(LockForWriting(LocalPath(openFile_), recovered));
            // The plan reads a document of its own, every entry of an archive.
            TDocument target;
            LoadDict(target, LocalPath(openFile_), /*openFirstEntry=*/false);
            int planned = 0;
            // The new bytes wait in a staging file beside it (taken under
            // importLock_) as long as the plan lives.
            plan = pelmora::PlanImport(
                target, -1, LocalPath(folder), formats, choices.RebuildMips, rewrite,
                [&] {
                    // The total is not known before every entry is read.
                    if (progress && !progress(++planned, 0)) throw TCancelled{};
                },
                StageNewBytes());
            return TResult{};
        } catch (const TCancelled&) {
            // On cancel the plan is emptied and the result is Nothing, with only a status text.
            plan = {};
            return TResult{TOutcome::Nothing, {}, Tr("Импорт отменён: ничего не записано")};
        }
    });
    // The lock is kept only when planning ended Done; any other outcome frees it.
    if (!result.Done()) importLock_.reset();
    return result;
}

TResult TSession::WriteImport(const TImportPlan& plan, const TProgress& progress)
{
    // The lock goes when the write is done, whatever its outcome.
    std::optional<TWriteLock> lock = std::move(importLock_);
    importLock_.reset();
    if (!lock) return {TOutcome::Nothing, {}, {}};
    return Writing(/*checkFresh=*/true, [&] {
        const QString journal = NewJournalPath();
        // A journal is recorded only when some item replaces a texture.
        const bool writes = std::any_of(plan.Items.begin(), plan.Items.end(), [](const TImportItem& item) {
            return item.Outcome == TImportOutcome::Replaced;
        });
        const TImportWrites planned = PlanImportWrites(plan);
        const int parts = planned.Parts;
        int written = 0;
        // The write is not cancelled once it has begun: it is told no stop.
        pelmora::WriteImport(planned, LocalPath(journal), *lock, [&](const char* step) {
            // Only "write" steps move the progress, capped at the planned parts: with 4 parts, a
            // fifth write step still shows 4 of 4.
            if (progress && std::string_view(step) == "write") progress(std::min(++written, parts), parts);
        });
        // Released inside the write, before Writing queues its reread.
        lock.reset();
        if (writes) Written(journal, Tr("импорт в %1").arg(QFileInfo(FromLocal(plan.Target)).fileName()));
        return Status(ImportStatus(plan));
    });
}

// The core's phrases of an import's reasons, in the window's words. Paths
// and names around them stay as they are.
struct TReasonPhrase {
    // The core's text to look for.
    const char* Core;
    // The window's text: QT_TRANSLATE_NOOP only marks it for translation, and Tr translates it
    // when it is used.
    const char* Window;
};
// Each phrase is replaced as a substring wherever it occurs, in this order.
const TReasonPhrase kReasonPhrases[] = {
    {"only DXT1 and DXT3 textures can be replaced", QT_TRANSLATE_NOOP("TfmMain", "заменяются только текстуры DXT1 и DXT3")},
    {"textures of this format cannot be replaced", QT_TRANSLATE_NOOP("TfmMain", "текстуры этого формата не заменяются")},
    {"palettised textures cannot be replaced, as new pixels would need a new palette",
     QT_TRANSLATE_NOOP("TfmMain", "текстуры с палитрой не заменяются: новым пикселям нужна бы новая палитра")},
    {"no texture of this name", QT_TRANSLATE_NOOP("TfmMain", "нет текстуры с таким именем")},
    {"no dictionary entry of this name", QT_TRANSLATE_NOOP("TfmMain", "нет записи словаря с таким именем")},
    {"not a picture: its extension is none of the picture formats import reads",
     QT_TRANSLATE_NOOP("TfmMain", "не картинка: её расширение не из тех, что читает импорт")},
    {"a folder: the pictures of a dictionary are read from its folder itself",
     QT_TRANSLATE_NOOP("TfmMain", "папка: картинки словаря берутся из самой его папки")},
    {"not in an entry's folder: an archive's pictures are read from DIR/ENTRY/",
     QT_TRANSLATE_NOOP("TfmMain", "не в папке записи: картинки архива берутся из ПАПКА/ЗАПИСЬ/")},
    {"more than one picture", QT_TRANSLATE_NOOP("TfmMain", "больше одной картинки")},
    {"; keep one", QT_TRANSLATE_NOOP("TfmMain", "; оставьте одну")},
    {", but ", QT_TRANSLATE_NOOP("TfmMain", ", а ")},
    {" in entry '", QT_TRANSLATE_NOOP("TfmMain", " в записи '")},
};

// The phrase of the basic formats' refusal: with All formats the texture could be taken.
constexpr std::string_view kBasicFormatsOnly = "only DXT1 and DXT3 textures can be replaced";

// For example, "a.png: more than one picture; keep one" has both of its phrases replaced while
// "a.png" is left as it was.
QString TSession::ImportReasonText(const std::string& reason)
{
    QString text = QString::fromUtf8(reason.c_str());
    for (const TReasonPhrase& phrase : kReasonPhrases)
        text.replace(QString::fromUtf8(phrase.Core), Tr(phrase.Window));
    return text;
}

// Formats in FormatRows' order whose codec has an encoder.
std::vector<TTexFormat> TSession::ImportFormats()
{
    std::vector<TTexFormat> formats;
    for (const TFormatRow& row : FormatRows())
        if (CodecOf(row.Format).Encode) formats.push_back(row.Format);
    return formats;
}

QString TSession::ImportOutcomeText(const TImportItem& item) const
{
    switch (item.Outcome) {
    case TImportOutcome::Replaced: return Tr("заменить");
    case TImportOutcome::Unchanged: return Tr("без изменений");
    case TImportOutcome::Refused: break;
    }
    // The picture's path is in a column of its own: the reason starts after it.
    std::string_view reason = item.Reason;
    const std::string prefix = item.Picture + ": ";
    if (!item.Picture.empty() && reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
    return Tr("отказ: %1").arg(ImportReasonText(std::string(reason)));
}

QString TSession::ImportSummary(const TImportPlan& plan) const
{
    int replaced = 0, unchanged = 0, refused = 0;
    bool basicFormats = false;
    for (const TImportItem& item : plan.Items) {
        replaced += item.Outcome == TImportOutcome::Replaced;
        unchanged += item.Outcome == TImportOutcome::Unchanged;
        refused += item.Outcome == TImportOutcome::Refused;
        // Set when any item was refused only for being outside the basic formats, which brings the
        // hint below.
        basicFormats = basicFormats || item.Reason.find(kBasicFormatsOnly) != std::string::npos;
    }
    QStringList lines{Tr("Заменить: %1; без изменений: %2; отказ: %3; без картинки: %4; файлов не использовано: %5")
                          .arg(replaced)
                          .arg(unchanged)
                          .arg(refused)
                          .arg(plan.WithoutPicture)
                          .arg(plan.Unused.size())};
    // An empty plan gets a hint on where pictures are looked for, which differs for an archive and
    // a plain dictionary.
    if (plan.Items.empty())
        lines << (doc_.Dict.IsArchive
                      ? Tr("Ни одна картинка не названа как текстура. Картинки архива берутся из папки каждой "
                           "записи (ПАПКА/ЗАПИСЬ/), как их раскладывает «Экспортировать всё в PNG».")
                      : Tr("Ни одна картинка не названа как текстура, как их называет экспорт."));
    // The hint shows only while the All formats option is off.
    if (basicFormats && !options_.AllFormats)
        lines << Tr("Текстуры других форматов, кроме DXT1 и DXT3, заменяются с опцией «Все форматы» (меню «Опции»).");
    for (const std::string& fault : plan.Faults) lines << ImportReasonText(fault);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- find

TResult TSession::Find(const QString& pattern, std::vector<TFoundTexture>& found) const
{
    found.clear();
    if (openFile_.isEmpty() || pattern.isEmpty()) return {TOutcome::Nothing, {}, {}};
    // Without * or ?, the pattern is searched as a substring: "wall" becomes "*wall*".
    const bool wildcard = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
    const QString whole = wildcard ? pattern : QStringLiteral("*") + pattern + QStringLiteral("*");
    QStringList faults;
    TResult result = Guard([&] {
        FindTextures(
            whole.toStdString(), LocalPath(openFile_),
            [&](const TTextureHit& hit) {
                const TTextureInfo& texture = hit.Texture;
                const std::string name = TextureName(texture);
                // An empty entry means a plain dictionary, listed as item 0. The alpha name is
                // filled only when the texture's own name does not match the pattern.
                found.push_back({hit.Entry.empty() ? 0 : FindDictItem(doc_, hit.Entry), FromFile(hit.Entry), hit.Index,
                                 FromFile(name), QStringLiteral("%1x%2").arg(texture.Width()).arg(texture.Height()),
                                 QString::fromStdString(FormatLabel(texture)),
                                 WildcardMatch(whole.toStdString(), name) ? QString() : FromFile(AlphaName(texture))});
            },
            [&](const std::string& message) { faults << QString::fromUtf8(message.c_str()); });
        return TResult{};
    });
    // The count is set even on a fault, so the hits found before it still show.
    result.Status = Tr("Найдено текстур: %1").arg(found.size());
    // Faults reported through the callback turn a finished search into a refusal that lists them.
    if (result.Done() && !faults.isEmpty()) {
        result.Outcome = TOutcome::Refused;
        result.Message = faults.join(QLatin1Char('\n'));
    }
    return result;
}

// ---------------------------------------------------------------- undo

TResult TSession::Change(const QString& what, const std::function<TResult(const std::string& journal)>& write)
{
    // A generic journalled write for commands outside this file; it is refused, with a reread, if
    // the file changed outside.
    return Writing(/*checkFresh=*/true, [&] {
        const QString journal = NewJournalPath();
        // The command writes the journal to this path when it changes something.
        TResult result = write(LocalPath(journal));
        // A write that found nothing to change left no journal.
        if (result.Done() && QFileInfo::exists(journal)) Written(journal, what);
        return result;
    });
}

TResult TSession::Undo()
{
    // With no journal kept there is nothing to undo, which is told as a plain status.
    if (journals_.empty()) return Status(Tr("Нечего отменять"));
    // Taken off the history before undoing, so it is not offered again even if UndoJournal throws.
    const TJournal last = journals_.back();
    journals_.pop_back();
    // The journal checks the file itself: no view of it is needed.
    return Writing(/*checkFresh=*/false, [&] {
        UndoJournal(LocalPath(last.Path));
        // The journal file is deleted only after its undo succeeded.
        QFile::remove(last.Path);
        QString text = Tr("Отменено: %1").arg(last.What);
        // Tells how many changes can still be undone.
        if (!journals_.empty()) text += Tr("; можно отменить ещё %1").arg(journals_.size());
        return Status(text);
    });
}

} // namespace pelmora
