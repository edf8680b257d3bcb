/*
 * Builds the splash picture and the frameless window that shows it for two seconds before the main
 * window. SplashPicture paints a 256x128 gradient with the name and version, then CutCorners
 * paints the four rounded corners in kSplashKey. KeyedRegion turns every pixel of that colour into
 * a hole in the window mask. TfmSplash shows the picture in a label, masks itself once it is
 * shown, and on its timer shows the main window, closes, clears fmSplash if it points here and
 * deletes itself later.
 */
#include "app/unitSplash.h"

#include "pelmoraVersion.h"
#include "ui/unitControls.h"
#include "ui/unitSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <array>
#include <numeric>

TfmSplash* fmSplash = nullptr;

namespace {

// Key-coloured pixels per row of the top-left corner, from the corner
// inwards: a quarter circle of radius 17.6 sampled at pixel centres.
constexpr std::array<int, 13> kCornerRun = {13, 10, 9, 7, 6, 5, 4, 3, 3, 2, 1, 1, 1};
// An edit to a run that changes the 65-pixel total fails to compile.
static_assert(std::accumulate(kCornerRun.begin(), kCornerRun.end(), 0) == 65);

void CutCorners(QImage& picture)
{
    const int right = picture.width() - 1;
    const int bottom = picture.height() - 1;
    // Row 0 is the edge row and gets 13 key pixels, row 12 gets one; each row is mirrored into all
    // four corners, so the picture needs at least 13 pixels each way.
    for (int row = 0; row < int(kCornerRun.size()); ++row) {
        for (int column = 0; column < kCornerRun[std::size_t(row)]; ++column) {
            picture.setPixel(column, row, kSplashKey);
            picture.setPixel(right - column, row, kSplashKey);
            picture.setPixel(column, bottom - row, kSplashKey);
            picture.setPixel(right - column, bottom - row, kSplashKey);
        }
    }
}

} // namespace

QImage SplashPicture()
{
    QImage picture(256, 128, QImage::Format_RGB888);
    QPainter painter(&picture);
    QLinearGradient background(0, 0, 256, 128);
    background.setColorAt(0, TSettings::SplashTopLeft);
    background.setColorAt(1, TSettings::SplashBottomRight);
    painter.fillRect(picture.rect(), background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 2));
    // Six strokes 60 pixels apart, each rising from the bottom edge to the top 80 pixels further
    // right; the first starts at x = -40, off the left edge.
    for (int step = 0; step < 6; ++step)
        painter.drawLine(QPointF(-40 + step * 60, 128), QPointF(40 + step * 60, 0));

    QFont title;
    title.setBold(true);
    title.setPixelSize(44);
    painter.setFont(title);
    // A translucent black copy offset by 3 pixels goes down first, as a shadow under the white
    // title.
    painter.setPen(QColor(0, 0, 0, 120));
    painter.drawText(QRect(3, 3, 256, 90), Qt::AlignCenter, QStringLiteral("Pelmora"));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 256, 90), Qt::AlignCenter, QStringLiteral("Pelmora"));

    QFont subtitle;
    subtitle.setPixelSize(13);
    painter.setFont(subtitle);
    painter.setPen(QColor(220, 220, 255));
    painter.drawText(QRect(0, 80, 256, 30), Qt::AlignCenter,
                     QStringLiteral("texture dictionary tool  v") + QLatin1String(pelmora::kVersion));
    painter.end();

    // The corners are cut last, so that nothing painted afterwards covers the key colour.
    CutCorners(picture);
    return picture;
}

QRegion KeyedRegion(const QImage& picture)
{
    // Converted to RGB32, so that each scan line reads as QRgb values to compare with kSplashKey.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    QRegion keyed;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width();) {
            // Each run of key pixels becomes one rectangle one pixel high.
            if (row[x] != kSplashKey) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < pixels.width() && row[x] == kSplashKey)
                ++x;
            keyed += QRect(start, y, x - start, 1);
        }
    }
    // The mask is the whole picture less every key run.
    return QRegion(pixels.rect()) - keyed;
}

TfmSplash::TfmSplash(QWidget* mainWindow, const QImage& picture)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), mainWindow_(mainWindow), picture_(picture)
{
    setObjectName(QStringLiteral("fmSplash"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    imgSplash = new QLabel(this);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    imgSplash->setPixmap(QPixmap::fromImage(picture_));
    imgSplash->setGeometry(QRect(QPoint(0, 0), picture_.size()));

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(2000);
    tmrClose->setSingleShot(true);
    connect(tmrClose, &QTimer::timeout, this, &TfmSplash::tmrCloseTimer);

    FormCreate();
    // The two-second timer starts only after FormCreate has shown the window.
    tmrClose->start();
}

void TfmSplash::FormCreate()
{
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(imgSplash->size());
    CentreOnScreen(*this);
    show();
    setMask(KeyedRegion(picture_));
}

void TfmSplash::tmrCloseTimer()
{
    // The main window shows first: closing the only visible window would
    // end the application.
    if (mainWindow_)
        mainWindow_->show();
    close();
    // fmSplash is cleared only when it points to this splash, so that another one stays
    // referenced.
    if (fmSplash == this)
        fmSplash = nullptr;
    // deleteLater rather than delete, since this runs inside the timeout of a timer the splash
    // owns.
    deleteLater();
}
