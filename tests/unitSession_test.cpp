// The window's session without a window: each command of the menus on
// fixture dictionaries and archives, and what it reports.

#include "session/unitSession.h"
#include "session/unitSessionRewrite.h"

#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::fixtures;
using TOutcome = TResult::TOutcome;

namespace {

// Appends four bytes per pixel in red, green, blue, alpha order, so an 8x4 call yields 32 pixels
// and 128 bytes; the pixel count `width * height` is recomputed each pass, and a zero or negative
// side gives no bytes.
TBytes Solid(int width, int height, QRgb colour)
{
    TBytes pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                     std::uint8_t(qBlue(colour)), std::uint8_t(qAlpha(colour))});
    return pixels;
}

// Every texture built here is 8x4 of one colour. Several tests depend on that size: PixelAt(7, 3)
// is the last pixel while (8, 0) is outside, an 8x4 picture has no "other" size, and Find reports
// "8x4".
TFixtureTexture Raw32(const std::string& name, QRgb colour) { return MakeRaw32Texture(name, 8, 4, Solid(8, 4, colour)); }

// An 8x8 DXT1 texture of opaque red blocks, which replace and import take.
TFixtureTexture RedDxt1(const std::string& name)
{
    // The block is used as given. DXT1 keeps 4x4 pixels in 8 bytes, so an 8x8 level needs 2x2 = 4
    // blocks, which is 32 bytes of level data.
    const TBytes block = {0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00};
    TBytes level;
    for (int i = 0; i < 4; ++i) level.insert(level.end(), block.begin(), block.end());
    // A single level, passed with 1 as the count, so the texture has no smaller levels below it.
    return MakeDxtTexture(name, 8, 8, 1, {level});
}

// Every file below `folder`, relative to it, in name order.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // With QDir::Files and Subdirectories the walk enters nested folders, so an archive export's
    // per-entry folders appear as paths such as "first/one.png".
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    // The sort fixes the order whatever order the iterator uses. QString sorts by code point, so
    // "SECONDé/…" comes before "first/…", as the expected lists show.
    files.sort();
    return files;
}

// Each test gets a fresh temporary folder and a session whose journals go in its "journals"
// subfolder.
class TSessionTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Temp.filePath(name); }

    QString WriteDict(const QString& name, const std::vector<TFixtureTexture>& textures) const
    {
        // The shared support writer is given a path inside this test's temporary folder, and that
        // path is returned.
        return pelmora::testing::WriteDict(Path(name), textures);
    }

    // game.img and game.dir: a model, then first.txd (one, two) and
    // SECONDé.TXD (three).
    QString WriteGame() const
    {
        // "one" and "two" differ in colour, so a shown picture proves which texture was drawn;
        // "three" has alpha 200 so alpha handling can be checked.
        TFixtureDictionary first;
        first.Textures = {Raw32("one", qRgb(9, 9, 9)), Raw32("two", qRgb(1, 2, 3))};
        TFixtureDictionary second;
        second.Textures = {Raw32("three", qRgba(7, 8, 9, 200))};
        // The model comes first and is not a dictionary, so the opened session lists only the two
        // .txd entries, as items 0 and 1.
        const TFixtureArchive archive = WriteArchive({{"car.dff", TBytes(100, 1)},
                                                      {"first.txd", WriteDictionary(first)},
                                                      {std::string("SECOND\xE9.TXD"), WriteDictionary(second)}});
        // The .img and .dir are written side by side because Open looks for the .dir next to the
        // .img; removing it makes Open refuse.
        WriteFile(Path(QStringLiteral("game.img")).toStdString(), archive.Img);
        WriteFile(Path(QStringLiteral("game.dir")).toStdString(), archive.Dir);
        return Path(QStringLiteral("game.img"));
    }

    QString WritePicture(const QString& name, int width, int height, QRgb colour) const
    {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(colour);
        // EXPECT rather than ASSERT: gtest's ASSERT macros return from the function, which a
        // function returning a QString cannot do.
        EXPECT_TRUE(picture.save(Path(name)));
        return Path(name);
    }

    // Returns the whole file, so before and after states can be compared byte for byte.
    TBytes Bytes(const QString& path) const { return ReadFile(path.toStdString()); }

    // Declaration order matters. Temp is built first, Journals is derived from it, and Session is
    // given Journals; reordering these fields would use them before they are constructed.
    QTemporaryDir Temp;
    QString Journals = Temp.filePath(QStringLiteral("journals"));
    TSession Session{Journals};
};

// ---------------------------------------------------------------- open, show

