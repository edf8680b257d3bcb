// Widget tests of the Edit menu: each rewrite command with its dialog
// filled in by the test, each undone byte for byte, and editing a texture
// in another program.

#include "ui/unitEditMenu.h"
#include "ui/unitMain.h"

#include "containers/unitTexFormat.h"
#include "session/unitSessionRewrite.h"
#include "ui/unitPreferences.h"
#include "uiTestHelpers.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace pelmora::fixtures;

namespace {

// The window with its questions answered by the test and its boxes recorded.
class TEditTestMain : public TfmMain {
public:
    // Every error box and yes/no question is recorded by its text, in order, so tests assert on
    // count and wording instead of a real box appearing.
    std::vector<QString> Errors;
    std::vector<QString> Questions;
    // Returned for every yes/no question; tests switch it between triggers to take both answers.
    bool Answer = true;
    // Consumed front first, one path per file chooser; once empty the chooser returns an empty
    // string, as a cancelled dialog would.
    std::deque<QString> FileAnswers;

protected:
    void ShowError(const QString&, const QString& text) override { Errors.push_back(text); }
    bool AskYesNo(QMessageBox::Icon, const QString&, const QString& text) override
    {
        Questions.push_back(text);
        return Answer;
    }
    QString ChooseOpenFile(const QString&, const QString&, const QString&) override
    {
        if (FileAnswers.empty()) return {};
        const QString answer = FileAnswers.front();
        FileAnswers.pop_front();
        return answer;
    }
};

// Stands in for the desktop while it lives: records every file handed to
// QDesktopServices::openUrl.
class TFileOpener : public QObject {
    Q_OBJECT

public:
    // Registering for the file scheme makes QDesktopServices::openUrl hand file addresses to Open
    // instead of a desktop program; the destructor removes the handler, so later tests are not
    // affected.
    TFileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TFileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QStringList Files;

public slots:
    // Kept as a local path, so tests can compare names and open the picture directly.
    void Open(const QUrl& url) { Files << url.toLocalFile(); }
};

// One uncompressed 32-bit texture of one colour: four bytes per pixel in red, green, blue, alpha
// order, so the default 8x4 gives 32 pixels and 128 bytes.
TFixtureTexture Solid(const std::string& name, QRgb colour, int width = 8, int height = 4)
{
    TBytes pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                     std::uint8_t(qBlue(colour)), std::uint8_t(qAlpha(colour))});
    return MakeRaw32Texture(name, width, height, pixels);
}

