// The About window: caption, layout, credits and the maker's address.

#include "ui/unitAbout.h"

#include "ui/unitSettings.h"
#include "uiTestHelpers.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The expected rectangles are the window's fixed pixel layout: the address label sits at x 48
// under the credits, 145 wide, and the size-hint check proves the whole address text fits that
// width without being cut.
TEST(TfmAbout, ShowsCaptionCreditsAndTheMakersAddress)
{
    TfmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Pelmora v1.0b - About"));
    EXPECT_EQ(about.size(), QSize(208, 117));
    EXPECT_EQ(about.imgIcon->geometry(), QRect(8, 8, 32, 32));
    EXPECT_EQ(about.lblAbout->geometry(), QRect(48, 8, 145, 81));
    EXPECT_EQ(about.lblAbout->text(), TSettings::Credits);
    EXPECT_EQ(about.lblURL->geometry(), QRect(48, 96, 145, 13));
    EXPECT_EQ(about.lblURL->text(), QStringLiteral("pelmora.example.org"));
    EXPECT_LE(about.lblURL->sizeHint().width(), 145); // the whole address fits
    EXPECT_TRUE(about.lblURL->font().underline());
    EXPECT_EQ(about.lblURL->cursor().shape(), Qt::PointingHandCursor);
}

TEST(TfmAbout, ClickOnTheAddressOpensIt)
{
    // The recorder is made before the window so that the https handler is already in place when
    // the click hands the address to the desktop services; exactly one recorded address shows that
    // one click opens it once.
    TUrlRecorder browser;
    TfmAbout about;
    about.show();
    QTest::mouseClick(about.lblURL, Qt::LeftButton);
    ASSERT_EQ(browser.Urls.size(), 1);
    EXPECT_EQ(browser.Urls[0], QUrl(TSettings::MakerUrl));
    EXPECT_EQ(browser.Urls[0].host(), QStringLiteral("pelmora.example.org"));
}

} // namespace
