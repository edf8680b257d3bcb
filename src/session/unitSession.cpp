#include "session/unitSession.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitFind.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"
#include "replace/unitJournal.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"
#include "replace/unitRewrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
QString FromLocal(const std::string& path) { return QFile::decodeName(path.c_str()); }
// Names and texts read from files are 8-bit strings, shown as ISO 8859-1.
QString FromFile(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// Runs `command`, turning what it throws into the result the window shows.
template <typename TCommand>
TResult Guard(TCommand&& command)
{
    try {
        return command();
    } catch (const TUserError& error) {
        return {TOutcome::Refused, QString::fromUtf8(error.what()), {}};
    } catch (const std::exception& error) {
        return {TOutcome::Fault, QString::fromUtf8(error.what()), {}};
    } catch (...) {
        return {TOutcome::Fault, QStringLiteral("Unexpected error."), {}};
    }
}

TResult Status(const QString& text) { return {TOutcome::Done, {}, text}; }

// The export's status text: how many files went where, and what was left.
QString ExportStatus(const TExportSummary& summary, const QString& folder)
{
    QString text = Tr("Экспортировано файлов: %1 в %2").arg(summary.Written).arg(QDir::toNativeSeparators(folder));
    if (summary.Skipped > 0) text += Tr("; оставлено существующих: %1").arg(summary.Skipped);
    if (summary.Unsupported > 0) text += Tr("; неподдерживаемых: %1").arg(summary.Unsupported);
    return text;
}

void Add(TExportSummary& total, const TExportSummary& more)
{
    total.Written += more.Written;
    total.Skipped += more.Skipped;
    total.Unsupported += more.Unsupported;
}

// Thrown by a progress callback to end an export the user cancelled.
struct TCancelled {};

std::vector<int> AllIndices(const TDictionary& dict)
{
    std::vector<int> indices(dict.Textures.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = int(i);
    return indices;
}

QString ImportStatus(const TImportPlan& plan)
{
    int replaced = 0, unchanged = 0, refused = 0;
    for (const TImportItem& item : plan.Items) {
        replaced += item.Outcome == TImportOutcome::Replaced;
        unchanged += item.Outcome == TImportOutcome::Unchanged;
        refused += item.Outcome == TImportOutcome::Refused;
    }
    return Tr("Импорт в %1: заменено %2, без изменений %3, отказано %4")
        .arg(QFileInfo(FromLocal(plan.Target)).fileName())
        .arg(replaced)
        .arg(unchanged)
        .arg(refused);
}

} // namespace

TSession::TSession(QString journalFolder)
    : journalFolder_(journalFolder.isEmpty() ? DefaultJournalFolder() : std::move(journalFolder))
{
}

QString TSession::DefaultJournalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/journals");
}

void TSession::SetOptions(const TViewOptions& options)
{
    options_ = options;
    doc_.Dict.Formats = options.AllFormats ? TFormatSet::All : TFormatSet::Basic;
}

// ---------------------------------------------------------------- document

void TSession::Reset()
{
    if (closing_) closing_();
    ResetDict(doc_);
    doc_.Dict.Formats = options_.AllFormats ? TFormatSet::All : TFormatSet::Basic;
    openFile_.clear();
    currentItem_ = -1;
}

TResult TSession::Open(const QString& path)
{
    Reset();
    openFile_ = path;
    return Guard([&] {
        LoadDict(doc_, LocalPath(path));
        currentItem_ = doc_.DictItems.empty() ? -1 : 0;
        return TResult{};
    });
}

TResult TSession::SelectEntry(int item)
{
    if (!doc_.Dict.IsArchive || item < 0 || std::size_t(item) >= doc_.DictItems.size())
        return {TOutcome::Nothing, {}, {}};
    currentItem_ = item;
    return Guard([&] {
        OpenDictItem(doc_, item);
        return TResult{};
    });
}

void TSession::Reload()
{
    const int item = currentItem_;
    ResetDict(doc_);
    LoadDict(doc_, LocalPath(openFile_), /*openFirstEntry=*/false);
    currentItem_ = item;
    if (item >= 0 && std::size_t(item) < doc_.DictItems.size() && doc_.Dict.IsArchive) OpenDictItem(doc_, item);
}