// Fills the next modal dialog's fields (line edits by name, a format by
// its label, check boxes) and presses `button`.
void FillDialog(std::map<QString, QString> lines, const QString& format = {}, bool mips = false,
                const char* button = "btOk")
{
    // Everything is captured by value, because the dialog is answered later, after FillDialog has
    // already returned.
    AnswerModal([=](QWidget* dialog) {
        for (const auto& [name, text] : lines) {
            auto* line = dialog->findChild<QLineEdit*>(name);
            // An ASSERT here returns only from the lambda: the remaining fields stay unfilled and
            // no button is pressed, but the failure is still recorded for the test.
            ASSERT_NE(line, nullptr) << name.toStdString();
            line->setText(text);
        }
        if (!format.isEmpty()) {
            auto* formats = dialog->findChild<QComboBox*>(QStringLiteral("cbFormat"));
            // findText gives -1 for an unknown label, which leaves the combo box with no current
            // item.
            formats->setCurrentIndex(formats->findText(format));
        }
        // The levels check box is optional: dialogs without one are left as they are.
        if (auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("chMips"))) check->setChecked(mips);
        // Pressing by object name; btOk by default.
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

class TEditMenuTest : public ::testing::Test {
protected:
    // Each test starts with forgotten preferences, a fresh window started with only the program
    // name, and a three-texture dictionary on disk: red, green, blue in that row order.
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        ForgetPreferences();
        Window = std::make_unique<TEditTestMain>();
        Window->FormCreate({QStringLiteral("pelmora")});
        TFixtureDictionary dict;
        dict.Textures = {Solid("red", qRgb(255, 0, 0)), Solid("green", qRgb(0, 255, 0)),
                         Solid("blue", qRgb(0, 0, 255))};
        WriteFile(Dict.toStdString(), WriteDictionary(dict));
        Window->LoadDict(Dict);
        // The bytes right after loading: every undo in these tests must give exactly these back.
        Before = ReadFile(Dict.toStdString());
    }
    void TearDown() override
    {
        // The window is destroyed before the preferences are cleared, so whatever it stores while
        // closing is cleared as well.
        Window.reset();
        ForgetPreferences();
    }

    QAction* Item(const char* name) const { return Window->findChild<QAction*>(QString::fromLatin1(name)); }
    // Read straight from the window's session, so a test sees the dictionary as it is after each
    // rewrite or undo.
    const pelmora::TDictionary& Shown() const { return Window->Session().Document().Dict; }
    QString Path(const QString& name) const { return Temp.filePath(name); }

    QString SavePicture(const QString& name, int width, int height, QRgb colour) const
    {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(Path(name)));
        return Path(name);
    }

    void SelectTexture(int row)
    {
        auto* list = Window->findChild<QListView*>(QStringLiteral("lbFile"));
        // ClearAndSelect leaves `row` as the only selected item and the current one, the state a
        // plain click leaves.
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    // Undo Last Change gives every byte of `path` back.
    void ExpectUndoneTo(const QString& path, const TBytes& before)
    {
        // Checks both the bytes on disk and the status line, so an undo that only changes the view
        // or only the file fails.
        Item("miUndo")->trigger();
        EXPECT_EQ(ReadFile(path.toStdString()), before);
        EXPECT_TRUE(Window->StatusText().startsWith(QStringLiteral(" Отменено: "))) << Window->StatusText().toStdString();
    }

    QTemporaryDir Temp;
    // Initialised from Temp, which is declared above it and so is made first.
    QString Dict = Temp.filePath(QStringLiteral("edit.txd"));
    TBytes Before;
    // Declared last so it is destroyed first, before Temp removes the folder its files are in.
    std::unique_ptr<TEditTestMain> Window;
};

TEST_F(TEditMenuTest, TheEditMenuStandsBeforeHelpWithItsItemsInOrder)
{
    QStringList names;
    // The separators are actions too and are checked by object name, so the order includes miSep6
    // and miSep7.
    for (const QAction* item : Window->findChild<QMenu*>(QStringLiteral("miEdit"))->actions()) names << item->objectName();
    EXPECT_EQ(names, (QStringList{"miAddTexture", "miRemoveTexture", "miRenameTexture", "miChangeFormat", "miSep6",
                                  "miEditOutside", "miEditProgram", "miSep7", "miNewDictionary", "miCompact"}));
    EXPECT_EQ(Item("miEditOutside")->text(), QStringLiteral("Править в другой программе"));
}

TEST_F(TEditMenuTest, AddTakesThePictureNamedAfterItsFileAndUndoRemovesIt)
{
    // Alpha 128 makes the picture partly transparent, which the test expects to choose DXT5 for
    // the new texture.
    const QString picture = SavePicture(QStringLiteral("glass.png"), 8, 8, qRgba(0, 0, 255, 128));
    FillDialog({{QStringLiteral("edPicture"), picture}});
    Item("miAddTexture")->trigger();
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
    // The new texture goes after red, green and blue, at index 3.
    ASSERT_EQ(Shown().Textures.size(), 4u);
    const pelmora::TTextureInfo& added = Shown().Textures[3];
    EXPECT_EQ(pelmora::TextureName(added), "glass");
    EXPECT_EQ(pelmora::CompressionName(added), "DXT5"); // the picture has alpha
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Добавлена текстура glass (8x8)"));
    ExpectUndoneTo(Dict, Before);
    EXPECT_EQ(Shown().Textures.size(), 3u);
}

TEST_F(TEditMenuTest, RemoveAsksFirstAndUndoPutsTheTextureBack)
{
    SelectTexture(1);
    // The first trigger answers No: the question is asked, yet the file must stay byte for byte as
    // loaded.
    Window->Answer = false;
    Item("miRemoveTexture")->trigger();
    EXPECT_EQ(Window->Questions, std::vector<QString>{QStringLiteral("Удалить текстуру green?")});
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);

    Window->Answer = true;
    Item("miRemoveTexture")->trigger();
    ASSERT_EQ(Shown().Textures.size(), 2u);
    // Removing green at index 1 moves blue down to index 1.
    EXPECT_EQ(pelmora::TextureName(Shown().Textures[1]), "blue");
    ExpectUndoneTo(Dict, Before);
}

