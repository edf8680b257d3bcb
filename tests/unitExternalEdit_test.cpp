// Editing in another program: TPictureWatcher noticing saves (in place, by
// rename-over, half-written) and TExternalEdit turning each into one
// undoable write of the session.

#include "session/unitExternalEdit.h"
#include "session/unitPictureWatcher.h"

#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::fixtures;
using TOutcome = TResult::TOutcome;

namespace {

// Settling interval given to both the watcher and the edit; the waits below derive from it, so
// kQuietMs is 40 × 8 = 320 ms.
constexpr int kSettleMs = 40;

// Runs the event loop for `ms` milliseconds, or until `done` holds.
void RunEvents(int ms, const std::function<bool()>& done = {})
{
    QElapsedTimer clock;
    clock.start();
    // With no `done` the condition is always false, so the loop runs the full `ms`. Each pass
    // handles events for up to 10 ms, then sleeps 5 ms so the wait does not spin.
    while (clock.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// How long to wait for a save that should be taken: well past two settling
// intervals, however slow the machine.
constexpr int kPatienceMs = 5000;
// How long to watch for a save that must not be taken.
constexpr int kQuietMs = kSettleMs * 8;

// Encodes a single-colour picture as PNG in memory; the tests rely on the same size and colour
// giving the same bytes each time.
QByteArray PngBytes(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

void WriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// As many paint programs save: a new file beside it, renamed over it.
void WriteByRename(const QString& path, const QByteArray& bytes)
{
    // The new file sits beside the picture, so std::rename replaces the picture's path with a
    // different file instead of rewriting the old one.
    const QString fresh = path + QStringLiteral(".part");
    WriteInPlace(fresh, bytes);
    ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
}

class TPictureWatcherTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Temp.filePath(name); }

    // The application first: the watcher needs it from the start.
    bool App = (pelmora::testing::NeedCoreApplication(), true);
    QTemporaryDir Temp;
    QStringList Saved;
    // Each save the watcher takes appends its path to Saved. Watcher is declared last, so it is
    // destroyed before Saved and Temp.
    TPictureWatcher Watcher{[this](const QString& path) { Saved << path; }, kSettleMs};
};

TEST_F(TPictureWatcherTest, EachSaveInPlaceOrByRenameIsTakenOnceAndTheSameBytesAreNot)
{
    const QString picture = Path(QStringLiteral("wall.png"));
    WriteInPlace(picture, PngBytes(8, 8, qRgb(255, 0, 0)));
    Watcher.WatchFile(picture);

    WriteInPlace(picture, PngBytes(8, 8, qRgb(0, 255, 0)));
    RunEvents(kPatienceMs, [&] { return Saved.size() == 1; });
    EXPECT_EQ(Saved, QStringList{picture});

    // Renamed over: the file's own watch ends with the old file.
    WriteByRename(picture, PngBytes(8, 8, qRgb(0, 0, 255)));
    RunEvents(kPatienceMs, [&] { return Saved.size() == 2; });
    EXPECT_EQ(Saved, (QStringList{picture, picture}));

    // Watched again after the rename, and the same bytes saved again are no change.
    WriteInPlace(picture, PngBytes(8, 8, qRgb(0, 0, 255)));
    RunEvents(kQuietMs);
    WriteInPlace(picture, PngBytes(8, 8, qRgb(9, 9, 9)));
    RunEvents(kPatienceMs, [&] { return Saved.size() == 3; });
    EXPECT_EQ(Saved.size(), 3);
}

TEST_F(TPictureWatcherTest, AHalfWrittenSaveIsNotTakenUntilThePictureIsWhole)
{
    const QString picture = Path(QStringLiteral("wall.png"));
    WriteInPlace(picture, PngBytes(8, 8, qRgb(255, 0, 0)));
    Watcher.WatchFile(picture);

    const QByteArray whole = PngBytes(64, 64, qRgb(1, 2, 3));
    // Half of a valid PNG: the file changed, but the picture cannot be read yet, so nothing may be
    // reported during the quiet wait.
    WriteInPlace(picture, whole.left(whole.size() / 2));
    RunEvents(kQuietMs);
    EXPECT_TRUE(Saved.isEmpty());

    WriteInPlace(picture, whole);
    RunEvents(kPatienceMs, [&] { return !Saved.isEmpty(); });
    EXPECT_EQ(Saved, QStringList{picture});
}

TEST_F(TPictureWatcherTest, AFolderReportsNewAndChangedPicturesOfItsSubFoldersOnly)
{
    // The picture lives in a sub-folder, and watching the folder lists only files already there
    // that are pictures.
    ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("cars")));
    const QString old = Path(QStringLiteral("cars/wheel.png"));
    WriteInPlace(old, PngBytes(4, 4, qRgb(1, 1, 1)));
    Watcher.WatchFolder(Temp.path());
    EXPECT_EQ(Watcher.Files(), QStringList{old});

