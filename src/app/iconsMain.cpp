// pelmora-icons DIR: writes the program icon into DIR as an icon theme,
// DIR/hicolor/NxN/apps/pelmora.png, in the sizes desktops ask for. Run by
// the build; the files are installed with the program.

#include "ui/unitSettings.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    // The icon's letter needs fonts, hence an application; no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-icons DIR\n");
        return 2;
    }
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(side);
        const QString path = folder + QStringLiteral("/pelmora.png");
        if (!QDir().mkpath(folder) || !TSettings::IconPicture(side).save(path, "PNG")) {
            std::fprintf(stderr, "pelmora-icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