TEST_F(TEditMenuTest, RenameSetsNameAndAlphaNameAndRefusesWhatADictionaryCannotHold)
{
    SelectTexture(2);
    FillDialog({{QStringLiteral("edName"), QStringLiteral("Ciel")}, {QStringLiteral("edAlphaName"), QStringLiteral("ciel_a")}});
    Item("miRenameTexture")->trigger();
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
    EXPECT_EQ(pelmora::TextureName(Shown().Textures[2]), "Ciel");
    EXPECT_EQ(pelmora::AlphaName(Shown().Textures[2]), "ciel_a");
    ExpectUndoneTo(Dict, Before);

    // Each refused name must raise exactly one error box and leave the file untouched; the rows
    // cover text outside ISO 8859-1, a Latin-1 letter that is not ASCII, 32 bytes and an empty
    // name.
    const struct {
        const char* Why;
        QString Name;
    } refused[] = {
        {"outside ISO 8859-1", QStringLiteral("небо")},
        {"not ASCII", QStringLiteral("caf\u00e9")},
        {"32 bytes", QString(32, QLatin1Char('x'))},
        {"empty", QString()},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.Why);
        Window->Errors.clear();
        SelectTexture(2);
        // Only the name field is filled; the alpha name field keeps what the dialog shows.
        FillDialog({{QStringLiteral("edName"), row.Name}});
        Item("miRenameTexture")->trigger();
        EXPECT_EQ(Window->Errors.size(), 1u);
        EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    }
}

// Every kind the command line's --format writes, with and without levels.
TEST_F(TEditMenuTest, ChangeFormatWritesEachTargetFormatAndUndoGivesTheFileBack)
{
    // Two passes per target format, without and with smaller levels; each pass starts from the
    // file as loaded because the previous pass ended with an undo.
    for (const pelmora::TFormatRow* row : pelmora::TSessionRewrite::TargetFormats()) {
        for (const bool mips : {false, true}) {
            SCOPED_TRACE(std::string(row->Label) + (mips ? " with levels" : ""));
            SelectTexture(0);
            FillDialog({}, QString::fromLatin1(row->Label), mips);
            Item("miChangeFormat")->trigger();
            ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
            const pelmora::TTextureInfo& texture = Shown().Textures[0];
            EXPECT_EQ(pelmora::TextureFormat(texture), row->Format);
            // More than one level means the smaller levels were written; exactly one means none
            // were.
            EXPECT_EQ(texture.MipCount() > 1, mips);
            EXPECT_EQ(Window->StatusText(),
                      QStringLiteral(" Текстура red теперь в формате ") + QString::fromLatin1(row->Label));
            ExpectUndoneTo(Dict, Before);
        }
    }
}

