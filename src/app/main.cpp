// pelmora: the desktop window. Shows the splash for two seconds, then the
// main window, which has already opened the file named on the command line.

#include "app/unitSplash.h"
#include "ui/unitMain.h"
#include "ui/unitSettings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    SetApplicationTitle(QString());
    application.setWindowIcon(TSettings::ApplicationIcon());

    fmMain = new TfmMain;
    fmMain->FormCreate(application.arguments());
    fmSplash = new TfmSplash;

    const int result = application.exec();
    delete fmMain;
    return result;
}
