// pelmora: the desktop window. Shows the splash for two seconds, then the
// main window, which has already opened the file named on the command line.
//   pelmora [--lang en|ru] [FILE]
//   pelmora --version | --help

#include "app/unitSplash.h"
#include "pelmoraVersion.h"
#include "ui/unitLanguage.h"
#include "ui/unitMain.h"
#include "ui/unitPreferences.h"
#include "ui/unitSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Reads the options; FILE stays the first argument after the program's
// name, where the main window looks for it. --version and --help print and
// end the program, as do errors (exit status 2).
QStringList ParseCommandLine(const QStringList& arguments, QString& language)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("View, export and replace the textures of texture dictionaries."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Menus and dialog boxes in English (en) or Russian (ru) for this run."),
                                  QStringLiteral("language"));
    parser.addOption(lang);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A texture dictionary (.txd) or archive (.img) to open."),
                                 QStringLiteral("[FILE]"));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "pelmora: %s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    if (parser.isSet(version))
        parser.showVersion();
    if (parser.isSet(help))
        parser.showHelp();
    language = parser.value(lang);
    if (!language.isEmpty() && language != TLanguage::English && language != TLanguage::Russian) {
        std::fprintf(stderr, "pelmora: --lang takes en or ru, not \"%s\"\n", qPrintable(language));
        std::exit(2);
    }
    QStringList windowArguments{arguments.value(0)};
    windowArguments += parser.positionalArguments().mid(0, 1);
    return windowArguments;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("pelmora"));
    QCoreApplication::setApplicationVersion(QLatin1String(pelmora::kVersion));
    QString language;
    QStringList arguments;
    {
        // --version, --help and refused options answer before any window
        // machinery starts: they need no display.
        const QCoreApplication parsing(argc, argv);
        arguments = ParseCommandLine(QCoreApplication::arguments(), language);
    }
    QApplication application(argc, argv);

    SetApplicationTitle(QString());
    application.setWindowIcon(TSettings::ApplicationIcon());
    TLanguage::Use(language.isEmpty() ? TPreferences::Language() : language);

    TfmMain window;
    window.FormCreate(arguments);
    fmSplash = new TfmSplash(&window);

    return application.exec();
}