TEST_F(TEditMenuTest, NewDictionaryFromAFolderIsShapedLikeTheOpenOneAndUndoRemovesIt)
{
    // Two pictures in a folder of their own; the new dictionary goes to made.txd beside the open
    // one, which stays the one shown.
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("pictures")));
    SavePicture(QStringLiteral("pictures/wall.png"), 8, 8, qRgb(1, 2, 3));
    SavePicture(QStringLiteral("pictures/roof.png"), 4, 4, qRgb(4, 5, 6));
    const QString made = Path(QStringLiteral("made.txd"));
    FillDialog({{QStringLiteral("edFolder"), Path(QStringLiteral("pictures"))}, {QStringLiteral("edFile"), made}});
    Item("miNewDictionary")->trigger();
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Создан словарь made.txd: текстур 2"));
    // An empty string from DictionaryFault means the checks found nothing wrong with the new file.
    EXPECT_EQ(DictionaryFault(made.toStdString()), "");
    // The open dictionary is still the one shown.
    EXPECT_EQ(Window->Session().OpenFile(), Dict);

    FillDialog({{QStringLiteral("edFolder"), Path(QStringLiteral("pictures"))}, {QStringLiteral("edFile"), made}});
    Item("miNewDictionary")->trigger();
    // The same target again: the file now exists, so the command must refuse with one error box.
    ASSERT_EQ(Window->Errors.size(), 1u); // never over a file that exists
    EXPECT_TRUE(Window->Errors[0].contains(QStringLiteral("exists already")));

    // A single undo removes the created file; the open dictionary's bytes were never touched.
    Item("miUndo")->trigger();
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

TEST_F(TEditMenuTest, CompactLeavesNoHoleAndUndoGivesTheArchiveBack)
{
    TFixtureDictionary first;
    first.Textures = {Solid("one", qRgb(9, 9, 9))};
    TFixtureDictionary second;
    second.Textures = {Solid("two", qRgb(7, 7, 7))};
    // Two dictionaries in an .img with its .dir beside it; opening the .img shows its first entry.
    const TFixtureArchive archive = WriteArchive({{"first.txd", WriteDictionary(first)}, {"second.txd", WriteDictionary(second)}});
    const QString img = Path(QStringLiteral("game.img"));
    WriteFile(img.toStdString(), archive.Img);
    WriteFile(Path(QStringLiteral("game.dir")).toStdString(), archive.Dir);
    Window->LoadDict(img);
    // A texture the first entry cannot hold in its sectors: it moves to the end.
    FillDialog({{QStringLiteral("edPicture"), SavePicture(QStringLiteral("big.png"), 64, 64, qRgb(1, 1, 1))}});
    // The 64x64 picture does not fit in the first entry's sectors, so the entry moves to the end
    // of the .img and the file grows, leaving a hole where it was.
    Item("miAddTexture")->trigger();
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
    // Both files as they are after the add, which the first undo of Compact must return exactly.
    const TBytes holed = ReadFile(img.toStdString());
    const TBytes holedDir = ReadFile(Path(QStringLiteral("game.dir")).toStdString());
    ASSERT_GT(holed.size(), archive.Img.size());

    // Compact closes the hole, so the .img becomes smaller than with the hole while the dictionary
    // still shows two textures.
    Item("miCompact")->trigger();
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].toStdString();
    EXPECT_LT(ReadFile(img.toStdString()).size(), holed.size());
    EXPECT_TRUE(Window->StatusText().startsWith(QStringLiteral(" Архив game.img сжат: "))) << Window->StatusText().toStdString();
    EXPECT_EQ(Shown().Textures.size(), 2u);

    // Two undos in turn: the first reverses Compact, the second the add, and each must restore
    // both the .img and the .dir.
    ExpectUndoneTo(img, holed);
    EXPECT_EQ(ReadFile(Path(QStringLiteral("game.dir")).toStdString()), holedDir);
    // And the texture that moved its entry: both files as they were made.
    ExpectUndoneTo(img, archive.Img);
    EXPECT_EQ(ReadFile(Path(QStringLiteral("game.dir")).toStdString()), archive.Dir);
}

// ---------------------------------------------------------------- edit in another program

bool WaitFor(const std::function<bool()>& done)
{
    // Polls every 10 ms for up to 1000 rounds, about ten seconds, letting events run in between;
    // the last call to `done` gives the answer even when the rounds ran out.
    for (int i = 0; i < 1000 && !done(); ++i) QTest::qWait(10);
    return done();
}