TEST_F(TSessionTest, OpensAnArchivePicksAnEntryAndShowsItsTexture)
{
    // Opening the archive selects item 0, first.txd, and loads its two textures into the document.
    ASSERT_TRUE(Session.Open(WriteGame()).Done());
    ASSERT_EQ(Session.Document().DictItems.size(), 2u);
    EXPECT_EQ(Session.CurrentItem(), 0);
    EXPECT_EQ(Session.Document().Dict.Textures.size(), 2u);

    // Item 1 is SECONDé.TXD, whose only texture "three" is 8x4 with alpha 200.
    ASSERT_TRUE(Session.SelectEntry(1).Done());
    EXPECT_EQ(Session.CurrentItem(), 1);
    // With false, Picture drops the alpha, giving opaque (7, 8, 9), while PictureWithAlpha and
    // PixelAt keep alpha 200.
    ASSERT_TRUE(Session.ShowTexture(0, false).Done());
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(7, 8, 9));
    EXPECT_EQ(Session.PictureWithAlpha().pixel(0, 0), qRgba(7, 8, 9, 200));
    // PixelAt is bounded by the texture's 8x4: (7, 3) is the last pixel, and x = 8 or y = -1 give
    // an empty optional.
    EXPECT_EQ(Session.PixelAt(7, 3), qRgba(7, 8, 9, 200));
    EXPECT_FALSE(Session.PixelAt(8, 0).has_value());
    EXPECT_FALSE(Session.PixelAt(0, -1).has_value());
    EXPECT_TRUE(Session.InfoText(0).startsWith(QStringLiteral("Name: three\n")));
    EXPECT_TRUE(Session.InfoText(1).isEmpty());

    // With true, the picture shows the alpha channel: alpha 200 becomes grey (200, 200, 200).
    ASSERT_TRUE(Session.ShowTexture(0, true).Done());
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(200, 200, 200));
    // The dictionary holds one texture, so index 5 is reported as Nothing, not as a fault.
    EXPECT_EQ(Session.ShowTexture(5, false).Outcome, TOutcome::Nothing);
}

TEST_F(TSessionTest, OpenFailuresAreRefusalsOrFaultsAndKeepWhatWasRead)
{
    const QString img = WriteGame();
    // Without game.dir the open is refused, and the message names the .dir path it looked for.
    QFile::remove(Path(QStringLiteral("game.dir")));
    const TResult missing = Session.Open(img);
    EXPECT_EQ(missing.Outcome, TOutcome::Refused);
    EXPECT_EQ(missing.Message, QStringLiteral("Unable to find DIR file!\n\n") + Path(QStringLiteral("game.dir")));

    TFixtureDictionary dict;
    // "cut" is 64x64 of 32-bit pixels, 64 * 64 * 4 = 16384 bytes. The file is cut 228 bytes past
    // that texture's window offset, so most of its pixel data is missing.
    dict.Textures = {Raw32("whole", 0), MakeRaw32Texture("cut", 64, 64, Solid(64, 64, 0))};
    TBytes bytes = WriteDictionary(dict);
    bytes.resize(std::size_t(TextureWindowOffset(dict, 1) + 128 + 100));
    WriteFile(Path(QStringLiteral("cut.txd")).toStdString(), bytes);
    const TResult cut = Session.Open(Path(QStringLiteral("cut.txd")));
    // Truncated data is a Fault, not a Refusal, and its message begins with the file's path.
    EXPECT_EQ(cut.Outcome, TOutcome::Fault);
    EXPECT_TRUE(cut.Message.startsWith(Path(QStringLiteral("cut.txd")))) << cut.Message.toStdString();
    // Both textures the dictionary declared are still in the document after the fault, which is
    // what "keep what was read" refers to.
    EXPECT_EQ(Session.Document().Dict.Textures.size(), 2u);
}

TEST_F(TSessionTest, AllFormatsOptionDecidesWhatShowsAndOutlivesAnOpen)
{
    // The DXT texture made with format argument 5 falls outside the basic set.
    const QString path = WriteDict(QStringLiteral("five.txd"), {MakeDxtTexture("five", 4, 4, 5, {TBytes(16, 0)})});
    ASSERT_TRUE(Session.Open(path).Done());
    const TResult basic = Session.ShowTexture(0, false);
    // Under the basic set, showing this texture is Nothing with an error status, not a Refused or
    // Fault outcome.
    EXPECT_EQ(basic.Outcome, TOutcome::Nothing);
    EXPECT_EQ(basic.Status, QStringLiteral("Error! Unsupported texture format."));

    TViewOptions options;
    options.AllFormats = true;
    // SetOptions takes effect on the open document at once, with no reopen needed.
    Session.SetOptions(options);
    EXPECT_TRUE(Session.ShowTexture(0, false).Done());
    // Reopening keeps the options: Formats() is still All, and the texture shows again.
    ASSERT_TRUE(Session.Open(path).Done());
    EXPECT_EQ(Session.Formats(), TFormatSet::All);
    EXPECT_TRUE(Session.ShowTexture(0, false).Done());
}