    // A non-picture file in the watched sub-folder must never be reported; only the PNG that
    // appears by rename is.
    WriteInPlace(Path(QStringLiteral("cars/notes.txt")), "not a picture");
    const QString fresh = Path(QStringLiteral("cars/door.png"));
    WriteByRename(fresh, PngBytes(4, 4, qRgb(2, 2, 2)));
    RunEvents(kPatienceMs, [&] { return !Saved.isEmpty(); });
    EXPECT_EQ(Saved, QStringList{fresh});

    WriteInPlace(old, PngBytes(4, 4, qRgb(3, 3, 3)));
    RunEvents(kPatienceMs, [&] { return Saved.size() == 2; });
    EXPECT_EQ(Saved, (QStringList{fresh, old}));
}

// ---------------------------------------------------------------- edit

TFixtureTexture Raw32(const std::string& name, int width, int height, QRgb colour)
{
    // Four bytes per pixel in R, G, B, A order, so an 8 × 4 texture gets 32 pixels and 128 bytes.
    TBytes pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                     std::uint8_t(qBlue(colour)), std::uint8_t(qAlpha(colour))});
    return MakeRaw32Texture(name, width, height, pixels);
}

class TExternalEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFixtureDictionary dict;
        // Index 0 is red and index 1 is green, both 8 × 4; the tests tell them apart by colour.
        dict.Textures = {Raw32("red", 8, 4, qRgb(255, 0, 0)), Raw32("green", 8, 4, qRgb(0, 255, 0))};
        WriteFile(Dict.toStdString(), WriteDictionary(dict));
        // The dictionary's bytes before any edit; undoing every write must bring the file back to
        // exactly these.
        Before = ReadFile(Dict.toStdString());
        ASSERT_TRUE(Session.Open(Dict).Done());
        Edit.SetTaken([this](const TResult& result) { Taken.push_back(result); });
    }

    // Each texture is a single colour, so the pixel at (0, 0) is enough to tell which picture it
    // holds.
    QRgb Shown(int index)
    {
        EXPECT_TRUE(Session.ShowTexture(index, false).Done());
        return Session.Picture().pixel(0, 0);
    }

    bool App = (pelmora::testing::NeedCoreApplication(), true);
    QTemporaryDir Temp;
    QString Dict = Temp.filePath(QStringLiteral("edit.txd"));
    TBytes Before;
    TSession Session{Temp.filePath(QStringLiteral("journals"))};
    // Built after Session and holding it, so Edit is destroyed first; its working pictures go in a
    // folder under Temp.
    TExternalEdit Edit{Session, Temp.filePath(QStringLiteral("work")), kSettleMs};
    std::vector<TResult> Taken;
};

