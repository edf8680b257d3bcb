/*
 * Builds the fixed-size About dialog by hand. The constructor places the icon, credits and address
 * labels, centres the window, then calls FormCreate, which fills in the icon, caption and credits
 * from the application and TSettings. A click on the address label is caught by the dialog's own
 * event filter, which runs lblURLClick to open the maker's address.
 */
#include "ui/unitAbout.h"

#include "ui/unitControls.h"
#include "ui/unitSettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

// Qt::Tool with only the title and close hints gives a small window without minimise or maximise
// buttons.
TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The size is fixed because the labels below sit at absolute pixel positions that fit this 208
    // by 117 area.
    setFixedSize(208, 117);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(8, 8, 32, 32);

    lblAbout = new QLabel(this);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setGeometry(48, 8, 145, 81);
    lblAbout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblAbout->setWordWrap(true);
    QFont comic(QStringLiteral("Comic Sans MS"));
    comic.setPixelSize(13);
    comic.setBold(true);
    lblAbout->setFont(comic);
    QPalette fuchsia = lblAbout->palette();
    fuchsia.setColor(QPalette::WindowText, QColor(255, 0, 255));
    lblAbout->setPalette(fuchsia);

    lblURL = new QLabel(this);
    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblURL->setGeometry(48, 96, 145, 13);
    lblURL->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont link = lblURL->font();
    link.setPixelSize(11);
    link.setUnderline(true);
    lblURL->setFont(link);
    QPalette blue = lblURL->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblURL->setPalette(blue);
    // The underlined blue text and the pointing hand make a plain label look like a link; the
    // label opens nothing itself.
    lblURL->setCursor(Qt::PointingHandCursor);
    lblURL->setText(TSettings::SiteLabel);
    // The dialog filters the label's events, so the label's mouse releases reach eventFilter
    // below.
    lblURL->installEventFilter(this);

    CentreOnScreen(*this);

    FormCreate();
}

void TfmAbout::FormCreate()
{
    const QIcon icon = QApplication::windowIcon();
    setWindowIcon(icon);
    imgIcon->setPixmap(icon.pixmap(32, 32));
    setWindowTitle(TSettings::Version + QStringLiteral(" - About"));
    lblAbout->setText(TSettings::Credits);
}

void TfmAbout::lblURLClick() { QDesktopServices::openUrl(QUrl(TSettings::MakerUrl)); }

bool TfmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release over the address label opens it; other buttons, and presses, do
    // nothing here.
    if (watched == lblURL && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        lblURLClick();
    // The event is always passed on, never consumed, so the label keeps its normal handling.
    return QDialog::eventFilter(watched, event);
}