// ---------------------------------------------------------------- export

TEST_F(TSessionTest, ExportSaysWhatItWroteOrThatATextureIsUnsupported)
{
    ASSERT_TRUE(Session.Open(WriteDict(QStringLiteral("mixed.txd"),
                                       {Raw32("red", qRgb(255, 0, 0)), Raw32("blue", qRgb(0, 0, 255)),
                                        MakeDxtTexture("five", 4, 4, 5, {TBytes(16, 0)})}))
                    .Done());
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("out")));
    const QString out = Path(QStringLiteral("out"));
    // Texture export of items 0 and 1 writes one BMP per texture, named after the texture. The
    // status gives the count and the folder.
    const TResult written = Session.Export({0, 1}, TExportKind::Texture, out, {});
    EXPECT_EQ(written.Status, QStringLiteral("Экспортировано файлов: 2 в ") + out);
    EXPECT_EQ(FilesBelow(out), (QStringList{QStringLiteral("blue.bmp"), QStringLiteral("red.bmp")}));

    // When red.bmp already exists, the callback is asked about it. Returning false keeps the file,
    // which is counted as kept and not as exported.
    const TResult kept = Session.Export({0}, TExportKind::Texture, out, [](const std::string&) { return false; });
    EXPECT_EQ(kept.Status, QStringLiteral("Экспортировано файлов: 0 в ") + out + QStringLiteral("; оставлено существующих: 1"));
    // Exporting a texture outside the basic formats returns only the unsupported-format status,
    // and writes nothing.
    EXPECT_EQ(Session.Export({2}, TExportKind::Tga, out, {}).Status, QStringLiteral("Error! Unsupported texture format."));
}

