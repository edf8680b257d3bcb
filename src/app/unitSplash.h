#pragma once
// The splash: a borderless picture shown for two seconds at start-up, with
// its key-coloured pixels cut out of the window's shape.

#include <QImage>
#include <QRegion>
#include <QWidget>

class QLabel;
class QTimer;

// The transparent key colour: exactly R 255, G 0, B 255.
constexpr QRgb kSplashKey = 0xFFFF00FF;

// The 256 x 128 splash picture, 24 bits per pixel, drawn in code; its four
// corners are 65 key-coloured pixels each.
QImage SplashPicture();

// The picture's rectangle without the pixels that are exactly the key
// colour; a near-key pixel such as R 255, G 1, B 255 stays.
QRegion KeyedRegion(const QImage& picture);

class TfmSplash : public QWidget {
public:
    // `mainWindow` (may be null) is shown when the splash closes.
    explicit TfmSplash(QWidget* mainWindow = nullptr, const QImage& picture = SplashPicture());

    // Sizes the window to the picture, shows it and cuts out the key colour.
    void FormCreate();
    // Shows the main window and closes and releases the splash.
    void tmrCloseTimer();

    QLabel* imgSplash;
    QTimer* tmrClose;

private:
    QWidget* mainWindow_;
    QImage picture_;
};

extern TfmSplash* fmSplash;