// ---------------------------------------------------------------- preview

TResult TSession::ShowTexture(int index, bool alphaOnly)
{
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {TOutcome::Nothing, {}, {}};
    return Guard([&] {
        if (!preview_.Show(doc_.Dict, index, alphaOnly))
            return TResult{TOutcome::Nothing, {}, QStringLiteral("Error! Unsupported texture format.")};
        return TResult{};
    });
}

QImage TSession::PictureWithAlpha() const
{
    const TRgbaImage& pixels = preview_.Pixels();
    if (pixels.Width <= 0 || pixels.Height <= 0) return {};
    return QImage(pixels.Pixels.data(), pixels.Width, pixels.Height, pixels.Width * 4, QImage::Format_RGBA8888)
        .copy();
}

std::optional<QRgb> TSession::PixelAt(int x, int y) const
{
    const TRgbaImage& pixels = preview_.Pixels();
    if (x < 0 || y < 0 || x >= pixels.Width || y >= pixels.Height) return std::nullopt;
    const std::uint8_t* p = pixels.Pixels.data() + (std::size_t(y) * std::size_t(pixels.Width) + std::size_t(x)) * 4;
    return qRgba(p[0], p[1], p[2], p[3]);
}

QString TSession::InfoText(int index) const
{
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {};
    return FromFile(pelmora::InfoText(doc_.Dict.Textures[std::size_t(index)]));
}

// ---------------------------------------------------------------- export

TResult TSession::Export(const std::vector<int>& indices, TExportKind kind, const QString& folder,
                         const TAskOverwrite& askOverwrite)
{
    return Guard([&] {
        const TExportSummary summary = ExportSelected(doc_.Dict, indices, LocalPath(folder), kind, askOverwrite);
        // An unsupported texture keeps its own status text.
        if (summary.Unsupported > 0) return Status(QStringLiteral("Error! Unsupported texture format."));
        return Status(ExportStatus(summary, folder));
    });
}

TResult TSession::ExportAll(const QString& folder, bool overwrite, const TProgress& progress)
{
    // A document of its own, so that the listed entry stays as it is.
    TDocument all;
    all.Dict.Formats = doc_.Dict.Formats;
    TExportSummary total;
    TExportNames names;
    TBuildPool pool; // for every dictionary of an archive
    QStringList faults;
    bool cancelled = false;
    // Overwriting asks nothing, so no file is looked for before it is written.
    const TAskOverwrite keepOrOverwrite =
        overwrite ? TAskOverwrite() : TAskOverwrite([](const std::string&) { return false; });
    const std::string out = LocalPath(folder);
    const auto exportDict = [&](const std::string& into, const TExportProgress& step) {
        std::filesystem::create_directories(into);
        Add(total, ExportSelected(all.Dict, AllIndices(all.Dict), into, TExportKind::Png, keepOrOverwrite, step, &names,
                                  &pool));
    };
    TResult result = Guard([&] {
        try {
            LoadDict(all, LocalPath(openFile_), /*openFirstEntry=*/false);
            if (!all.Dict.IsArchive) {
                exportDict(out, [&](const TExportStep& step) {
                    if (progress && !progress(step.Done, step.Total)) throw TCancelled{};
                });
                return TResult{};
            }
            const int entries = int(all.DictItems.size());
            for (int item = 0; item < entries; ++item) {
                if (progress && !progress(item, entries)) throw TCancelled{};
                const int position = all.DictItems[std::size_t(item)].EntryIndex;
                const std::string entry = all.Archive.Entries[std::size_t(position)].Name();
                const std::string sub = out + "/" + Latin1ToUtf8(names.FolderName(out, EntryFolderName(entry), position));
                // A fault in one entry is reported; the others are still exported.
                try {
                    OpenDictItem(all, item);
                    exportDict(sub, {});
                } catch (const std::exception& error) {
                    faults << FromFile(entry) + QStringLiteral(": ") + QString::fromUtf8(error.what());
                }
            }
            if (progress) progress(entries, entries);
        } catch (const TCancelled&) {
            cancelled = true;
        }
        return TResult{};
    });
    result.Status = ExportStatus(total, folder);
    if (cancelled) result.Status = Tr("Экспорт прерван. ") + result.Status;
    if (result.Done() && !faults.isEmpty()) {
        result.Outcome = TOutcome::Refused;
        result.Message = faults.join(QLatin1Char('\n'));
    }
    return result;
}

