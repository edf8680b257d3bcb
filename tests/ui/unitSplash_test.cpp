// The splash: its picture, the shape cut out by the key colour, the timer.

#include "app/unitSplash.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Counts the pixels in area that equal kSplashKey; QRect's right() and bottom() are inclusive, so
// a 32x32 corner visits exactly 1024 pixels.
int KeyPixels(const QImage& picture, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += picture.pixel(x, y) == kSplashKey ? 1 : 0;
    return count;
}

// QRegion iterates over rectangles that do not overlap, so the sum of their areas is the number of
// pixels in the region.
int Area(const QRegion& region)
{
    int area = 0;
    for (const QRect& rect : region)
        area += rect.width() * rect.height();
    return area;
}

TEST(SplashPicture, Is24BitWithRoundedKeyColouredCorners)
{
    const QImage picture = SplashPicture();
    EXPECT_EQ(picture.size(), QSize(256, 128));
    EXPECT_EQ(picture.depth(), 24);
    // The four 32x32 corners of the 256x128 picture each hold 65 key pixels, and the whole-picture
    // count of 4 * 65 shows that no key pixel lies outside them.
    const QRect corners[] = {{0, 0, 32, 32}, {224, 0, 32, 32}, {0, 96, 32, 32}, {224, 96, 32, 32}};
    for (const QRect& corner : corners)
        EXPECT_EQ(KeyPixels(picture, corner), 65);
    EXPECT_EQ(KeyPixels(picture, picture.rect()), 4 * 65);
    EXPECT_EQ(picture.pixel(0, 0), kSplashKey);
    EXPECT_NE(picture.pixel(128, 64), kSplashKey);
}

TEST(KeyedRegion, CutsOutExactlyTheKeyColour)
{
    QImage picture(4, 3, QImage::Format_RGB888);
    picture.fill(qRgb(10, 20, 30));
    EXPECT_EQ(KeyedRegion(picture), QRegion(0, 0, 4, 3)); // no key: the whole rectangle

    picture.setPixel(1, 1, qRgb(255, 0, 255));
    picture.setPixel(2, 1, qRgb(255, 1, 255)); // one step from the key: stays
    // Red one below the key also stays, so only an exact match in every channel is cut out.
    picture.setPixel(3, 2, qRgb(254, 0, 255));
    const QRegion region = KeyedRegion(picture);
    EXPECT_FALSE(region.contains(QPoint(1, 1)));
    EXPECT_TRUE(region.contains(QPoint(2, 1)));
    EXPECT_TRUE(region.contains(QPoint(3, 2)));
    // Of the 12 pixels, only (1,1) is removed.
    EXPECT_EQ(Area(region), 4 * 3 - 1);
}

TEST(TfmSplash, ShowsThePictureShapedByItsKeyColour)
{
    TfmSplash splash;
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.size(), QSize(256, 128));
    EXPECT_EQ(splash.imgSplash->geometry(), QRect(0, 0, 256, 128));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.mask(), KeyedRegion(SplashPicture()));
    // 256 * 128 - 260 = 32508 pixels remain visible after the four rounded corners are cut.
    EXPECT_EQ(Area(splash.mask()), 256 * 128 - 4 * 65);
    EXPECT_FALSE(splash.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(splash.mask().contains(QPoint(128, 0)));

    // The close timer is single-shot at 2000 ms and is already running once the constructor
    // returns.
    EXPECT_EQ(splash.tmrClose->interval(), 2000);
    EXPECT_TRUE(splash.tmrClose->isSingleShot());
    EXPECT_TRUE(splash.tmrClose->isActive());
}

TEST(TfmSplash, PictureWithoutKeyColourShowsAsAFullRectangle)
{
    QImage plain(64, 32, QImage::Format_RGB888);
    // Every pixel is one step off the key, so nothing is cut and the mask covers the whole
    // picture.
    plain.fill(qRgb(255, 1, 255));
    TfmSplash splash(nullptr, plain);
    EXPECT_EQ(splash.mask(), QRegion(0, 0, 64, 32));
}

} // namespace
