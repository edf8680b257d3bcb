#pragma once
// The product's identity in one place: caption, version, the web addresses
// the window opens, the credits of the About window and the program icon.

#include "pelmoraVersion.h"

#include <QColor>
#include <QString>

class QIcon;
class QImage;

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

// The splash's colours, which the icon shares: a diagonal gradient from the
// top-left to the bottom-right corner.
inline const QColor SplashTopLeft(24, 40, 96);
inline const QColor SplashBottomRight(96, 24, 88);

// The program icon, drawn in code in the splash's style: a side x side
// picture with a transparent background. The installed icon theme files
// are drawn by it too (pelmora-icons).
QImage IconPicture(int side);
// The icon in the sizes a window needs.
QIcon ApplicationIcon();

} // namespace TSettings
