#pragma once
// What the window remembers from one run to the next, kept with QSettings in
// the user's configuration folder ($XDG_CONFIG_HOME/Pelmora/pelmora.conf,
// ~/.config when unset): the window's place and size, the options of the
// Options menu and the alpha check box, the language, and the folder each
// file dialog was last used in. Nothing is written before the window first
// closes or a dialog is answered, so a first start shows the window exactly
// as it was designed.

#include "session/unitSession.h"

#include <QString>

class QWidget;

namespace TPreferences {

// The dialogs that start in the folder where they were last answered.
enum class TFolder { Open, Export, Replace, Import };

// The options remembered; those never saved keep `defaults`.
pelmora::TViewOptions LoadOptions(const pelmora::TViewOptions& defaults = {});
void SaveOptions(const pelmora::TViewOptions& options);
// Puts the remembered place and size on a window that has just set its
// designed size and position; nothing when none was saved.
void RestoreGeometry(QWidget& window);
void SaveGeometry(const QWidget& window);

// Where a dialog starts: the folder it was last answered in, if that still
// exists; else the folder of `openFile` (the open dictionary or archive);
// else empty, for the dialog's own default.
QString StartFolder(TFolder dialog, const QString& openFile);
// Remembers where `dialog` was answered: `chosen` is a folder or a file in it.
void RememberFolder(TFolder dialog, const QString& chosen);

// The language picked last (see unitLanguage), empty before any was picked.
QString Language();
void SetLanguage(const QString& language);

// The program textures are edited in (unitEditMenu); empty for the
// desktop's own program for PNG.
QString EditProgram();
void SetEditProgram(const QString& program);

} // namespace TPreferences