TEST_F(TSessionTest, ExportAllLaysOutTheArchiveAsTheCommandLineDoes)
{
    const QString img = WriteGame();
    ASSERT_TRUE(Session.Open(img).Done());
    ASSERT_TRUE(Session.SelectEntry(1).Done());
    std::vector<std::pair<int, int>> steps;
    // The progress callback gets (done, total) counted in dictionary entries: two entries give a
    // final (2, 2), although three files are written. Returning true lets the export go on.
    const TResult result = Session.ExportAll(Path(QStringLiteral("window")), true, [&](int done, int total) {
        steps.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(result.Done()) << result.Message.toStdString();
    EXPECT_EQ(result.Status, QStringLiteral("Экспортировано файлов: 3 в ") + Path(QStringLiteral("window")));
    EXPECT_EQ(steps.back(), std::make_pair(2, 2));
    // ExportAll visits every entry, yet the entry picked before the call is still current
    // afterwards.
    EXPECT_EQ(Session.CurrentItem(), 1); // the listed entry stays

    // PELMORA_CLI is the command-line program. The paths are single-quoted for the shell, and
    // stdout is discarded so that only the exit status is checked.
    const QString command =
        QStringLiteral(PELMORA_CLI " export '%1' --as png --out '%2' >/dev/null").arg(img, Path(QStringLiteral("cli")));
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    const QStringList files = FilesBelow(Path(QStringLiteral("window")));
    // The archive layout is one folder per dictionary entry, named after the entry without its
    // extension, with one PNG per texture inside it.
    EXPECT_EQ(files, (QStringList{QStringLiteral("SECONDé/three.png"), QStringLiteral("first/one.png"),
                                  QStringLiteral("first/two.png")}));
    EXPECT_EQ(files, FilesBelow(Path(QStringLiteral("cli"))));
    // The window and the command line must produce the same files with the same bytes, not just
    // the same names.
    for (const QString& file : files)
        EXPECT_EQ(Bytes(Path(QStringLiteral("window/") + file)), Bytes(Path(QStringLiteral("cli/") + file)))
            << file.toStdString();
}

TEST_F(TSessionTest, ExportAllStopsWhenCancelledAndKeepsFilesWhenAsked)
{
    ASSERT_TRUE(Session.Open(WriteGame()).Done());
    const QString out = Path(QStringLiteral("out"));
    // A callback that returns false at its first call stops before any file is written. The result
    // is still Done, and the status says the export was interrupted, with 0 files.
    const TResult cancelled = Session.ExportAll(out, true, [](int, int) { return false; });
    EXPECT_TRUE(cancelled.Done());
    EXPECT_TRUE(cancelled.Status.startsWith(QStringLiteral("Экспорт прерван. Экспортировано файлов: 0")));
    EXPECT_TRUE(FilesBelow(out).isEmpty());

    ASSERT_TRUE(QDir(out).mkpath(QStringLiteral("first")));
    WriteFile(Path(QStringLiteral("out/first/one.png")).toStdString(), {'k'});
    // With false as the second argument and no callback, the existing file is kept and counted in
    // the status, and its single byte survives.
    const TResult kept = Session.ExportAll(out, false, {});
    EXPECT_TRUE(kept.Status.endsWith(QStringLiteral("; оставлено существующих: 1"))) << kept.Status.toStdString();
    EXPECT_EQ(Bytes(Path(QStringLiteral("out/first/one.png"))), TBytes{'k'});
}

// ---------------------------------------------------------------- replace, import, undo

TEST_F(TSessionTest, ReplaceTakesAPngKeepsAJournalAndUndoPutsEveryByteBack)
{
    const QString path = WriteDict(QStringLiteral("replace.txd"), {RedDxt1("target"), RedDxt1("other")});
    ASSERT_TRUE(Session.Open(path).Done());
    // The bytes before any write are the baseline that undo must restore exactly.
    const TBytes before = Bytes(path);
    EXPECT_FALSE(Session.CanUndo());
    // Undo with an empty history is not an error; it only sets a status.
    EXPECT_EQ(Session.Undo().Status, QStringLiteral("Нечего отменять"));

    ASSERT_TRUE(Session.CheckReplaceable(0).Done());
    // The 8x8 picture matches the 8x8 texture, so Replace takes it without resizing.
    const TResult replaced = Session.Replace(0, WritePicture(QStringLiteral("green.png"), 8, 8, qRgb(0, 255, 0)), {});
    ASSERT_TRUE(replaced.Done()) << replaced.Message.toStdString();
    EXPECT_EQ(replaced.Status, QStringLiteral("Заменена текстура target"));
    EXPECT_NE(Bytes(path), before);
    ASSERT_TRUE(Session.ShowTexture(0, false).Done());
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(0, 255, 0));
    // Each undoable write leaves one journal file in the session's journal folder.
    EXPECT_EQ(QDir(Journals).entryList(QDir::Files).size(), 1);
    ASSERT_TRUE(Session.CanUndo());

    const TResult undone = Session.Undo();
    ASSERT_TRUE(undone.Done()) << undone.Message.toStdString();
    EXPECT_EQ(undone.Status, QStringLiteral("Отменено: замена текстуры target в replace.txd"));
    // Undo restores the file exactly and deletes the journal it used, leaving nothing more to
    // undo.
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(Session.CanUndo());
    EXPECT_TRUE(QDir(Journals).entryList(QDir::Files).isEmpty());

    // A picture's own alpha that the opaque texture drops is said, as the command line says it.
    const TResult dropped = Session.Replace(0, WritePicture(QStringLiteral("glass.png"), 8, 8, qRgba(0, 255, 0, 90)), {});
    ASSERT_TRUE(dropped.Done()) << dropped.Message.toStdString();
    // The dropped-alpha note is appended to the usual status, after a semicolon.
    EXPECT_EQ(dropped.Status, QStringLiteral("Заменена текстура target; альфа-канал картинки не учтён: у текстуры его нет"));
}

// A palettised texture is refused under the basic formats, as the window
// has it by default; with every format (and dithering asked for) it takes
// the picture with a palette of its own, and undo puts every byte back.
TEST_F(TSessionTest, PalettisedTextureTakesAPictureWithEveryFormatAndUndoes)
{
    // The palette argument is 1024 bytes, and the index argument is 64 bytes, one per pixel of
    // 8x8.
    const QString path =
        WriteDict(QStringLiteral("palette.txd"), {MakePalette8Texture("badge", 8, 8, TBytes(1024, 9), TBytes(64, 0))});
    ASSERT_TRUE(Session.Open(path).Done());
    const TBytes before = Bytes(path);
    // Under the default basic formats, CheckReplaceable refuses the palettised texture before any
    // picture is read.
    EXPECT_EQ(Session.CheckReplaceable(0).Outcome, TOutcome::Refused);
    TViewOptions options;
    options.AllFormats = true;
    options.Dither = true;
    Session.SetOptions(options);
    ASSERT_TRUE(Session.CheckReplaceable(0).Done());
    const TResult replaced = Session.Replace(0, WritePicture(QStringLiteral("teal.png"), 8, 8, qRgba(0, 128, 128, 255)), {});
    ASSERT_TRUE(replaced.Done()) << replaced.Message.toStdString();
    ASSERT_TRUE(Session.ShowTexture(0, false).Done());
    // Even with dithering on, a solid picture comes back exactly as given at its last pixel (7,
    // 7).
    EXPECT_EQ(Session.Picture().pixel(7, 7), qRgb(0, 128, 128));
    ASSERT_TRUE(Session.Undo().Done());
    // Undo restores the original palette and indices byte for byte.
    EXPECT_EQ(Bytes(path), before);
}

// A texture that takes a larger picture's size: its entry no longer fits
// and moves to the archive's end; the session reads the archive again with
// the same entry picked, and undo gives the .img and .dir back.
TEST_F(TSessionTest, ReplaceResizedGrowsAnArchiveEntryAndUndoPutsEveryByteBack)
{
    const QString img = WriteGame(), dir = Path(QStringLiteral("game.dir"));
    ASSERT_TRUE(Session.Open(img).Done());
    const TBytes imgBefore = Bytes(img), dirBefore = Bytes(dir);
    const QString picture = WritePicture(QStringLiteral("big.png"), 64, 64, qRgb(0, 0, 255));
    // OtherPictureSize reports the picture's size only when it differs from texture 1's 8x4. A
    // 64x64 picture gives 64x64, and an 8x4 picture gives nothing.
    EXPECT_EQ(Session.OtherPictureSize(1, picture), QSize(64, 64));
    EXPECT_FALSE(Session.OtherPictureSize(1, WritePicture(QStringLiteral("same.png"), 8, 4, 0)).has_value());

    // Texture 1 of item 0 is "two" in first.txd. Growing it from 8x4 to 64x64 makes the entry too
    // large for its place in the archive.
    const TResult resized = Session.ReplaceResized(1, picture, {});
    ASSERT_TRUE(resized.Done()) << resized.Message.toStdString();
    EXPECT_TRUE(resized.Status.startsWith(QStringLiteral("Текстура two теперь 64x64"))) << resized.Status.toStdString();
    // After the archive is reread, the same entry is picked again, here item 0.
    EXPECT_EQ(Session.CurrentItem(), 0);
    ASSERT_TRUE(Session.ShowTexture(1, false).Done());
    EXPECT_EQ(Session.Picture().size(), QSize(64, 64));
    EXPECT_EQ(Session.Picture().pixel(63, 63), qRgb(0, 0, 255));
    ASSERT_TRUE(Session.ShowTexture(0, false).Done());
    // The other texture of the rewritten entry still reads as before.
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(9, 9, 9));
    // The .img grows because the entry is moved to the archive's end.
    EXPECT_GT(Bytes(img).size(), imgBefore.size());

    // Undo restores both the .img and the .dir, because the entry's move also changed the
    // directory.
    ASSERT_TRUE(Session.Undo().Done());
    EXPECT_EQ(Bytes(img), imgBefore);
    EXPECT_EQ(Bytes(dir), dirBefore);
}

