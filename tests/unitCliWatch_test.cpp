// pelmora-cli watch, run as the user runs it: a child process that imports
// each picture saved into its folder until it is interrupted.

#include "testSupport.h"

#include "replace/unitRewrite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace pelmora;
using namespace pelmora::fixtures;

namespace {

TFixtureTexture Solid(const std::string& name, QRgb colour)
{
    TBytes pixels;
    for (int i = 0; i < 8 * 4; ++i) pixels.insert(pixels.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qBlue(colour)), 255});
    return MakeRaw32Texture(name, 8, 4, pixels);
}

void SavePicture(const std::string& path, QRgb colour)
{
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
}

// The first pixel of texture `index` as the file holds it now.
QRgb FirstPixel(const std::string& path, int index)
{
    const TRgbaImage pixels = DecodeModelTexture(OpenRewriteTarget(path, "").Model, index);
    return qRgb(pixels.Pixels[0], pixels.Pixels[1], pixels.Pixels[2]);
}

// Reads the child's output until it holds `text` `times` times, or ten
// seconds have passed (a sanitizer build is slow).
bool WaitForOutput(QProcess& child, QByteArray& out, const QByteArray& text, int times = 1)
{
    QElapsedTimer clock;
    clock.start();
    while (out.count(text) < times && clock.elapsed() < 10000) {
        if (!child.waitForReadyRead(100)) QThread::msleep(20);
        out += child.readAllStandardOutput();
    }
    return out.count(text) >= times;
}

TEST(CliWatch, EachSavedPictureReplacesItsTextureAndAnInterruptEndsTheWatchCleanly)
{
    pelmora::testing::NeedCoreApplication();
    pelmora::testing::TTempDir temp;
    const std::string dict = temp.File("watch.txd");
    TFixtureDictionary fixture;
    fixture.Textures = {Solid("red", qRgb(255, 0, 0)), Solid("green", qRgb(0, 255, 0))};
    WriteFile(dict, WriteDictionary(fixture));
    const std::string pictures = temp.File("pictures");
    std::filesystem::create_directory(pictures);
    SavePicture(pictures + "/red.png", qRgb(255, 0, 0));
    SavePicture(pictures + "/green.png", qRgb(0, 255, 0));

    QProcess child;
    child.start(QStringLiteral(PELMORA_CLI),
                {QStringLiteral("watch"), QString::fromStdString(dict), QStringLiteral("--from"),
                 QString::fromStdString(pictures)});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(WaitForOutput(child, out, "Ctrl+C ends\n")) << out.toStdString();

    // Saved as paint programs save: a new file renamed over the old one.
    SavePicture(pictures + "/new.png", qRgb(0, 0, 255));
    std::filesystem::rename(pictures + "/new.png", pictures + "/green.png");
    ASSERT_TRUE(WaitForOutput(child, out, "replaced\t\t1\tgreen\t"))
        << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_EQ(FirstPixel(dict, 1), qRgb(0, 0, 255));
    EXPECT_EQ(FirstPixel(dict, 0), qRgb(255, 0, 0));
    // Only the saved picture's texture: red.png, unchanged, gets no line.
    EXPECT_EQ(out.count("replaced"), 1);

    SavePicture(pictures + "/green.png", qRgb(9, 9, 9));
    ASSERT_TRUE(WaitForOutput(child, out, "\tgreen\t", 2)) << out.toStdString();
    EXPECT_EQ(out.count("replaced"), 2) << out.toStdString();
    EXPECT_EQ(FirstPixel(dict, 1), qRgb(9, 9, 9));

    ::kill(pid_t(child.processId()), SIGINT);
    ASSERT_TRUE(child.waitForFinished(5000));
    out += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.endsWith("stopped watching\n")) << out.toStdString();
    EXPECT_EQ(child.readAllStandardError(), QByteArray());
}

} // namespace
