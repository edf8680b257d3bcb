/*
 * Keeps the user's options, window geometry, last dialog folders, language and edit program in one
 * QSettings store, which each function opens afresh through Store(), so no state is held between
 * calls. View options are read and written by walking kOptionKeys, a table that pairs each bool
 * member of TViewOptions with its key, so a new option needs only a new row there. Loads fall back
 * to the caller's defaults, or to empty values, when a key was never written.
 */
#include "ui/unitPreferences.h"

#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace TPreferences {

namespace {

// The same file whichever program or test asks, whatever the application's
// own organisation and name are.
QSettings Store() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("pelmora")); }

const QString kGeometry = QStringLiteral("window/geometry");
const QString kLanguage = QStringLiteral("options/language");

// Each option and the key it is kept under.
struct TOptionKey {
    // A pointer to a bool member, applied with .* to whichever TViewOptions is being loaded or
    // saved.
    bool pelmora::TViewOptions::*Option;
    const char* Key;
};
constexpr TOptionKey kOptionKeys[] = {
    {&pelmora::TViewOptions::Stretch, "options/stretch"},
    {&pelmora::TViewOptions::Information, "options/information"},
    {&pelmora::TViewOptions::AllFormats, "options/allformats"},
    {&pelmora::TViewOptions::RebuildMips, "options/mipmaps"},
    {&pelmora::TViewOptions::Dither, "options/dither"},
    {&pelmora::TViewOptions::AlphaView, "options/alpha"},
    {&pelmora::TViewOptions::Fit, "options/fit"},
    {&pelmora::TViewOptions::Zoom, "options/zoom"},
    {&pelmora::TViewOptions::Checkerboard, "options/checkerboard"},
    {&pelmora::TViewOptions::PixelInfo, "options/pixelinfo"},
    {&pelmora::TViewOptions::DictFilter, "options/dictfilter"},
    {&pelmora::TViewOptions::Workbench, "options/workbench"},
};

QString FolderKey(TFolder dialog)
{
    switch (dialog) {
    case TFolder::Open: return QStringLiteral("folders/open");
    case TFolder::Export: return QStringLiteral("folders/export");
    case TFolder::Replace: return QStringLiteral("folders/replace");
    case TFolder::Import: return QStringLiteral("folders/import");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

} // namespace

pelmora::TViewOptions LoadOptions(const pelmora::TViewOptions& defaults)
{
    const QSettings store = Store();
    pelmora::TViewOptions options = defaults;
    // The option's current value, already the default, is passed as the fallback, so a key never
    // saved leaves it unchanged.
    for (const TOptionKey& key : kOptionKeys)
        options.*key.Option = store.value(QLatin1String(key.Key), options.*key.Option).toBool();
    return options;
}

void SaveOptions(const pelmora::TViewOptions& options)
{
    QSettings store = Store();
    for (const TOptionKey& key : kOptionKeys)
        store.setValue(QLatin1String(key.Key), options.*key.Option);
}

void RestoreGeometry(QWidget& window)
{
    const QSettings store = Store();
    // Checking first leaves the window's designed size and place untouched when nothing was saved.
    if (store.contains(kGeometry))
        window.restoreGeometry(store.value(kGeometry).toByteArray());
}

void SaveGeometry(const QWidget& window) { Store().setValue(kGeometry, window.saveGeometry()); }

QString StartFolder(TFolder dialog, const QString& openFile)
{
    const QString remembered = Store().value(FolderKey(dialog)).toString();
    // A remembered folder that has since been removed is ignored, and the open file's folder is
    // used instead.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    if (!openFile.isEmpty())
        return QFileInfo(openFile).absolutePath();
    return {};
}

void RememberFolder(TFolder dialog, const QString& chosen)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // A chosen file is stored as its folder, so /a/b/x.txd is stored as /a/b; a chosen folder is
    // stored as itself, made absolute.
    Store().setValue(FolderKey(dialog), info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

QString Language() { return Store().value(kLanguage).toString(); }

void SetLanguage(const QString& language) { Store().setValue(kLanguage, language); }

QString EditProgram() { return Store().value(QStringLiteral("edit/program")).toString(); }

void SetEditProgram(const QString& program) { Store().setValue(QStringLiteral("edit/program"), program); }

} // namespace TPreferences