// The file changed under the session since it was read: nothing is
// written into what is now another texture.
TEST_F(TSessionTest, ReplaceResizedRefusesAFileWrittenSinceItWasRead)
{
    const QString path = WriteDict(QStringLiteral("replace.txd"), {RedDxt1("target"), RedDxt1("other")});
    ASSERT_TRUE(Session.Open(path).Done());
    // The new file has the same size and swapped textures, so only the file's content, not its
    // length, shows that it changed.
    WriteDict(QStringLiteral("replace.txd"), {RedDxt1("other"), RedDxt1("target")});
    const TBytes written = Bytes(path);
    const TResult refused = Session.ReplaceResized(0, WritePicture(QStringLiteral("big.png"), 16, 16, 0), {});
    EXPECT_EQ(refused.Outcome, TOutcome::Refused);
    EXPECT_TRUE(refused.Message.startsWith(path + QStringLiteral(" изменён другой программой")))
        << refused.Message.toStdString();
    // The refusal leaves the other program's bytes as they are and records nothing to undo.
    EXPECT_EQ(Bytes(path), written);
    EXPECT_FALSE(Session.CanUndo());
    // The file was read again: the same command now goes through.
    EXPECT_FALSE(Session.FileChanged());
    // The refusal also rereads the file, so texture 0 is now "other", and the same command then
    // succeeds on it.
    EXPECT_EQ(TextureName(Session.Document().Dict.Textures[0]), "other");
    EXPECT_TRUE(Session.ReplaceResized(0, Path(QStringLiteral("big.png")), {}).Done());
}

