#include "ui/unitPreferences.h"

#include "ui/unitMain.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QSettings>

namespace TPreferences {

namespace {

// The same file whichever program or test asks, whatever the application's
// own organisation and name are.
QSettings Store() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("pelmora")); }

const QString kGeometry = QStringLiteral("window/geometry");
const QString kStretch = QStringLiteral("options/stretch");
const QString kInformation = QStringLiteral("options/information");
const QString kAllFormats = QStringLiteral("options/allformats");
const QString kMipmaps = QStringLiteral("options/mipmaps");
const QString kAlpha = QStringLiteral("options/alpha");
const QString kLanguage = QStringLiteral("options/language");

QString FolderKey(TFolder dialog)
{
    switch (dialog) {
    case TFolder::Open: return QStringLiteral("folders/open");
    case TFolder::Export: return QStringLiteral("folders/export");
    case TFolder::Replace: return QStringLiteral("folders/replace");
    }
    return {};
}

// Sets a check item as a click would, so that the window applies it.
void RestoreCheckItem(TfmMain& window, QAction* item, const QSettings& store, const QString& key)
{
    if (!store.contains(key) || store.value(key).toBool() == item->isChecked())
        return;
    item->setChecked(!item->isChecked());
    window.MenuCmd(item);
}

} // namespace

void RestoreWindow(TfmMain& window)
{
    const QSettings store = Store();
    if (store.contains(kGeometry))
        window.restoreGeometry(store.value(kGeometry).toByteArray());
    RestoreCheckItem(window, window.miStretch, store, kStretch);
    RestoreCheckItem(window, window.miExInfo, store, kInformation);
    RestoreCheckItem(window, window.miAllFormats, store, kAllFormats);
    RestoreCheckItem(window, window.miMipmaps, store, kMipmaps);
    window.cbAlpha->setChecked(store.value(kAlpha, window.cbAlpha->isChecked()).toBool());
}

void SaveWindow(const TfmMain& window)
{
    QSettings store = Store();
    store.setValue(kGeometry, window.saveGeometry());
    store.setValue(kStretch, window.miStretch->isChecked());
    store.setValue(kInformation, window.miExInfo->isChecked());
    store.setValue(kAllFormats, window.miAllFormats->isChecked());
    store.setValue(kMipmaps, window.miMipmaps->isChecked());
    store.setValue(kAlpha, window.cbAlpha->isChecked());
}

QString StartFolder(TFolder dialog, const QString& openFile)
{
    const QString remembered = Store().value(FolderKey(dialog)).toString();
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
    Store().setValue(FolderKey(dialog), info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

QString Language() { return Store().value(kLanguage).toString(); }

void SetLanguage(const QString& language) { Store().setValue(kLanguage, language); }

} // namespace TPreferences
