#pragma once
// The product's identity in one place: caption, version, the web addresses
// the window opens, the credits of the About window and the program icon.

#include "pelmoraVersion.h"

#include <QString>

class QIcon;

namespace TSettings {

inline const QString Version = QStringLiteral("Pelmora v") + QLatin1String(pelmora::kVersion);
// The maker's web address as shown: after "Pelmora - " in the caption and
// on the About window's link.
inline const QString SiteLabel = QStringLiteral("pelmora.example.org");
inline const QString MakerUrl = QStringLiteral("https://") + SiteLabel;
// The editing forum the help prompt points to.
inline const QString ForumLabel = QStringLiteral("forum.example.net");
inline const QString ForumUrl = QStringLiteral("https://forum.example.net/ib/ikonboard.cgi?act=SC;c=13");
inline const QString Credits = Version + QStringLiteral("\n"
                                              "Texture viewer,\n"
                                              "exporter and replacer\n"
                                              "\n"
                                              "by the Pelmora team");

// "Pelmora - " + the site label: the main window's caption and, from
// start-up on, the application's title.
inline QString ProductCaption() { return QStringLiteral("Pelmora - ") + SiteLabel; }

// The program icon, drawn in code: a 32 x 32 picture in several sizes.
QIcon ApplicationIcon();

} // namespace TSettings
