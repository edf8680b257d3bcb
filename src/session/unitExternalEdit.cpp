#include "session/unitExternalEdit.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "export/unitExport.h"
#include "replace/unitPictures.h"
#include "replace/unitRewrite.h"
#include "session/unitSessionText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelmora {

namespace {

// An edit's write, with the undo journal `journal`. The texture it rewrites
// may be in another entry than the one listed now, so what the window read
// of the listed one is no measure of it: the session's own check that the
// file is as it was read stands, and the texture is found again by name.
TRewriteOptions JournalOnly(const std::string& journal)
{
    TRewriteOptions options;
    options.JournalPath = journal;
    return options;
}

using TOutcome = TResult::TOutcome;

using namespace sessiontext;

// The texture `edit` names in `model`: at its index while it holds its
// name there, else the first of that name; another program may have
// added or removed textures meanwhile.
int FindEdited(const TDictModel& model, int index, const std::string& name, const std::string& label)
{
    if (index < model.TextureCount() && TextureName(model.TextureHeader(index)) == name) return index;
    for (int i = 0; i < model.TextureCount(); ++i)
        if (TextureName(model.TextureHeader(i)) == name) return i;
    throw TUserError(label, "holds no texture named '" + Latin1ToUtf8(name) + "' any more");
}

} // namespace

TExternalEdit::TExternalEdit(TSession& session, const QString& workFolder, int settleMs)
    : session_(session),
      temp_(QDir::tempPath() + QStringLiteral("/pelmora-edit-XXXXXX")),
      folder_(workFolder.isEmpty() ? temp_.path() : workFolder),
      watcher_([this](const QString& picture) { Saved(picture); }, settleMs)
{
    session_.SetClosing([this] { StopAll(); });
}

TExternalEdit::~TExternalEdit() { session_.SetClosing({}); }

QStringList TExternalEdit::Pictures() const
{
    QStringList pictures;
    for (const auto& [picture, edit] : edits_) pictures << picture;
    return pictures;
}

void TExternalEdit::StopAll()
{
    watcher_.Clear();
    edits_.clear();
    queued_.clear();
}

TResult TExternalEdit::Start(int index, QString& picture)
{
    const TDocument& doc = session_.Document();
    if (index < 0 || std::size_t(index) >= doc.Dict.Textures.size()) return {TOutcome::Nothing, {}, {}};
    const TTextureInfo& texture = doc.Dict.Textures[std::size_t(index)];
    TEdit edit;
    edit.File = session_.OpenFile();
    const int item = session_.CurrentItem();
    edit.EntryPosition = doc.Dict.IsArchive && item >= 0 ? doc.DictItems[std::size_t(item)].EntryIndex : -1;
    edit.Index = index;
    edit.Name = TextureName(texture);
    edit.Size = QSize(texture.Width(), texture.Height());
    for (const auto& [path, other] : edits_)
        if (other.File == edit.File && other.EntryPosition == edit.EntryPosition && other.Name == edit.Name) {
            picture = path;
            return {};
        }
    try {
        // A folder of its own for each picture, so that textures of one
        // name in several entries keep their names in the program's title.
        const QString folder = QStringLiteral("%1/%2").arg(folder_).arg(++made_);
        if (!QDir().mkpath(folder)) throw TPelmoraError(LocalPath(folder), "cannot make the folder");
        picture = folder + QLatin1Char('/') + FromFile(ExportFileName(texture, TExportKind::Png));
        if (ExportTexPNG(doc.Dict, index, session_.Formats(), LocalPath(picture), {}) != TExportResult::Written) {
            QDir(folder).removeRecursively();
            return {TOutcome::Nothing, {}, QStringLiteral("Error! Unsupported texture format.")};
        }
    } catch (const std::exception& error) {
        if (!picture.isEmpty()) QDir(QFileInfo(picture).path()).removeRecursively();
        return {TOutcome::Fault, QString::fromUtf8(error.what()), {}};
    }
    watcher_.WatchFile(picture);
    edits_[QFileInfo(picture).absoluteFilePath()] = edit;
    picture = QFileInfo(picture).absoluteFilePath();
    return {TOutcome::Done, {}, Tr("Текстура %1 открыта для правки: %2").arg(FromFile(edit.Name), QDir::toNativeSeparators(picture))};
}

void TExternalEdit::Saved(const QString& picture)
{
    // The size question runs an event loop of its own, in which more saves
    // may come: they wait for the one being taken.
    if (!queued_.contains(picture)) queued_ << picture;
    if (taking_) return;
    taking_ = true;
    while (!queued_.isEmpty()) {
        const QString next = queued_.takeFirst();
        const auto edit = edits_.find(next);
        if (edit == edits_.end() || edit->second.File != session_.OpenFile()) continue;
        const TResult result = Take(edit->second, next);
        if (taken_) taken_(result);
    }
    taking_ = false;
}

TResult TExternalEdit::Take(TEdit& edit, const QString& picture)
{
    const QString name = FromFile(edit.Name);
    const QString fileName = QFileInfo(edit.File).fileName();
    try {
        const TPictureSize size = PictureSize(LocalPath(picture));
        const QSize pictureSize(size.Width, size.Height);
        if (pictureSize != edit.Size) {
            if (!edit.TakeSize) edit.TakeSize = askSize_ && askSize_(name, pictureSize, edit.Size);
            if (!*edit.TakeSize)
                return {TOutcome::Nothing, {},
                        Tr("Текстура %1 не обновлена: картинка %2x%3, а текстура %4x%5")
                            .arg(name)
                            .arg(pictureSize.width())
                            .arg(pictureSize.height())
                            .arg(edit.Size.width())
                            .arg(edit.Size.height())};
        }
    } catch (const std::exception& error) {
        return {TOutcome::Refused, QString::fromUtf8(error.what()), {}};
    }
    return session_.Change(Tr("правка текстуры %1 в %2").arg(name, fileName), [&](const std::string& journal) {
        QSize taken;
        const TRewriteResult result = RewriteDictionary(
            LocalPath(edit.File), edit.EntryPosition,
            [&](TRewriteTarget& target, TRewriteResult& report) {
                const int index = FindEdited(target.Model, edit.Index, edit.Name, target.Label());
                const TRgbaImage current = DecodeModelTexture(target.Model, index);
                TRgbaImage pixels = LoadRewritePicture(LocalPath(picture), "", &current);
                taken = QSize(pixels.Width, pixels.Height);
                RewriteTexture(target, index, std::move(pixels), nullptr, false, report.Warnings,
                               session_.Options().Dither);
                edit.Index = index;
            },
            JournalOnly(journal));
        edit.Size = taken;
        return TResult{TOutcome::Done, {},
                       WithLines(Tr("Текстура %1 обновлена из %2").arg(name, QFileInfo(picture).fileName()),
                                 {&result.Notes, &result.Warnings})};
    });
}

} // namespace pelmora