// ---------------------------------------------------------------- replace

TResult TSession::CheckReplaceable(int index) const
{
    return Guard([&] {
        pelmora::CheckReplaceable(doc_.Dict, index);
        return TResult{};
    });
}

QString TSession::NewJournalPath() const
{
    if (!QDir().mkpath(journalFolder_)) return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    for (int n = 0;; ++n) {
        const QString path = QStringLiteral("%1/%2-%3.undo").arg(journalFolder_, stamp).arg(n);
        if (!QFileInfo::exists(path)) return path;
    }
}

TResult TSession::Replace(int index, const QString& colourPath, const QString& alphaPath)
{
    return Guard([&] {
        TReplaceOptions options;
        options.RebuildMips = options_.RebuildMips;
        const QString journal = NewJournalPath();
        options.JournalPath = LocalPath(journal);
        TReplaceReport report;
        if (DoReplaceTex(doc_.Dict, index, LocalPath(colourPath), LocalPath(alphaPath), options, &report) !=
            TReplaceResult::Replaced)
            return TResult{TOutcome::Nothing, {}, {}};
        const QString name = FromFile(TextureName(doc_.Dict.Textures[std::size_t(index)]));
        if (!journal.isEmpty())
            journals_.push_back({journal, Tr("замена текстуры %1 в %2").arg(name, QFileInfo(openFile_).fileName())});
        const TLevelCount& levels = report.Levels;
        const int smaller = levels.Left + levels.Rebuilt;
        if (levels.Left > 0)
            return Status(Tr("Заменён полный размер; меньшие мип-уровни (%1 из %2) остались прежними")
                              .arg(levels.Left)
                              .arg(smaller));
        if (smaller > 0) return Status(Tr("Заменены полный размер и все мип-уровни (%1)").arg(smaller));
        return Status(Tr("Заменена текстура %1").arg(name));
    });
}

std::optional<QSize> TSession::OtherPictureSize(int index, const QString& path) const
{
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return std::nullopt;
    const TTextureInfo& texture = doc_.Dict.Textures[std::size_t(index)];
    try {
        const TPictureSize size = PictureSize(LocalPath(path));
        if (size == TPictureSize{texture.Width(), texture.Height()}) return std::nullopt;
        return QSize(size.Width, size.Height);
    } catch (const TPelmoraError&) {
        return std::nullopt;
    }
}

TResult TSession::ReplaceResized(int index, const QString& colourPath, const QString& alphaPath)
{
    if (index < 0 || std::size_t(index) >= doc_.Dict.Textures.size()) return {TOutcome::Nothing, {}, {}};
    return Guard([&] {
        const TTextureInfo read = doc_.Dict.Textures[std::size_t(index)];
        const int entry = doc_.Dict.IsArchive ? doc_.DictItems[std::size_t(currentItem_)].EntryIndex : -1;
        const std::string colour = LocalPath(colourPath);
        const std::string alpha = FileExists(LocalPath(alphaPath)) ? LocalPath(alphaPath) : std::string();
        const QString journal = NewJournalPath();
        TRewriteOptions options;
        options.JournalPath = LocalPath(journal);
        QSize size;
        const TRewriteResult result = RewriteDictionary(
            LocalPath(openFile_), entry,
            [&](TRewriteTarget& target, TRewriteResult& report) {
                CheckTextureAsRead(target, index, read);
                TRgbaImage picture = LoadRewritePicture(colour, alpha, nullptr);
                size = QSize(picture.Width, picture.Height);
                RewriteTexture(target, index, std::move(picture), nullptr, false, report.Warnings);
            },
            options);
        const QString name = FromFile(TextureName(read));
        if (!journal.isEmpty())
            journals_.push_back({journal, Tr("замена текстуры %1 в %2").arg(name, QFileInfo(openFile_).fileName())});
        Reload();
        QString text = Tr("Текстура %1 теперь %2x%3").arg(name).arg(size.width()).arg(size.height());
        for (const std::string& note : result.Notes) text += QStringLiteral("; ") + QString::fromUtf8(note.c_str());
        for (const std::string& warning : result.Warnings)
            text += QStringLiteral("; ") + QString::fromUtf8(warning.c_str());
        return Status(text);
    });
}