// The rewrite commands are writes of the session as replace is: refused on
// a file written since it was read, and each one done tells the view once.
TEST_F(TSessionTest, RewriteCommandsRefuseAStaleFileAndTellTheViewOncePerWrite)
{
    const QString path = WriteDict(QStringLiteral("rename.txd"), {RedDxt1("target"), RedDxt1("other")});
    ASSERT_TRUE(Session.Open(path).Done());
    std::vector<TChange> told;
    // The notice callback records each TChange, so the test can count how many times the view is
    // told.
    Session.SetChangeNotice([&told](TChange change) { told.push_back(change); });
    // The rewrite commands are given this session, so they share its read state and its undo
    // history.
    TSessionRewrite rewrite(Session);
    WriteDict(QStringLiteral("rename.txd"), {RedDxt1("other"), RedDxt1("target")});
    const TBytes written = Bytes(path);
    const QString name = QStringLiteral("renamed");
    const TResult refused = rewrite.Rename(0, name, nullptr);
    EXPECT_EQ(refused.Outcome, TOutcome::Refused);
    EXPECT_TRUE(refused.Message.startsWith(path + QStringLiteral(" изменён другой программой")))
        << refused.Message.toStdString();
    EXPECT_EQ(Bytes(path), written);
    EXPECT_FALSE(Session.CanUndo());
    // Even the refused rename tells the view once, because the file was reread and the document
    // changed.
    EXPECT_EQ(told, std::vector<TChange>{TChange::Document});

    told.clear();
    ASSERT_TRUE(rewrite.Rename(0, name, nullptr).Done());
    // A successful rename tells the view once more and adds exactly one undo step.
    EXPECT_EQ(told, std::vector<TChange>{TChange::Document});
    EXPECT_EQ(TextureName(Session.Document().Dict.Textures[0]), "renamed");
    EXPECT_EQ(Session.UndoCount(), 1);
    ASSERT_TRUE(Session.Undo().Done());
    // Undo returns the file to the other program's bytes, the state it had just before the rename.
    EXPECT_EQ(Bytes(path), written);
}

TEST_F(TSessionTest, ReplaceRefusalsLeaveTheFileAndNothingToUndo)
{
    // Texture 1 is a raw 32-bit texture, which CheckReplaceable is expected to refuse.
    const QString path = WriteDict(QStringLiteral("replace.txd"), {RedDxt1("target"), Raw32("raw", 0)});
    ASSERT_TRUE(Session.Open(path).Done());
    const TBytes before = Bytes(path);
    // A 16x8 picture for an 8x8 texture is refused, with the size message.
    const TResult size = Session.Replace(0, WritePicture(QStringLiteral("big.png"), 16, 8, qRgb(0, 0, 0)), {});
    EXPECT_EQ(size.Outcome, TOutcome::Refused);
    EXPECT_EQ(size.Message, QStringLiteral("Invalid texture dimentions!"));
    EXPECT_EQ(Session.CheckReplaceable(1).Outcome, TOutcome::Refused);
    // No picture given or no texture chosen: nothing, and nothing said.
    const TResult missing = Session.Replace(0, Path(QStringLiteral("missing.png")), {});
    // A missing picture file gives Nothing with an empty message, as does index -1 below; neither
    // writes anything.
    EXPECT_EQ(missing.Outcome, TOutcome::Nothing);
    EXPECT_TRUE(missing.Message.isEmpty());
    const TResult none = Session.Replace(-1, WritePicture(QStringLiteral("small.png"), 8, 8, qRgb(0, 0, 0)), {});
    EXPECT_EQ(none.Outcome, TOutcome::Nothing);
    EXPECT_TRUE(none.Message.isEmpty());
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(Session.CanUndo());
}