TEST_F(TExternalEditTest, TwoSavesAreTwoUndoableWritesOfTheTextureOnly)
{
    QString picture;
    // Start writes texture 1 out as a picture and returns its path through `picture`.
    ASSERT_TRUE(Edit.Start(1, picture).Done());
    EXPECT_EQ(QImage(picture).pixel(0, 0), qRgb(0, 255, 0));
    // Asked again, the texture keeps its picture.
    QString again;
    ASSERT_TRUE(Edit.Start(1, again).Done());
    EXPECT_EQ(again, picture);

    WriteInPlace(picture, PngBytes(8, 4, qRgb(0, 0, 255)));
    RunEvents(kPatienceMs, [&] { return Taken.size() == 1; });
    ASSERT_EQ(Taken.size(), 1u);
    EXPECT_EQ(Taken[0].Status, QStringLiteral("Текстура green обновлена из green.png"));
    EXPECT_EQ(Shown(1), qRgb(0, 0, 255));
    EXPECT_EQ(Shown(0), qRgb(255, 0, 0));
    // The file after the first taken save; one undo from the second save must return to these
    // bytes.
    const TBytes first = ReadFile(Dict.toStdString());

    WriteByRename(picture, PngBytes(8, 4, qRgb(9, 9, 9)));
    RunEvents(kPatienceMs, [&] { return Taken.size() == 2; });
    ASSERT_EQ(Taken.size(), 2u);
    EXPECT_TRUE(Taken[1].Done());
    EXPECT_EQ(Shown(1), qRgb(9, 9, 9));

    // Undos run newest first. CanUndo turning false after two shows that each save made exactly
    // one write.
    ASSERT_TRUE(Session.Undo().Done());
    EXPECT_EQ(ReadFile(Dict.toStdString()), first);
    ASSERT_TRUE(Session.Undo().Done());
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    EXPECT_FALSE(Session.CanUndo());
}

TEST_F(TExternalEditTest, AnotherSizeIsAskedOnceAndRefusedWritesNothing)
{
    QString picture;
    ASSERT_TRUE(Edit.Start(0, picture).Done());
    int asked = 0;
    // Gets the texture's name, the picture's size and the texture's current size; returning false
    // refuses the new size.
    Edit.SetAskSize([&](const QString& texture, QSize size, QSize current) {
        ++asked;
        EXPECT_EQ(texture, QStringLiteral("red"));
        EXPECT_EQ(size, QSize(16, 4));
        EXPECT_EQ(current, QSize(8, 4));
        return false;
    });
    // Two saves at 16 × 4; each wait ends once a new result arrives, so both saves are handled.
    for (const QRgb colour : {qRgb(1, 1, 1), qRgb(2, 2, 2)}) {
        WriteInPlace(picture, PngBytes(16, 4, colour));
        const std::size_t before = Taken.size();
        RunEvents(kPatienceMs, [&] { return Taken.size() > before; });
    }
    // A single question across two saves shows the refusal is kept for the picture instead of
    // being asked again.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(Taken.size(), 2u);
    EXPECT_EQ(Taken[1].Outcome, TOutcome::Nothing);
    EXPECT_EQ(Taken[1].Status, QStringLiteral("Текстура red не обновлена: картинка 16x4, а текстура 8x4"));
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

TEST_F(TExternalEditTest, ClosingTheFileEndsEveryEdit)
{
    QString first, second;
    ASSERT_TRUE(Edit.Start(0, first).Done());
    ASSERT_TRUE(Edit.Start(1, second).Done());
    EXPECT_EQ(Edit.Pictures().size(), 2);
    // Opening the dictionary again ends every running edit, so the list of pictures empties.
    ASSERT_TRUE(Session.Open(Dict).Done());
    EXPECT_TRUE(Edit.Pictures().isEmpty());
    // A save to a picture whose edit has ended must produce no result and leave the dictionary
    // untouched.
    WriteInPlace(first, PngBytes(8, 4, qRgb(0, 0, 255)));
    RunEvents(kQuietMs);
    EXPECT_TRUE(Taken.empty());
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

} // namespace