TEST_F(TEditMenuTest, EditInTheDesktopsProgramTakesEachSaveAsAnUndoableWrite)
{
    TFileOpener desktop;
    // Green is row 1; the picture handed to the desktop is named after the texture and holds its
    // pixels.
    SelectTexture(1);
    Item("miEditOutside")->trigger();
    ASSERT_EQ(desktop.Files.size(), 1);
    const QString picture = desktop.Files[0];
    EXPECT_EQ(QFileInfo(picture).fileName(), QStringLiteral("green.png"));
    EXPECT_EQ(QImage(picture).pixel(0, 0), qRgb(0, 255, 0));

    // The new picture is written beside the old one and renamed over it, the way many editors
    // save; the window must still notice the change.
    QImage saved(8, 4, QImage::Format_RGB32);
    saved.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(saved.save(picture + QStringLiteral(".new.png")));
    ASSERT_TRUE(QFile::remove(picture));
    ASSERT_TRUE(QFile::rename(picture + QStringLiteral(".new.png"), picture));
    // The status line is the sign the window read the saved picture back; WaitFor lets the change
    // notice arrive through the event loop.
    ASSERT_TRUE(WaitFor([&] { return Window->StatusText() == QStringLiteral(" Текстура green обновлена из green.png"); }))
        << Window->StatusText().toStdString();
    EXPECT_EQ(Window->PreviewPicture().pixel(0, 0), qRgb(0, 0, 255));
    ExpectUndoneTo(Dict, Before);

    // Several at once, each picture of its own; another file closes every edit.
    auto* list = Window->findChild<QListView*>(QStringLiteral("lbFile"));
    // With all three selected, green is handed out again at the same path and red and blue get
    // pictures of their own: four openings in all, three different paths.
    list->selectAll();
    Item("miEditOutside")->trigger();
    ASSERT_EQ(desktop.Files.size(), 4); // green again, and red and blue
    EXPECT_EQ(desktop.Files[2], picture);
    EXPECT_EQ(QSet<QString>(desktop.Files.begin(), desktop.Files.end()).size(), 3);
    // Loading the dictionary again ends every edit, so a later save of the picture must leave the
    // file unchanged; the 800 ms wait gives any change notice time to act.
    Window->LoadDict(Dict);
    saved.fill(qRgb(1, 1, 1));
    ASSERT_TRUE(saved.save(picture));
    QTest::qWait(800);
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

TEST_F(TEditMenuTest, AChosenProgramIsRememberedAndGetsThePictureAsItsOneArgument)
{
    // A program that writes down the arguments it was given, one a line.
    const QString program = Path(QStringLiteral("paint program"));
    const QString record = Path(QStringLiteral("arguments.txt"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes each argument it receives on a line of its own, so the line count
        // tells how many arguments the program was given.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
    }
    // Owner execute permission, so the window can start the script.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The one queued answer is the program picked in the chooser; the preference must then hold
    // that path.
    Window->FileAnswers = {program};
    Item("miEditProgram")->trigger();
    EXPECT_EQ(TPreferences::EditProgram(), program);

    // A name with a space and a shell's special characters stays one argument.
    TFixtureDictionary dict;
    // The name holds a space, a dollar sign with brackets and a semicolon; a shell that split or
    // expanded it would leave more than one line or a different ending in the record.
    dict.Textures = {Solid("sky $(x);1", qRgb(1, 2, 3))};
    WriteFile(Path(QStringLiteral("odd.txd")).toStdString(), WriteDictionary(dict));
    Window->LoadDict(Path(QStringLiteral("odd.txd")));
    Item("miEditOutside")->trigger();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(record).size() > 0; }));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString arguments = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(arguments.endsWith(QStringLiteral("/sky $(x);1.png\n"))) << arguments.toStdString();
    EXPECT_EQ(arguments.count(QLatin1Char('\n')), 1);
}

} // namespace

#include "unitEditMenu_test.moc"