TEST_F(TSessionTest, ImportPlansFirstThenWritesWithProgressAndUndoRestoresIt)
{
    const QString path = WriteDict(QStringLiteral("import.txd"), {RedDxt1("kept"), RedDxt1("edited")});
    ASSERT_TRUE(Session.Open(path).Done());
    const QString folder = Path(QStringLiteral("pictures"));
    // The export fills the folder with one picture per texture, named after it. "edited" is then
    // overwritten in blue, while "kept" still matches its texture.
    ASSERT_TRUE(Session.ExportAll(folder, true, {}).Done());
    WritePicture(QStringLiteral("pictures/edited.png"), 8, 8, qRgb(0, 0, 255));
    const TBytes before = Bytes(path);

    TImportPlan plan;
    // PlanImport reads and classifies every picture without writing: "kept" is Unchanged, and
    // "edited" is Replaced.
    ASSERT_TRUE(Session.PlanImport(folder, plan).Done());
    ASSERT_EQ(plan.Items.size(), 2u);
    EXPECT_EQ(plan.Items[0].Outcome, TImportOutcome::Unchanged);
    EXPECT_EQ(plan.Items[1].Outcome, TImportOutcome::Replaced);
    EXPECT_EQ(Bytes(path), before); // a plan writes nothing
    // Between the plan and the write the file is locked against other writers.
    const TResult meanwhile = Session.Replace(0, Path(QStringLiteral("pictures/kept.png")), {});
    EXPECT_EQ(meanwhile.Outcome, TOutcome::Refused);
    EXPECT_TRUE(meanwhile.Message.contains(QStringLiteral("another Pelmora"))) << meanwhile.Message.toStdString();

    int lastDone = 0, lastTotal = 0;
    // The callback records the last progress pair; the final call is expected to report done equal
    // to total.
    const TResult written = Session.WriteImport(plan, [&](int done, int total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });
    ASSERT_TRUE(written.Done()) << written.Message.toStdString();
    EXPECT_EQ(written.Status, QStringLiteral("Импорт в import.txd: заменено 1, без изменений 1, отказано 0"));
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastDone, lastTotal);
    ASSERT_TRUE(Session.ShowTexture(1, false).Done());
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(0, 0, 255));

    // The whole import is undone as one step, putting back the original bytes and the red texture.
    EXPECT_EQ(Session.Undo().Status, QStringLiteral("Отменено: импорт в import.txd"));
    EXPECT_EQ(Bytes(path), before);
    ASSERT_TRUE(Session.ShowTexture(1, false).Done());
    EXPECT_EQ(Session.Picture().pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(TSessionTest, ADroppedImportPlanWritesNothingAndFreesTheFile)
{
    const QString path = WriteDict(QStringLiteral("import.txd"), {RedDxt1("edited")});
    ASSERT_TRUE(Session.Open(path).Done());
    const QString folder = Path(QStringLiteral("pictures"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WritePicture(QStringLiteral("pictures/edited.png"), 8, 8, qRgb(0, 0, 255));
    const TBytes before = Bytes(path);
    TImportPlan plan;
    ASSERT_TRUE(Session.PlanImport(folder, plan).Done());
    // DropImport releases the lock, and writing the dropped plan afterwards gives Nothing. Replace
    // works again.
    Session.DropImport();
    EXPECT_EQ(Session.WriteImport(plan, {}).Outcome, TOutcome::Nothing);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(Session.CanUndo());
    EXPECT_TRUE(Session.Replace(0, Path(QStringLiteral("pictures/edited.png")), {}).Done());
}

TEST_F(TSessionTest, UndoRefusesAFileChangedSinceAndSaysSo)
{
    const QString path = WriteDict(QStringLiteral("replace.txd"), {RedDxt1("target")});
    ASSERT_TRUE(Session.Open(path).Done());
    ASSERT_TRUE(Session.Replace(0, WritePicture(QStringLiteral("blue.png"), 8, 8, qRgb(0, 0, 255)), {}).Done());
    TBytes changed = Bytes(path);
    TFixtureDictionary untouched;
    untouched.Textures = {RedDxt1("target")};
    // Another program wrote the texture's data since.
    const std::size_t data = std::size_t(TextureWindowOffset(untouched, 0)) + 128 + 4;
    changed[data] ^= 0xFF;
    WriteFile(path.toStdString(), changed);
    const TResult undone = Session.Undo();
    // Undo checks the file against what the session wrote. Because a byte differs, it is refused
    // and the file keeps the other program's change.
    EXPECT_EQ(undone.Outcome, TOutcome::Refused);
    EXPECT_TRUE(undone.Message.contains(QStringLiteral("nothing was undone"))) << undone.Message.toStdString();
    EXPECT_EQ(Bytes(path), changed);
}

// ---------------------------------------------------------------- find

TEST_F(TSessionTest, FindListsMatchesWithTheirEntriesAndTakesWordsAsPartsOfNames)
{
    ASSERT_TRUE(Session.Open(WriteGame()).Done());
    std::vector<TFoundTexture> found;
    // "T*" is a wildcard pattern matched without regard to case, so it finds "two" and "three" but
    // not "one". Matches are listed by item, then index, so "two" (item 0, index 1) comes first.
    const TResult result = Session.Find(QStringLiteral("T*"), found);
    EXPECT_EQ(result.Status, QStringLiteral("Найдено текстур: 2"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Item, 0);
    EXPECT_EQ(found[0].Entry, QStringLiteral("first.txd"));
    EXPECT_EQ(found[0].Index, 1);
    EXPECT_EQ(found[0].Name, QStringLiteral("two"));
    EXPECT_EQ(found[0].Size, QStringLiteral("8x4"));
    EXPECT_EQ(found[0].Format, QStringLiteral("32bit"));
    EXPECT_EQ(found[1].Item, 1);
    EXPECT_EQ(found[1].Entry, QStringLiteral("SECONDé.TXD"));
    EXPECT_EQ(found[1].Name, QStringLiteral("three"));

    // A word without wildcards matches any name containing it, whatever the case: "HRE" finds
    // "three".
    ASSERT_TRUE(Session.Find(QStringLiteral("HRE"), found).Done());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Name, QStringLiteral("three"));
    EXPECT_EQ(Session.Find(QStringLiteral("nothing"), found).Status, QStringLiteral("Найдено текстур: 0"));
    // A search with no match empties the vector, even though it held one result before.
    EXPECT_TRUE(found.empty());
}

} // namespace

namespace {

TEST_F(TSessionTest, UndoKeepsABoundedHistoryWhoseJournalsGoWithTheSession)
{
    const QString path = WriteDict(QStringLiteral("replace.txd"), {RedDxt1("target")});
    const QString journals = Path(QStringLiteral("bounded"));
    const QStringList pictures{WritePicture(QStringLiteral("green.png"), 8, 8, qRgb(0, 255, 0)),
                               WritePicture(QStringLiteral("blue.png"), 8, 8, qRgb(0, 0, 255))};
    {
        // The session lives in an inner scope with its own journal folder, so the test can see
        // what its destruction leaves behind.
        TSession session(journals);
        ASSERT_TRUE(session.Open(path).Done());
        // One replace more than the history holds. The pictures alternate between green and blue,
        // so each write differs from the one before it.
        for (int i = 0; i <= TSession::kUndoHistory; ++i)
            ASSERT_TRUE(session.Replace(0, pictures[i % 2], {}).Done()) << i;
        EXPECT_EQ(session.UndoCount(), TSession::kUndoHistory);
        // Going past the bound drops the oldest step and deletes its journal file.
        EXPECT_EQ(QDir(journals).entryList(QDir::Files).size(), TSession::kUndoHistory); // the oldest was deleted
        const TResult undone = session.Undo();
        // After one undo, the status counts the steps still available: kUndoHistory - 1.
        EXPECT_TRUE(undone.Status.endsWith(QStringLiteral("; можно отменить ещё %1").arg(TSession::kUndoHistory - 1)))
            << undone.Status.toStdString();
    }
    // Destroying the session removes every journal it kept.
    EXPECT_TRUE(QDir(journals).entryList(QDir::Files).isEmpty());
}

} // namespace

namespace {

TEST_F(TSessionTest, AFlatFolderForAnArchiveSaysWhyNothingIsImportedAndNamesEveryFileNotUsed)
{
    ASSERT_TRUE(Session.Open(WriteGame()).Done());
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("flat")));
    // The picture lies directly in the folder. For an archive, pictures are only taken from
    // FOLDER/ENTRY/, so this one is listed as unused.
    WritePicture(QStringLiteral("flat/one.png"), 8, 4, qRgb(1, 1, 1));
    TImportPlan plan;
    ASSERT_TRUE(Session.PlanImport(Path(QStringLiteral("flat")), plan).Done());
    Session.DropImport();
    ASSERT_TRUE(plan.Items.empty());
    ASSERT_EQ(plan.Unused.size(), 1u);
    EXPECT_EQ(TSession::ImportReasonText(plan.Unused[0].Reason),
              QStringLiteral("не в папке записи: картинки архива берутся из ПАПКА/ЗАПИСЬ/"));
    const QStringList summary = Session.ImportSummary(plan).split(QLatin1Char('\n'));
    ASSERT_EQ(summary.size(), 2);
    // "без картинки: 3" counts the textures of all entries, 2 + 1, since none of them found a
    // picture.
    EXPECT_EQ(summary[0], QStringLiteral("Заменить: 0; без изменений: 0; отказ: 0; без картинки: 3; файлов не использовано: 1"));
    EXPECT_TRUE(summary[1].startsWith(QStringLiteral("Ни одна картинка не названа как текстура. Картинки архива")));
}

} // namespace