// ---------------------------------------------------------------- import

TResult TSession::PlanImport(const QString& folder, TImportPlan& plan)
{
    plan = {};
    importLock_.reset();
    if (openFile_.isEmpty()) return {TOutcome::Nothing, {}, {}};
    return Guard([&] {
        importLock_.emplace(TWriteLock::DocumentFiles(LocalPath(openFile_)));
        // The plan reads a document of its own, every entry of an archive.
        TDocument target;
        target.Dict.Formats = doc_.Dict.Formats;
        LoadDict(target, LocalPath(openFile_), /*openFirstEntry=*/false);
        plan = pelmora::PlanImport(target, -1, LocalPath(folder), options_.RebuildMips);
        return TResult{};
    });
}

TResult TSession::WriteImport(const TImportPlan& plan, const TProgress& progress)
{
    // The lock goes when the write is done, whatever its outcome.
    const std::optional<TWriteLock> lock = std::move(importLock_);
    importLock_.reset();
    if (!lock) return {TOutcome::Nothing, {}, {}};
    return Guard([&] {
        const QString journal = NewJournalPath();
        const bool writes = std::any_of(plan.Items.begin(), plan.Items.end(), [](const TImportItem& item) {
            return item.Outcome == TImportOutcome::Replaced;
        });
        const int parts = WriteParts(plan);
        int written = 0;
        ApplyImport(plan, LocalPath(journal), *lock, [&](const char* step) {
            if (progress && std::string_view(step) == "write") progress(std::min(++written, parts), parts);
        });
        if (writes && !journal.isEmpty())
            journals_.push_back({journal, Tr("импорт в %1").arg(QFileInfo(FromLocal(plan.Target)).fileName())});
        Reload();
        return Status(ImportStatus(plan));
    });
}

// ---------------------------------------------------------------- find

TResult TSession::Find(const QString& pattern, std::vector<TFoundTexture>& found) const
{
    found.clear();
    if (openFile_.isEmpty() || pattern.isEmpty()) return {TOutcome::Nothing, {}, {}};
    const bool wildcard = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
    const QString whole = wildcard ? pattern : QStringLiteral("*") + pattern + QStringLiteral("*");
    QStringList faults;
    TResult result = Guard([&] {
        FindTextures(
            whole.toStdString(), LocalPath(openFile_),
            [&](const TTextureHit& hit) {
                const TTextureInfo& texture = hit.Texture;
                found.push_back({hit.Entry.empty() ? 0 : FindDictItem(doc_, hit.Entry), FromFile(hit.Entry), hit.Index,
                                 FromFile(TextureName(texture)),
                                 QStringLiteral("%1x%2").arg(texture.Width()).arg(texture.Height()),
                                 QString::fromStdString(FormatLabel(texture))});
            },
            [&](const std::string& message) { faults << QString::fromUtf8(message.c_str()); });
        return TResult{};
    });
    result.Status = Tr("Найдено текстур: %1").arg(found.size());
    if (result.Done() && !faults.isEmpty()) {
        result.Outcome = TOutcome::Refused;
        result.Message = faults.join(QLatin1Char('\n'));
    }
    return result;
}

// ---------------------------------------------------------------- undo

TResult TSession::Change(const QString& what, const std::function<TResult(const std::string& journal)>& write)
{
    return Guard([&] {
        const QString journal = NewJournalPath();
        TResult result = write(LocalPath(journal));
        if (!result.Done()) return result;
        if (!journal.isEmpty() && QFileInfo::exists(journal)) journals_.push_back({journal, what});
        if (!openFile_.isEmpty()) Reload();
        return result;
    });
}

TResult TSession::Undo()
{
    if (journals_.empty()) return Status(Tr("Нечего отменять"));
    const TJournal last = journals_.back();
    journals_.pop_back();
    return Guard([&] {
        UndoJournal(LocalPath(last.Path));
        QFile::remove(last.Path);
        if (!openFile_.isEmpty()) Reload();
        return Status(Tr("Отменено: %1").arg(last.What));
    });
}

} // namespace pelmora
