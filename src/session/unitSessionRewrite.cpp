/*
 * TSessionRewrite runs the commands that edit the open file or write beside it: add, remove,
 * rename and reformat a listed texture, build a new dictionary from a folder, and compact an
 * archive. Each command first builds the text naming the change, then hands a lambda to the
 * session's Change. Change refuses the lambda when the file changed since it was read, gives it a
 * journal path, and turns anything it throws into the result. After a Done write it reads the file
 * again and lets Undo take the change back. Edits of one texture go through RewriteListed on the
 * listed entry, and each first checks the texture against a copy made as listed.
 */
#include "session/unitSessionRewrite.h"

#include "session/unitSessionText.h"

#include "containers/unitError.h"
#include "containers/unitTexFormat.h"
#include "replace/unitJournal.h"
#include "replace/unitRewrite.h"
#include "replace/unitWriteLock.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>

namespace pelmora {

namespace {

using TOutcome = TResult::TOutcome;
using namespace sessiontext;

// A name typed in the window as the text a dictionary stores: ASCII (the
// core refuses control characters and names too long); any other
// character is refused rather than changed.
std::string StoredName(const QString& name)
{
    // The Latin-1 bytes are returned only when every character is below 0x80, so they equal the
    // ASCII text; a name with "é" (0xE9) would convert to Latin-1 but is refused instead.
    const QByteArray latin1 = name.toLatin1();
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        throw TUserError(Tr("Имя «%1»: имена текстур — текст ASCII (латинские буквы, цифры, знаки, пробелы)")
                             .arg(name)
                             .toStdString());
    return latin1.toStdString();
}

// The message stays empty and `status` becomes the status bar text; note and warning lines go
// there too through WithResult.
TResult Done(const QString& status) { return {TOutcome::Done, {}, status}; }

// Puts the rewrite's Notes, then its Warnings, with the status text through WithLines, so the user
// sees what the core reported.
QString WithResult(const QString& text, const TRewriteResult& result)
{
    return WithLines(text, {&result.Notes, &result.Warnings});
}

} // namespace

// The name part of the open path, used in each change's description; empty when no file is open.
QString TSessionRewrite::FileName() const { return QFileInfo(session_.OpenFile()).fileName(); }

// The journal path comes from Change. Expected carries what the document was read from into the
// rewrite options, and the edit runs on the open file's currently listed entry.
TRewriteResult TSessionRewrite::RewriteListed(const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                              const std::string& journal) const
{
    TRewriteOptions options;
    options.JournalPath = journal;
    options.Expected = session_.Document().Dict.ReadFrom;
    return RewriteDictionary(LocalPath(session_.OpenFile()), session_.CurrentEntry(), edit, options);
}

// Also false for a negative index (no texture chosen), which the commands answer with Nothing.
bool TSessionRewrite::Listed(int index) const
{
    return index >= 0 && std::size_t(index) < session_.Document().Dict.Textures.size();
}

// One row per conversion format, in ConversionFormats' order, for the window's format choice.
std::vector<const TFormatRow*> TSessionRewrite::TargetFormats()
{
    std::vector<const TFormatRow*> rows;
    for (const TTexFormat format : ConversionFormats()) rows.push_back(FindFormatRow(format));
    return rows;
}

TResult TSessionRewrite::Add(const TNewTexture& texture)
{
    // Without an open file there is no listed dictionary to add to.
    if (session_.OpenFile().isEmpty()) return {TOutcome::Nothing, {}, {}};
    const QString what = Tr("добавление текстуры %1 в %2").arg(texture.Name, FileName());
    // Names are converted inside the lambda, so a non-ASCII name throws before anything is written
    // and Change turns it into the result.
    return session_.Change(what, [&](const std::string& journal) {
        const std::string name = StoredName(texture.Name);
        const std::string alphaName = StoredName(texture.AlphaName);
        TRgbaImage picture = LoadRewritePicture(LocalPath(texture.Picture), LocalPath(texture.AlphaPicture), nullptr);
        // The size is taken before the rewrite so the status can report it, e.g. "(256x128)".
        const QSize size(picture.Width, picture.Height);
        const TRewriteResult result = RewriteListed(
            [&](TRewriteTarget& target, TRewriteResult& report) {
                AddTexture(target, NewTextureIdentity(target.Model, name, alphaName), picture, texture.Format,
                           texture.Mips, report.Warnings, session_.Options().Dither);
            },
            journal);
        return Done(WithResult(
            Tr("Добавлена текстура %1 (%2x%3)").arg(texture.Name).arg(size.width()).arg(size.height()), result));
    });
}

TResult TSessionRewrite::Remove(int index)
{
    if (!Listed(index)) return {TOutcome::Nothing, {}, {}};
    // A copy of the texture as listed, checked by CheckTextureAsRead against the file's model
    // before the edit touches it.
    const TTextureInfo read = session_.Document().Dict.Textures[std::size_t(index)];
    const QString name = FromFile(TextureName(read));
    return session_.Change(Tr("удаление текстуры %1 из %2").arg(name, FileName()), [&](const std::string& journal) {
        const TRewriteResult result = RewriteListed(
            [&](TRewriteTarget& target, TRewriteResult&) {
                CheckTextureAsRead(target, index, read);
                // The check comes first, so a texture that is no longer as listed is not removed.
                target.Model.RemoveTexture(index);
            },
            journal);
        return Done(WithResult(Tr("Удалена текстура %1").arg(name), result));
    });
}

TResult TSessionRewrite::Rename(int index, const QString& name, const QString* alphaName)
{
    if (!Listed(index)) return {TOutcome::Nothing, {}, {}};
    const TTextureInfo read = session_.Document().Dict.Textures[std::size_t(index)];
    const QString old = FromFile(TextureName(read));
    return session_.Change(Tr("переименование текстуры %1 в %2").arg(old, FileName()), [&](const std::string& journal) {
        const std::string stored = StoredName(name);
        // With a null alphaName, null is passed on to RenameTexture and storedAlpha stays empty
        // and unused.
        const std::string storedAlpha = alphaName ? StoredName(*alphaName) : std::string();
        const TRewriteResult result = RewriteListed(
            [&](TRewriteTarget& target, TRewriteResult&) {
                CheckTextureAsRead(target, index, read);
                RenameTexture(target, index, stored, alphaName ? &storedAlpha : nullptr);
            },
            journal);
        // The status shows the name as typed; after StoredName it equals the stored one.
        return Done(WithResult(Tr("Текстура %1 теперь называется %2").arg(old, name), result));
    });
}

TResult TSessionRewrite::ChangeFormat(int index, const TFormatRow& format, bool mips)
{
    if (!Listed(index)) return {TOutcome::Nothing, {}, {}};
    const TTextureInfo read = session_.Document().Dict.Textures[std::size_t(index)];
    const QString name = FromFile(TextureName(read));
    const QString label = QString::fromLatin1(format.Label);
    return session_.Change(Tr("смена формата текстуры %1 в %2").arg(name, FileName()), [&](const std::string& journal) {
        const TRewriteResult result = RewriteListed(
            [&](TRewriteTarget& target, TRewriteResult& report) {
                CheckTextureAsRead(target, index, read);
                // An empty picture means the current format has no decoder, so there is nothing to
                // re-encode; the user is told why.
                TRgbaImage picture = DecodeModelTexture(target.Model, index);
                if (picture.Pixels.empty())
                    throw TUserError(target.Label(), "texture " + std::to_string(index) +
                                                         " is in a format Pelmora cannot decode, so it cannot be "
                                                         "stored in another one");
                // Re-encodes the decoded picture in `format`, with or without smaller levels as
                // `mips` says, dithering per the options.
                RewriteTexture(target, index, std::move(picture), &format, mips, report.Warnings,
                               session_.Options().Dither);
            },
            journal);
        return Done(WithResult(Tr("Текстура %1 теперь в формате %2").arg(name, label), result));
    });
}

TResult TSessionRewrite::NewDictionary(const QString& folder, const QString& path, const TFormatRow* format, bool mips)
{
    // The new dictionary is modelled on the listed entry (`like` below), so a file must be open.
    if (session_.OpenFile().isEmpty()) return {TOutcome::Nothing, {}, {}};
    const QString fileName = QFileInfo(path).fileName();
    return session_.Change(Tr("новый словарь %1").arg(fileName), [&](const std::string& journal) {
        const std::string out = LocalPath(path);
        // symlink_status makes any link, even a broken one, count as existing, so nothing is
        // written through it.
        if (std::filesystem::exists(std::filesystem::symlink_status(out)))
            throw TUserError(out, "exists already; a new dictionary is written as a new file only");
        const TRewriteTarget like = OpenRewriteTarget(LocalPath(session_.OpenFile()), session_.CurrentEntry());
        TRewriteResult result;
        const TDictModel model =
            DictionaryFromFolder(like.Model, LocalPath(folder), out, format, mips, result.Warnings,
                                 session_.Options().Dither).Model;
        TWriteOptions options;
        options.JournalPath = journal;
        // Written as a new file with a journal, so Undo can take the new dictionary back too.
        WriteNewFile(out, model.Write(), options);
        return Done(WithResult(Tr("Создан словарь %1: текстур %2").arg(fileName).arg(model.TextureCount()), result));
    });
}

TResult TSessionRewrite::Compact(const TProgress& progress)
{
    // Only an archive has gaps to compact; a stand-alone dictionary gives Nothing.
    if (!session_.Document().Dict.IsArchive) return {TOutcome::Nothing, {}, {}};
    return session_.Change(Tr("сжатие архива %1").arg(FileName()), [&](const std::string& journal) {
        const std::string path = LocalPath(session_.OpenFile());
        // The lock covers the document's files from planning to writing, so the plan cannot go
        // stale in between.
        const TWriteLock lock(TWriteLock::DocumentFiles(path));
        const TCompactPlan plan = PlanCompact(path);
        // A Nothing result is not Done, so Change keeps no undo entry for it.
        if (plan.Writes.empty())
            return TResult{TOutcome::Nothing, {}, Tr("В архиве %1 нет пустых мест: сжимать нечего").arg(FileName())};
        int steps = 0;
        TWriteOptions options;
        options.JournalPath = journal;
        // Each write step raises the count; the total 0 means not known, and progress's answer is
        // ignored, so compacting cannot be cancelled.
        options.Step = [&](const char*) {
            if (progress) progress(++steps, 0);
        };
        WriteFiles(lock, plan.Writes, options);
        // For example "сжат: 1000 байт вместо 1500", followed by the plan's notes.
        return Done(WithLines(
            Tr("Архив %1 сжат: %2 байт вместо %3").arg(FileName()).arg(plan.SizeAfter).arg(plan.SizeBefore),
            {&plan.Notes}));
    });
}

} // namespace pelmora
