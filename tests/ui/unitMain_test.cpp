// Widget tests of the main window: layout, list drawing, selection and
// preview, menus, the archive flow, and export and replace with the
// dialogs answered by the test.

#include "ui/unitMain.h"

#include "containers/unitDictionary.h"
#include "testSupport.h"
#include "ui/unitControls.h"
#include "ui/unitLanguage.h"
#include "ui/unitListDraw.h"
#include "ui/unitPictureView.h"
#include "ui/unitPreferences.h"
#include "ui/unitSettings.h"
#include "uiTestHelpers.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QTableWidget>
#include <QWheelEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>

using namespace pelmora::fixtures;

namespace {

// The window with its dialogs answered from scripts and its boxes recorded.
class TTestMain : public TfmMain {
public:
    struct TBox {
        QString Title;
        QString Text;
    };
    // What one file chooser was opened with, so tests can check its title, filter and the folder
    // it starts in.
    struct TFileQuestion {
        QString Title;
        QString Filter;
        QString Start;
    };
    struct TFolderQuestion {
        QString Title;
        QString Prompt;
        QString InitialFolder;
    };

    // Error, information and yes/no boxes are recorded by title and text, in order, instead of
    // being shown.
    std::vector<TBox> Errors;
    std::vector<TBox> Notes;
    std::vector<TBox> Questions;
    // Answer is returned by every yes/no question; NextAnswer plays the same part for the
    // three-way question, and ThreeWayQuestions counts how often that was asked.
    bool Answer = true;
    std::vector<TFileQuestion> FileQuestions;
    // Consumed front first, one per file chooser; once empty, the chooser returns an empty string,
    // as a cancelled dialog would.
    std::deque<QString> FileAnswers;
    std::vector<TFolderQuestion> FolderQuestions;
    // Returned for every folder question; an empty value acts as a cancelled chooser.
    QString FolderAnswer;
    int ThreeWayQuestions = 0;
    TAnswer NextAnswer = TAnswer::Yes;

    // The window's own folder chooser, which the script stands in for.
    QString RealChooseFolder(const QString& title, const QString& prompt, const QString& initialFolder)
    {
        // Calls the base class's chooser directly, past the scripted override, so one test can
        // open the real folder dialog.
        return TfmMain::ChooseFolder(title, prompt, initialFolder);
    }

protected:
    void ShowError(const QString& title, const QString& text) override { Errors.push_back({title, text}); }
    void ShowInformation(const QString& title, const QString& text) override { Notes.push_back({title, text}); }
    bool AskYesNo(QMessageBox::Icon, const QString& title, const QString& text) override
    {
        Questions.push_back({title, text});
        return Answer;
    }
    TAnswer AskYesNoCancel(QMessageBox::Icon, const QString& title, const QString&) override
    {
        // Every three-way question must carry the translated confirm title; another title fails
        // the test in which it is asked.
        EXPECT_EQ(title, TfmMain::tr("Подтвердить"));
        ++ThreeWayQuestions;
        return NextAnswer;
    }
    QString ChooseOpenFile(const QString& title, const QString& filter, const QString& start) override
    {
        FileQuestions.push_back({title, filter, start});
        if (FileAnswers.empty())
            return {};
        const QString answer = FileAnswers.front();
        FileAnswers.pop_front();
        return answer;
    }
    QString ChooseFolder(const QString& title, const QString& prompt, const QString& initialFolder) override
    {
        FolderQuestions.push_back({title, prompt, initialFolder});
        return FolderAnswer;
    }
};

// Four bytes per pixel in red, green, blue, alpha order; an 8x4 picture gives 128 bytes.
TBytes SolidPixels(int width, int height, QRgb colour)
{
    TBytes pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                     std::uint8_t(qBlue(colour)), std::uint8_t(qAlpha(colour))});
    return pixels;
}

TFixtureTexture Raw32(const std::string& name, QRgb colour, int width = 8, int height = 4)
{
    // Uncompressed 32-bit; 8x4 unless a size is given.
    return MakeRaw32Texture(name, width, height, SolidPixels(width, height, colour));
}

// One DXT1 block in three-colour mode: the top row transparent (index 3),
// the other rows red (index 0).
const TBytes kRedBlockClearTop = {0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};

// Every block that block; formats other than DXT1 get 8 bytes of opaque
// alpha before it.
TFixtureTexture Dxt(const std::string& name, int compression, int width = 4, int height = 4)
{
    // One level of (width / 4) * (height / 4) blocks: one block for 4x4, four for 8x8; formats
    // other than DXT1 put 8 bytes of 0xFF before each block, making it 16 bytes.
    TBytes level;
    for (int i = 0; i < (width / 4) * (height / 4); ++i) {
        if (compression != 1)
            level.insert(level.end(), 8, 0xFF);
        level.insert(level.end(), kRedBlockClearTop.begin(), kRedBlockClearTop.end());
    }
    TFixtureTexture texture = MakeDxtTexture(name, width, height, compression, {level});
    if (compression == 1) {
        // Its clear top row is 1-bit alpha, which real files mark so.
        texture.RasterFormat = 0x100;
        texture.HasAlpha = 1;
    }
    return texture;
}

// The control of `window` named `name`. The window names each control after
// the member that holds it, so tests reach it as any outside code would.
template <typename TControl = QAction>
TControl* Find(const TfmMain& window, const char* name)
{
    // findChild searches every descendant by object name; throwing instead of returning null makes
    // a misspelled name fail the test with that name, rather than a crash on a null pointer.
    auto* control = window.findChild<TControl*>(QString::fromLatin1(name));
    if (!control)
        throw std::runtime_error(std::string("the window has no control named ") + name);
    return control;
}

// Reads the picture the preview holds, not the painted widget, so centering, stretching and zoom
// do not move the pixel.
QRgb PreviewPixel(const TfmMain& window, int x, int y) { return window.PreviewPicture().pixel(x, y); }

// What a list shows: its row count and each row's text.
int Rows(const TfmMain& window, const char* list) { return Find<QListView>(window, list)->model()->rowCount(); }
QString RowText(const TfmMain& window, const char* list, int row)
{
    // The text is the model's display data for column 0 of the row.
    const QAbstractItemModel* model = Find<QListView>(window, list)->model();
    return model->data(model->index(row, 0)).toString();
}
int CurrentRow(const TfmMain& window, const char* list) { return Find<QListView>(window, list)->currentIndex().row(); }
// Makes `row` the list's current item, as a click on it does.
void SetCurrentRow(const TfmMain& window, const char* list, int row)
{
    QListView* view = Find<QListView>(window, list);
    view->setCurrentIndex(view->model()->index(row, 0));
}

class TfmMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh temporary folder, forgotten preferences, and a window started with only the
        // program name, so nothing is open and nothing remembered.
        ASSERT_TRUE(Temp.isValid());
        ForgetPreferences();
        Window = std::make_unique<TTestMain>();
        Window->FormCreate({QStringLiteral("pelmora")});
    }
    void TearDown() override
    {
        // The window goes first, so what it stores while closing is cleared as well.
        Window.reset();
        ForgetPreferences();
    }

    QString Path(const QString& name) const { return Temp.filePath(name); }

    QString WriteDict(const QString& name, const std::vector<TFixtureTexture>& textures) const
    {
        // The shared helper writes the dictionary into this test's folder and returns its path.
        return pelmora::testing::WriteDict(Path(name), textures);
    }

    // The three-texture dictionary most tests use: red, green and blue.
    QString OpenColours()
    {
        // Three 8x4 textures of pure red, green and blue; many tests rely on this row order and
        // these colours.
        const QString path = WriteDict(QStringLiteral("colours.txd"), {Raw32("red", qRgb(255, 0, 0)),
                                                                       Raw32("green", qRgb(0, 255, 0)),
                                                                       Raw32("blue", qRgb(0, 0, 255))});
        Window->LoadDict(path);
        return path;
    }

    void ShowWindow()
    {
        Window->show();
        // Waiting for exposure makes geometry and grabbed pictures those of the real, laid-out
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    void ClickTexture(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QListView* list = Control<QListView>("lbFile");
        // Clicks the centre of the row's rectangle on the viewport, so the view's own click
        // handling runs, modifiers included.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(list->model()->index(row, 0)).center());
    }

    // Selects the one texture `row` and shows it, as a click does.
    void SelectTexture(int row)
    {
        QListView* list = Control<QListView>("lbFile");
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    void SelectTextures(std::initializer_list<int> rows)
    {
        QListView* list = Control<QListView>("lbFile");
        // Only the selection changes: the current item stays where it was, so focus and selection
        // can differ.
        list->clearSelection();
        for (const int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }

    // A control of the fixture's window, by name; a menu item by default.
    template <typename TControl = QAction>
    TControl* Control(const char* name) const
    {
        return Find<TControl>(*Window, name);
    }

    QTemporaryDir Temp;
    std::unique_ptr<TTestMain> Window;
};

// ---------------------------------------------------------------- form

TEST_F(TfmMainTest, FormCreateSetsCaptionsGreetingAndHiddenInfo)
{
    // The caption holds the program name and the maker's address; ApplicationTitle must give the
    // same text, as error boxes for read faults use it as their title.
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Pelmora - pelmora.example.org"));
    EXPECT_EQ(ApplicationTitle(), Window->windowTitle());
    // Every status text in these tests starts with one space.
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Pelmora v1.0b loaded."));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().isEmpty());
    EXPECT_TRUE(Control<QLabel>("lblInfo")->isHidden());
    EXPECT_TRUE(Control("miReplace")->isEnabled());
    EXPECT_EQ(Window->minimumSize(), QSize(360, 250));
}

TEST_F(TfmMainTest, StatusTextSurvivesMenuStatusTips)
{
    // A status tip event with an empty tip is sent when the pointer leaves a menu item; the window
    // must not let it wipe the text set by Status.
    Window->Status(QStringLiteral("kept"));
    QStatusTipEvent tip{QString()}; // what hovering a menu item sends
    QApplication::sendEvent(Window.get(), &tip);
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" kept"));
}

// One client size and the geometry the layout must give for it.
struct TLayoutCase {
    QSize Client;
    QRect View;
    int DictHeight, FileTop, FileLabelTop, FileHeight, AlphaTop;
};

TEST_F(TfmMainTest, FormResizeKeepsTheLayoutOfTheClientArea)
{
    // The cases fit these rules: the view is the client less 200 wide and 51 high; the dictionary
    // list is height div 3 less 16 high; the texture list starts 22 below it, its label 16 above;
    // the check box sits 44 above the bottom, and the texture list ends 8 above it. For 500x250:
    // 83 - 16 = 67, 24 + 67 + 22 = 113, 250 - 44 = 206, 206 - 113 - 8 = 85.
    const TLayoutCase cases[] = {
        // The size FormCreate sets.
        {{500, 250}, {192, 24, 300, 199}, 67, 113, 97, 85, 206},
        // The size the window was designed at.
        {{738, 381}, {192, 24, 538, 330}, 111, 157, 141, 172, 337},
        // 302 div 3 = 100 rounds toward zero.
        {{600, 302}, {192, 24, 400, 251}, 84, 130, 114, 120, 258},
    };
    // Shown first so each client size is applied to a real window; processEvents lets the resize
    // reach the layout before geometries are read.
    ShowWindow();
    for (const TLayoutCase& row : cases) {
        SCOPED_TRACE(QStringLiteral("client %1x%2").arg(row.Client.width()).arg(row.Client.height()).toStdString());
        Window->SetClientSize(row.Client);
        QCoreApplication::processEvents();
        EXPECT_EQ(Window->ClientSize(), row.Client);
        EXPECT_EQ(Control<QStatusBar>("sbStatus")->height(), 19);
        EXPECT_EQ(Control<QCheckBox>("cbAlpha")->height(), 17);
        EXPECT_EQ(Control<TPanel>("pnView")->geometry(), row.View);
        // The picture fills the panel's contents rectangle, inside any frame the panel draws.
        EXPECT_EQ(Control<TPictureView>("imView")->geometry(), Control<TPanel>("pnView")->contentsRect());
        EXPECT_EQ(Control<QListView>("lbDict")->geometry(), QRect(8, 24, 177, row.DictHeight));
        EXPECT_EQ(Control<QListView>("lbFile")->geometry(), QRect(8, row.FileTop, 177, row.FileHeight));
        EXPECT_EQ(Control<QLabel>("lblFile")->pos(), QPoint(8, row.FileLabelTop));
        EXPECT_EQ(Control<QCheckBox>("cbAlpha")->geometry(), QRect(16, row.AlphaTop, 161, 17));
    }
}

TEST_F(TfmMainTest, FormCreateSetsTheClientSizeBeforeTheWindowShows)
{
    // Checked while the window is hidden: FormCreate itself gives the client size and lays out the
    // panel, with no show or resize event.
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->ClientSize(), QSize(500, 250));
    EXPECT_EQ(Control<TPanel>("pnView")->geometry(), QRect(192, 24, 300, 199));
}

TEST_F(TfmMainTest, StartFileIsListedAndShownBeforeTheWindowShows)
{
    const QString path = WriteDict(QStringLiteral("start.txd"), {Raw32("first", qRgb(10, 20, 30)), Raw32("second", 0)});
    TTestMain window;
    // The second argument names a file, loaded during FormCreate: the first texture is current,
    // selected and previewed while the window is still hidden.
    window.FormCreate({QStringLiteral("pelmora"), path});
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(Rows(window, "lbFile"), 2);
    EXPECT_EQ(CurrentRow(window, "lbFile"), 0);
    EXPECT_EQ(window.SelectedTextures(), std::vector<int>{0});
    EXPECT_EQ(PreviewPixel(window, 0, 0), qRgb(10, 20, 30));
    EXPECT_TRUE(Find<QLabel>(window, "lblInfo")->text().startsWith(QStringLiteral("Name: first\n")));
}

TEST_F(TfmMainTest, StartArgumentThatNamesNoFileOpensNothing)
{
    TTestMain window;
    // Both starts in one window, a missing path and a folder: neither lists anything, shows an
    // error or changes the greeting.
    window.FormCreate({QStringLiteral("pelmora"), Path(QStringLiteral("missing.txd"))});
    window.FormCreate({QStringLiteral("pelmora"), Temp.path()}); // a folder is no file
    EXPECT_EQ(Rows(window, "lbDict"), 0);
    EXPECT_EQ(Rows(window, "lbFile"), 0);
    EXPECT_EQ(window.StatusText(), QStringLiteral(" Pelmora v1.0b loaded."));
    EXPECT_TRUE(window.Errors.empty());
}

// ---------------------------------------------------------------- lists

TEST_F(TfmMainTest, TextureItemDrawsNameDepthAndSize)
{
    TFixtureTexture odd = Raw32("odd", 0, 64, 32);
    odd.Depth = 24;
    WriteDict(QStringLiteral("depths.txd"), {Raw32("wall", 0, 64, 32), odd});
    Window->LoadDict(Path(QStringLiteral("depths.txd")));

    // The rectangle runs from x 2 to 162: the depth label starts 75 before its right edge at 87,
    // the size label 45 before it at 117, and both share the row's top.
    const QRect rect(2, 15, 160, 13);
    const std::vector<TItemText> texts = FileItemTexts(Window->Session().Document(), 0, rect);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Pos, QPoint(2, 15));
    EXPECT_FALSE(texts[0].Color.isValid()); // the canvas's own font colour
    EXPECT_EQ(texts[0].Text, QStringLiteral("wall"));
    EXPECT_EQ(texts[1].Pos, QPoint(162 - 75, 15));
    EXPECT_EQ(texts[1].Color, QColor(255, 0, 0));
    EXPECT_EQ(texts[1].Text, QStringLiteral("32bit"));
    EXPECT_EQ(texts[2].Pos, QPoint(162 - 45, 15));
    EXPECT_EQ(texts[2].Color, QColor(0, 0, 255));
    EXPECT_EQ(texts[2].Text, QStringLiteral("64x32"));
    // The name is elided before the depth label; the labels fit their room.
    EXPECT_TRUE(texts[0].Elide);
    // The name runs from 2 up to 2 pixels short of the depth label, 83 wide; the depth label gets
    // its 30 less 2, the size label 44 of its 45.
    EXPECT_EQ(texts[0].Width, 162 - 75 - 2 - 2);
    EXPECT_EQ(texts[1].Width, 30 - 2);
    EXPECT_EQ(texts[2].Width, 44);

    EXPECT_EQ(FileItemTexts(Window->Session().Document(), 1, rect)[1].Text, QStringLiteral("???"));
    // A row past the last texture gives no texts at all.
    EXPECT_TRUE(FileItemTexts(Window->Session().Document(), 2, rect).empty());
}

TEST_F(TfmMainTest, TextureListPaintsRedDepthAndBlueSize)
{
    WriteDict(QStringLiteral("paint.txd"), {Raw32("wall", 0, 64, 32)});
    Window->LoadDict(Path(QStringLiteral("paint.txd")));
    // Without a selection the row's background is the plain base colour, so red and blue pixels
    // can come only from the labels.
    Control<QListView>("lbFile")->clearSelection(); // plain background behind the texts
    ShowWindow();
    QListView* list = Control<QListView>("lbFile");
    const QRect item = list->visualRect(list->model()->index(0, 0));
    EXPECT_EQ(item.height(), 13);
    const QImage picture = Control<QListView>("lbFile")->viewport()->grab().toImage();
    const int right = item.x() + item.width();
    // Counts, over the full row height, the pixels in columns from `from` up to but not including
    // `to` that match the colour test.
    auto countColoured = [&](int from, int to, auto isColour) {
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = item.top(); y <= item.bottom(); ++y)
                count += isColour(QColor(picture.pixel(x, y))) ? 1 : 0;
        return count;
    };
    // Loose limits, as text is drawn smoothed and blends with the background.
    auto red = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
    auto blue = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };
    // The depth band between 75 and 45 from the right must hold red and no blue, the size band
    // blue, and the name area no red.
    EXPECT_GT(countColoured(right - 75, right - 45, red), 5);
    EXPECT_EQ(countColoured(right - 75, right - 45, blue), 0);
    EXPECT_GT(countColoured(right - 45, right, blue), 5);
    EXPECT_EQ(countColoured(item.left(), right - 75, red), 0);
}

TEST_F(TfmMainTest, LongNamesAreElidedAndSizesAreNeverCut)
{
    // The window's default size: the list is as narrow as it gets.
    WriteDict(QStringLiteral("long.txd"), {Raw32("Hand_white_male_withGlove_long", 0, 256, 256),
                                           Raw32("big", 0, 2048, 1024)});
    Window->LoadDict(Path(QStringLiteral("long.txd")));
    Control<QListView>("lbFile")->clearSelection();
    ShowWindow();
    const QImage picture = Control<QListView>("lbFile")->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QListView* list = Control<QListView>("lbFile");
        const QRect item = list->visualRect(list->model()->index(row, 0));
        const int right = item.x() + item.width();
        // Each column in which the colour appears is recorded once, so the result is ascending:
        // front is the leftmost column, back the rightmost.
        auto columns = [&](auto isColour) {
            std::vector<int> xs;
            for (int x = item.left(); x < right; ++x)
                for (int y = item.top(); y <= item.bottom(); ++y)
                    if (isColour(QColor(picture.pixel(x, y)))) {
                        xs.push_back(x);
                        break;
                    }
            return xs;
        };
        // Dark pixels are the name's text, blue ones the size label's.
        const auto dark = columns([](QColor c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; });
        const auto blue = columns([](QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; });
        ASSERT_FALSE(dark.empty());
        ASSERT_FALSE(blue.empty());
        EXPECT_LT(dark.back(), right - 75); // the name stops before the depth label
        EXPECT_GE(blue.front(), right - 45);
        // The size text ends before the last column of the row, so none of it is cut at the edge.
        EXPECT_LT(blue.back(), right - 1); // the whole size shows, with room to spare
    }
}

TEST_F(TfmMainTest, NamesFromFilesShowEveryByteAsLatin1)
{
    // "caf\xE9" is not UTF-8; shown as ISO 8859-1 it reads café.
    const QString path = WriteDict(QStringLiteral("names.txd"), {Raw32(std::string("caf\xE9"), 0)});
    Window->LoadDict(path);
    // The row text, the drawn text and the info label all read the byte 0xE9 as é, one character
    // per byte.
    EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("café"));
    EXPECT_EQ(FileItemTexts(Window->Session().Document(), 0, QRect(0, 0, 100, 13))[0].Text, QStringLiteral("café"));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().startsWith(QStringLiteral("Name: café\n")));
}

TEST_F(TfmMainTest, DictionaryItemShowsTheFileNameFromTheFileSystem)
{
    // A file name with Cyrillic letters: the dictionary item shows the name as the file system
    // gives it, at the rectangle's top left.
    const QString path = WriteDict(QStringLiteral("текстуры.txd"), {Raw32("a", 0)});
    Window->LoadDict(path);
    ASSERT_EQ(Rows(*Window, "lbDict"), 1);
    const std::vector<TItemText> texts = DictItemTexts(Window->Session().Document(), 0, QRect(3, 4, 100, 13));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, QStringLiteral("текстуры.txd"));
    EXPECT_EQ(texts[0].Pos, QPoint(3, 4));
}

// ---------------------------------------------------------------- preview

TEST_F(TfmMainTest, ControlClickShowsMultipleThenTheFocusedItem)
{
    OpenColours();
    ShowWindow();
    ClickTexture(0);
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(255, 0, 0));

    // With the Control key the click adds green to the selection: two selected, so the panel says
    // so and the preview is empty, while the info label follows the focused item.
    ClickTexture(1, Qt::ControlModifier);
    EXPECT_EQ(Window->SelectedTextures(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Control<TPanel>("pnView")->Caption(), QStringLiteral("Multiple files selected."));
    EXPECT_TRUE(Window->PreviewPicture().isNull());
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().startsWith(QStringLiteral("Name: green\n")));

    // Control-click again deselects item 1, which keeps the focus: it is
    // the one shown although item 0 is the selected one.
    ClickTexture(1, Qt::ControlModifier);
    EXPECT_EQ(Window->SelectedTextures(), std::vector<int>{0});
    EXPECT_EQ(CurrentRow(*Window, "lbFile"), 1);
    EXPECT_TRUE(Control<TPanel>("pnView")->Caption().isEmpty());
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(0, 255, 0));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().startsWith(QStringLiteral("Name: green\n")));
}

TEST_F(TfmMainTest, AlphaCheckBoxShowsAlphaAsGrey)
{
    Window->LoadDict(WriteDict(QStringLiteral("dxt1.txd"), {Dxt("clear_top", 1)}));
    // Colour: the transparent top row shows magenta, the rest red.
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(PreviewPixel(*Window, 0, 1), qRgb(255, 0, 0));

    // With alpha drawing on, alpha shows as grey: the transparent top row is black, the opaque
    // rows white.
    Control<QCheckBox>("cbAlpha")->setChecked(true);
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(PreviewPixel(*Window, 3, 3), qRgb(255, 255, 255));
}

TEST_F(TfmMainTest, AlphaCheckBoxWithoutSelectionChangesNothing)
{
    OpenColours();
    Control<QListView>("lbFile")->clearSelection();
    // The cache key names the image data, so an equal key means no new picture was made.
    const qint64 shown = Window->PreviewPicture().cacheKey();
    const QString info = Control<QLabel>("lblInfo")->text();
    Control<QCheckBox>("cbAlpha")->setChecked(true);
    EXPECT_EQ(Window->PreviewPicture().cacheKey(), shown);
    EXPECT_EQ(Control<QLabel>("lblInfo")->text(), info);
}

TEST_F(TfmMainTest, UnsupportedTextureKeepsPictureAndUpdatesInfo)
{
    Window->LoadDict(WriteDict(QStringLiteral("mixed.txd"), {Raw32("ok", qRgb(1, 2, 3)), Dxt("five", 5)}));
    // Texture 1 is selected, then made current with NoUpdate so the selection is left alone, and
    // the click handler is called directly.
    SelectTextures({1});
    Control<QListView>("lbFile")->selectionModel()->setCurrentIndex(Control<QListView>("lbFile")->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    Window->lbFileClick();
    // DXT5 is refused while only the basic formats are on: the status says so, the picture of the
    // texture before stays, and the info label already describes the refused one.
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Error! Unsupported texture format."));
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(1, 2, 3));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().startsWith(QStringLiteral("Name: five\n")));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().contains(QStringLiteral("\nCompression: DXT5\n")));
}

TEST_F(TfmMainTest, AllFormatsItemShowsAndExportsTheOtherFormats)
{
    Window->LoadDict(WriteDict(QStringLiteral("five.txd"), {Dxt("five", 5)}));
    // The only texture is DXT5, so the refusal appears as soon as the file is loaded.
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Error! Unsupported texture format."));

    // Status cleared first, so the check below sees what switching All Formats leaves: a lone
    // space.
    Window->Status(QString());
    Control("miAllFormats")->trigger();
    EXPECT_TRUE(Control("miAllFormats")->isChecked());
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" "));
    // Four-colour rule: index 3 of red and white is a third of the way to white.
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(255, 170, 170));
    EXPECT_EQ(PreviewPixel(*Window, 0, 3), qRgb(255, 0, 0));
    Window->FolderAnswer = Temp.path();
    // The flipped TGA export goes into the answered folder, named after the texture.
    Control("miFlipped")->trigger();
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("five.tga"))));

    // Switched off, the DXT5 texture is refused again.
    Control("miAllFormats")->trigger();
    EXPECT_FALSE(Control("miAllFormats")->isChecked());
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Error! Unsupported texture format."));
}

TEST_F(TfmMainTest, DictionaryWithoutTexturesKeepsPictureAndInfo)
{
    OpenColours();
    const qint64 shown = Window->PreviewPicture().cacheKey();
    const QString info = Control<QLabel>("lblInfo")->text();
    // A dictionary with no textures: its item is listed, the texture list is empty, and the
    // picture and info of the file before stay.
    Window->LoadDict(WriteDict(QStringLiteral("empty.txd"), {}));
    EXPECT_EQ(Rows(*Window, "lbDict"), 1);
    EXPECT_EQ(Rows(*Window, "lbFile"), 0);
    EXPECT_EQ(Window->PreviewPicture().cacheKey(), shown);
    EXPECT_EQ(Control<QLabel>("lblInfo")->text(), info);
    EXPECT_TRUE(Window->Errors.empty());
}

TEST_F(TfmMainTest, InformationItemTogglesTheInfoLabel)
{
    OpenColours();
    // The label holds InfoText of the first texture, read as Latin-1, and is filled even while
    // hidden.
    const std::string expected = pelmora::InfoText(Window->Session().Document().Dict.Textures[0]);
    EXPECT_EQ(Control<QLabel>("lblInfo")->text(), QString::fromLatin1(expected.c_str()));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->isHidden());
    Control("miExInfo")->trigger();
    EXPECT_TRUE(Control("miExInfo")->isChecked());
    EXPECT_FALSE(Control<QLabel>("lblInfo")->isHidden());
    // The info label sits on the view panel at 8, 8, above the picture.
    EXPECT_EQ(Control<QLabel>("lblInfo")->parentWidget(), Control<TPanel>("pnView"));
    EXPECT_EQ(Control<QLabel>("lblInfo")->pos(), QPoint(8, 8));
    Control("miExInfo")->trigger();
    EXPECT_FALSE(Control("miExInfo")->isChecked());
    EXPECT_TRUE(Control<QLabel>("lblInfo")->isHidden());
}

TEST_F(TfmMainTest, StretchItemTogglesStretchingTheRoundTrip)
{
    OpenColours(); // 8x4 pictures
    const TPictureView* view = Control<TPictureView>("imView");
    // Centred as a label centres: half of each side, rounded down.
    const QRectF centred(view->width() / 2 - 4, view->height() / 2 - 2, 8, 4);
    EXPECT_FALSE(view->Stretched());
    EXPECT_EQ(view->PictureRect(), centred);
    // Stretched, the picture fills the whole view.
    Control("miStretch")->trigger();
    EXPECT_TRUE(Control("miStretch")->isChecked());
    EXPECT_TRUE(view->Stretched());
    EXPECT_EQ(view->PictureRect(), QRectF(view->rect()));
    Control("miStretch")->trigger();
    EXPECT_FALSE(Control("miStretch")->isChecked());
    EXPECT_FALSE(view->Stretched());
    EXPECT_EQ(view->PictureRect(), centred);
}

// ---------------------------------------------------------------- menus

TEST_F(TfmMainTest, MenusCarryTheirCaptionsAndTags)
{
    struct TItem {
        QAction* Action;
        const char* Name;
        QString Caption;
        TMenuTag Tag;
    };
    // The pop-up items share captions and tags with their main-menu twins.
    const TItem items[] = {
        {Control("miOpen"), "miOpen", QStringLiteral("Открыть"), TMenuTag::Open},
        {Control("miExit"), "miExit", QStringLiteral("Выход"), TMenuTag::Exit},
        {Control("miTexture"), "miTexture", QStringLiteral("Текстура (*.bmp)"), TMenuTag::Texture},
        {Control("miAlpha"), "miAlpha", QStringLiteral("Альфа-Цвет (*.bmp)"), TMenuTag::Alpha},
        {Control("miNormal"), "miNormal", QStringLiteral("Стандарт (*.tga)"), TMenuTag::Normal},
        {Control("miFlipped"), "miFlipped", QStringLiteral("Повернутый (*.tga)"), TMenuTag::Flipped},
        {Control("miReplace"), "miReplace", QStringLiteral("Заменить"), TMenuTag::Replace},
        {Control("miStretch"), "miStretch", QStringLiteral("Растянуть"), TMenuTag::Stretch},
        {Control("miExInfo"), "miExInfo", QStringLiteral("Информация"), TMenuTag::ExInfo},
        {Control("miMipmaps"), "miMipmaps", QStringLiteral("Пересчитывать мип-уровни"), TMenuTag::Mipmaps},
        {Control("miAllFormats"), "miAllFormats", QStringLiteral("Все форматы"), TMenuTag::AllFormats},
        {Control("miHelp"), "miHelp", QStringLiteral("Помощь"), TMenuTag::Help},
        {Control("miAbout"), "miAbout", QStringLiteral("О Программе"), TMenuTag::About},
        {Control("piTexture"), "piTexture", QStringLiteral("Текстура (*.bmp)"), TMenuTag::Texture},
        {Control("piAlpha"), "piAlpha", QStringLiteral("Альфа-Цвет (*.bmp)"), TMenuTag::Alpha},
        {Control("piNormal"), "piNormal", QStringLiteral("Стандарт (*.tga)"), TMenuTag::Normal},
        {Control("piFlipped"), "piFlipped", QStringLiteral("Повернутый (*.tga)"), TMenuTag::Flipped},
        {Control("piReplace"), "piReplace", QStringLiteral("Заменить"), TMenuTag::Replace},
    };
    for (const TItem& item : items) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(item.Action->objectName(), QString::fromLatin1(item.Name));
        EXPECT_EQ(item.Action->text(), item.Caption);
        EXPECT_EQ(item.Action->data().toInt(), int(item.Tag));
        // None of these items has a shortcut.
        EXPECT_TRUE(item.Action->shortcut().isEmpty());
    }
    // The tags keep the numbers the menus have always carried.
    const TMenuTag tags[] = {TMenuTag::Open,    TMenuTag::Exit,    TMenuTag::Texture, TMenuTag::Alpha, TMenuTag::Normal,
                             TMenuTag::Flipped, TMenuTag::Replace, TMenuTag::Stretch, TMenuTag::ExInfo,
                             TMenuTag::Mipmaps, TMenuTag::Help,    TMenuTag::About,   TMenuTag::English};
    // The tags are numbered as listed; none of them takes 2 to 4, 14 or 17 to 19.
    std::vector<int> numbers;
    for (const TMenuTag tag : tags)
        numbers.push_back(int(tag));
    EXPECT_EQ(numbers, (std::vector<int>{1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 20}));
    // Six top-level menus, Edit and Help last.
    const QList<QAction*> top = Control<QMenuBar>("mmMenu")->actions();
    ASSERT_EQ(top.size(), 6);
    EXPECT_EQ(top[0]->text(), QStringLiteral("Файл"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("Команда"));
    EXPECT_EQ(top[2]->text(), QStringLiteral("Опции"));
    EXPECT_EQ(top[3]->text(), QStringLiteral("Инструменты")); // the new menus, before Help
    EXPECT_EQ(top[4]->text(), QStringLiteral("Правка"));
    EXPECT_EQ(top[5]->text(), QStringLiteral("Помощь"));
    EXPECT_EQ(Control<QMenu>("miFile")->actions(),
              (QList<QAction*>{Control("miOpen"), Control("miSep1"), Control("miExit")}));
    // The pop-up holds the export submenu, then Replace.
    EXPECT_EQ(Control<QMenu>("pmFile")->actions(),
              (QList<QAction*>{Control<QMenu>("piExport")->menuAction(), Control("piReplace")}));
    EXPECT_FALSE(Control("miStretch")->isChecked());
    EXPECT_FALSE(Control("miExInfo")->isChecked());
    EXPECT_FALSE(Control("miMipmaps")->isChecked());
    EXPECT_TRUE(Control("miMipmaps")->isCheckable());
    EXPECT_FALSE(Control("miAllFormats")->isChecked());
}

TEST_F(TfmMainTest, ContextPopupEnablesReplaceForExactlyOneSelected)
{
    OpenColours();
    SelectTextures({0, 2});
    EXPECT_TRUE(Control("miReplace")->isEnabled()); // until the first right-click
    ShowWindow();
    // Emitting the signal directly stands in for a right-click at 5, 5 on the list; the handler
    // shows the pop-up and sets Replace for the two textures selected.
    emit Control<QListView>("lbFile")->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(Control<QMenu>("pmFile")->isVisible());
    // Hidden again so the open pop-up does not stand in the way of the checks that follow.
    Control<QMenu>("pmFile")->hide();
    EXPECT_FALSE(Control("miReplace")->isEnabled());
    EXPECT_FALSE(Control("piReplace")->isEnabled()); // the pop-up follows the same rule

    SelectTextures({2});
    EXPECT_FALSE(Control("miReplace")->isEnabled()); // only the popup updates it
    // Calling the handler directly sets Replace again, now for exactly one selected texture.
    Window->lbFileContextPopup();
    EXPECT_TRUE(Control("miReplace")->isEnabled());
    EXPECT_TRUE(Control("piReplace")->isEnabled());
}

TEST_F(TfmMainTest, OpenDialogUsesTheDictionaryFilter)
{
    const QString path = WriteDict(QStringLiteral("open.txd"), {Raw32("opened", 0)});
    Window->FileAnswers = {path};
    Control("miOpen")->trigger();
    ASSERT_EQ(Window->FileQuestions.size(), 1u);
    EXPECT_TRUE(Window->FileQuestions[0].Title.isEmpty());
    EXPECT_EQ(Window->FileQuestions[0].Filter, TfmMain::DictFilter);
    EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("opened"));

    // No answer is queued, so the chooser returns an empty string and the open dictionary stays.
    Control("miOpen")->trigger(); // cancelled: the document stays
    EXPECT_EQ(Rows(*Window, "lbFile"), 1);
}

TEST(TfmMainFilter, QtReadsTheFilterAsTxdAndNamesEndingInImg)
{
    QTemporaryDir temp;
    // Opening for writing creates each file empty; only the names matter.
    for (const char* name : {"tex.txd", "archive.img", "myimg", "LOUD.TXD", "other.bmp", "img.dir"})
        QFile(temp.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);

    QFileDialog dialog(nullptr, QString(), temp.path(), TfmMain::DictFilter);
    // A Qt-drawn dialog, so its file system model exists as a child and can be found.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The filter gives the patterns *.txd and *img; the second matches any name ending in img,
    // such as myimg, but not img.dir.
    EXPECT_EQ(model->nameFilters(), (QStringList{QStringLiteral("*.txd"), QStringLiteral("*img")}));

    // Without QDir::CaseSensitive the patterns match any case, so LOUD.TXD is listed; the
    // IgnoreCase sort puts the names in alphabetical order whatever their case.
    QDir folder(temp.path(), QString(), QDir::Name | QDir::IgnoreCase, QDir::Files);
    folder.setNameFilters(model->nameFilters());
    EXPECT_EQ(folder.entryList(), (QStringList{QStringLiteral("archive.img"), QStringLiteral("LOUD.TXD"),
                                               QStringLiteral("myimg"), QStringLiteral("tex.txd")}));
}

TEST_F(TfmMainTest, DroppedFileOpensLikeOpen)
{
    OpenColours(); // the dropped file replaces the open one
    const QString path = WriteDict(QStringLiteral("dropped.txd"), {Raw32("dropped", 0)});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // An accepted drag-enter shows the window takes the file; the drop then opens it in place of
    // colours.txd.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &drop);
    ASSERT_EQ(Rows(*Window, "lbFile"), 1);
    EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("dropped"));
}

TEST_F(TfmMainTest, ExitClosesTheWindow)
{
    ShowWindow();
    Control("miExit")->trigger();
    EXPECT_FALSE(Window->isVisible());
}

// ---------------------------------------------------------------- archive

class TfmMainArchiveTest : public TfmMainTest {
protected:
    // An .img with a .dir beside it, or a VER2 .img that carries its own
    // directory.
    QString WriteArchiveFiles(const QString& base, bool ver2 = false)
    {
        // Three entries: car.dff, which is no dictionary, then first.txd, then a name with the
        // Latin-1 byte 0xE9.
        TFixtureDictionary first;
        first.Textures = {Raw32("one", qRgb(9, 9, 9)), Raw32("two", 0)};
        TFixtureDictionary second;
        second.Textures = {Raw32("three", qRgb(7, 7, 7))};
        const std::vector<TFixtureEntry> entries = {
            {"car.dff", TBytes(100, 1)},
            {"first.txd", WriteDictionary(first)},
            {std::string("SECOND\xE9.TXD"), WriteDictionary(second)}};
        // A VER2 archive is one file; otherwise an .img with a .dir beside it.
        if (ver2) {
            WriteFile(Path(base + QStringLiteral(".img")).toStdString(), WriteVer2Archive(entries));
        } else {
            const TFixtureArchive archive = WriteArchive(entries);
            WriteFile(Path(base + QStringLiteral(".img")).toStdString(), archive.Img);
            WriteFile(Path(base + QStringLiteral(".dir")).toStdString(), archive.Dir);
        }
        return Path(base + QStringLiteral(".img"));
    }

    // What the window shows of WriteArchiveFiles("game"): its two
    // dictionaries, the first opened; then the second as picked.
    void ExpectGameArchive();
};

TEST_F(TfmMainArchiveTest, ArchiveListsItsDictionariesAndOpensThePickedOne)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game")));
    ExpectGameArchive();
}

TEST_F(TfmMainArchiveTest, Ver2ArchiveOpensWithoutADirFile)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game"), /*ver2=*/true));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("game.dir"))));
    ExpectGameArchive();
}

void TfmMainArchiveTest::ExpectGameArchive()
{
    // Only the two dictionaries are listed; car.dff is left out.
    ASSERT_EQ(Rows(*Window, "lbDict"), 2);
    EXPECT_EQ(DictItemTexts(Window->Session().Document(), 0, QRect())[0].Text, QStringLiteral("first.txd"));
    EXPECT_EQ(DictItemTexts(Window->Session().Document(), 1, QRect())[0].Text, QStringLiteral("SECONDé.TXD"));
    EXPECT_EQ(CurrentRow(*Window, "lbDict"), 0);
    ASSERT_EQ(Rows(*Window, "lbFile"), 2);
    EXPECT_EQ(Window->SelectedTextures(), std::vector<int>{0});
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(9, 9, 9));

    SetCurrentRow(*Window, "lbDict", 1); // as a click on the second entry
    ASSERT_EQ(Rows(*Window, "lbFile"), 1);
    EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("three"));
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(7, 7, 7));
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().startsWith(QStringLiteral("Name: three\n")));
    // The display name joins the archive's file name and the entry's name, keeping the entry's
    // byte as read.
    EXPECT_EQ(Window->Session().Document().Dict.DisplayName, std::string("game.img/SECOND\xE9.TXD"));
    EXPECT_TRUE(Window->Errors.empty());
}

TEST_F(TfmMainArchiveTest, MissingDirectoryIsReportedInTheErrorBox)
{
    const QString img = WriteArchiveFiles(QStringLiteral("lonely"));
    // With the .dir gone, loading fails; the error names the path where the .dir was looked for,
    // and both lists stay empty.
    QFile::remove(Path(QStringLiteral("lonely.dir")));
    Window->LoadDict(img);
    ASSERT_EQ(Window->Errors.size(), 1u);
    EXPECT_EQ(Window->Errors[0].Title, QStringLiteral("Ошибка"));
    EXPECT_EQ(Window->Errors[0].Text, QStringLiteral("Unable to find DIR file!\n\n") + Path(QStringLiteral("lonely.dir")));
    EXPECT_EQ(Rows(*Window, "lbDict"), 0);
    EXPECT_EQ(Rows(*Window, "lbFile"), 0);
}

TEST_F(TfmMainTest, StandAloneDictionaryItemPicksNothing)
{
    OpenColours();
    SelectTextures({2});
    Control<QListView>("lbDict")->clearSelection();
    SetCurrentRow(*Window, "lbDict", 0);
    EXPECT_EQ(Window->SelectedTextures(), std::vector<int>{2});
}

TEST_F(TfmMainTest, ReadFaultIsShownWithTheApplicationTitleAndKeepsWhatWasRead)
{
    TFixtureDictionary dict;
    // The second texture is 64x64, 16384 bytes of pixels, far more than the cut file keeps.
    dict.Textures = {Raw32("whole", 0), Raw32("cut", 0, 64, 64)};
    TBytes bytes = WriteDictionary(dict);
    bytes.resize(std::size_t(TextureWindowOffset(dict, 1) + 128 + 100)); // the second's pixels are cut off
    const QString path = Path(QStringLiteral("cut.txd"));
    WriteFile(path.toStdString(), bytes);

    Window->LoadDict(path);
    ASSERT_EQ(Window->Errors.size(), 1u);
    // A read fault is titled with the application's title, not the error title used elsewhere.
    EXPECT_EQ(Window->Errors[0].Title, ApplicationTitle());
    EXPECT_TRUE(Window->Errors[0].Text.startsWith(path)) << Window->Errors[0].Text.toStdString();
    EXPECT_EQ(Rows(*Window, "lbDict"), 1);
    // A texture is listed as soon as its header is read, before its sizes are used.
    ASSERT_EQ(Rows(*Window, "lbFile"), 2);
    EXPECT_EQ(RowText(*Window, "lbFile", 1), QStringLiteral("cut"));
    // Both textures are listed, yet nothing is selected after the fault.
    EXPECT_TRUE(Window->SelectedTextures().empty());
}

// ---------------------------------------------------------------- export

TEST_F(TfmMainTest, ExportWritesEverySelectedTextureIntoTheChosenFolder)
{
    OpenColours();
    // Red and blue, rows 0 and 2; each is written as a .bmp named after it.
    SelectTextures({0, 2});
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("out")));
    Window->FolderAnswer = Path(QStringLiteral("out"));
    Control("miTexture")->trigger();

    ASSERT_EQ(Window->FolderQuestions.size(), 1u);
    EXPECT_EQ(Window->FolderQuestions[0].Title, QStringLiteral("Extract Files..."));
    EXPECT_EQ(Window->FolderQuestions[0].Prompt, QStringLiteral("Choose the directory you want to extract to..."));
    // Nothing remembered yet: the chooser starts beside the open file.
    EXPECT_EQ(Window->FolderQuestions[0].InitialFolder, Temp.path());
    QDir out(Path(QStringLiteral("out")));
    EXPECT_EQ(out.entryList(QDir::Files), (QStringList{QStringLiteral("blue.bmp"), QStringLiteral("red.bmp")}));
    EXPECT_EQ(QImage(out.filePath(QStringLiteral("blue.bmp"))).pixel(0, 0), qRgb(0, 0, 255));

    // The pop-up menu's twin writes the TGA: 18 bytes of header, 8x4 pixels.
    Control("piNormal")->trigger();
    // Four bytes per pixel: 8 * 4 * 4 = 128, plus 18, 146 bytes; no overwrite question, as red.tga
    // did not exist.
    EXPECT_EQ(QFileInfo(out.filePath(QStringLiteral("red.tga"))).size(), 18 + 8 * 4 * 4);
    EXPECT_TRUE(Window->Questions.empty());
}

TEST_F(TfmMainTest, BmpFromTheWindowIsByteForByteTheCommandLinesBmp)
{
    // The window runs with a screen, whose resolution a new QImage takes;
    // the command line runs without one.
    const QString dict = WriteDict(QStringLiteral("one.txd"), {Raw32("red", qRgb(200, 10, 20))});
    Window->LoadDict(dict);
    SelectTextures({0});
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("window")));
    Window->FolderAnswer = Path(QStringLiteral("window"));
    Control("miTexture")->trigger();
    // The command-line program runs through the shell with the same dictionary; its own output is
    // thrown away.
    const QString command = QStringLiteral(PELMORA_CLI " export '%1' --as bmp --out '%2' >/dev/null")
                                .arg(dict, Path(QStringLiteral("cli")));
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    const TBytes window = ReadFile(Path(QStringLiteral("window/red.bmp")).toStdString());
    // A 54-byte header and 8x4 pixels of 3 bytes: 54 + 96 = 150, with rows of 24 bytes that need
    // no padding.
    EXPECT_EQ(window.size(), 54u + 8 * 4 * 3);
    EXPECT_EQ(window, ReadFile(Path(QStringLiteral("cli/red.bmp")).toStdString()));
}

TEST_F(TfmMainTest, ExportAsksBeforeOverwritingAndKeepsTheFileOnNo)
{
    OpenColours();
    SelectTextures({1});
    Window->FolderAnswer = Temp.path();
    // The alpha export of green is named green_a.bmp; this file is there already.
    const QString target = Path(QStringLiteral("green_a.bmp"));
    WriteFile(target.toStdString(), {'k', 'e', 'e', 'p'});
    Window->Answer = false;
    Control("miAlpha")->trigger();
    ASSERT_EQ(Window->Questions.size(), 1u);
    EXPECT_EQ(Window->Questions[0].Title, QStringLiteral("Подтвердить"));
    EXPECT_EQ(Window->Questions[0].Text, QStringLiteral("File exists, overwrite?"));
    EXPECT_EQ(ReadFile(target.toStdString()), (TBytes{'k', 'e', 'e', 'p'}));

    Window->Answer = true;
    Control("miAlpha")->trigger();
    // Answered Yes, the file is written; green is fully opaque, so its alpha shows white.
    EXPECT_EQ(QImage(target).pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(TfmMainTest, ExportDoesNothingWithoutSelectionOrFolder)
{
    OpenColours();
    Window->FolderAnswer.clear(); // cancelled
    Control("miNormal")->trigger();
    // Only the dictionary itself is in the folder: no export was written.
    EXPECT_EQ(QDir(Temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("colours.txd")});

    Control<QListView>("lbFile")->clearSelection();
    Control("miNormal")->trigger();
    // Still only the one folder question from the first trigger.
    EXPECT_EQ(Window->FolderQuestions.size(), 1u); // no folder asked without a selection
}

TEST_F(TfmMainTest, ExportOfUnsupportedTextureReportsInTheStatusBar)
{
    Window->LoadDict(WriteDict(QStringLiteral("five.txd"), {Dxt("five", 5)}));
    Window->FolderAnswer = Temp.path();
    Control("miFlipped")->trigger();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Error! Unsupported texture format."));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("five.tga"))));
}

// ---------------------------------------------------------------- replace

class TfmMainReplaceTest : public TfmMainTest {
protected:
    void SetUp() override
    {
        TfmMainTest::SetUp();
        // Two DXT1 8x8 textures of four blocks each; Before is the file as loaded.
        Dict = WriteDict(QStringLiteral("replace.txd"), {Dxt("target", 1, 8, 8), Dxt("other", 1, 8, 8)});
        Window->LoadDict(Dict);
        Before = ReadFile(Dict.toStdString());
    }

    QString WriteBitmap(const QString& name, int width, int height, QRgb colour) const
    {
        // 24-bit BMP without alpha, so any transparency must come from the texture itself.
        QImage bitmap(width, height, QImage::Format_RGB888);
        bitmap.fill(colour);
        EXPECT_TRUE(bitmap.save(Path(name), "BMP"));
        return Path(name);
    }

    QString Dict;
    TBytes Before;
};

TEST_F(TfmMainReplaceTest, ReplaceAsksForBothBitmapsAndWritesTheCurrentTexture)
{
    const QString colour = WriteBitmap(QStringLiteral("green.bmp"), 8, 8, qRgb(0, 255, 0));
    // The colour picture, then an empty answer that cancels the alpha chooser.
    Window->FileAnswers = {colour, QString()}; // no alpha
    Control("miReplace")->trigger();

    ASSERT_EQ(Window->FileQuestions.size(), 2u);
    EXPECT_EQ(Window->FileQuestions[0].Title, QStringLiteral("Replacement Texture..."));
    // The bitmaps first, as always; every picture kind replace reads after them.
    EXPECT_EQ(Window->FileQuestions[0].Filter,
              QStringLiteral("Texture Bitmap (*.bmp);;Pictures (*.bmp *.png *.tga *.jpg *.jpeg)"));
    EXPECT_EQ(Window->FileQuestions[0].Start, Temp.path()); // beside the open file
    EXPECT_EQ(Window->FileQuestions[1].Title, QStringLiteral("Replacement Alpha..."));
    EXPECT_EQ(Window->FileQuestions[1].Filter,
              QStringLiteral("Alpha Bitmap (*.bmp);;Pictures (*.bmp *.png *.tga *.jpg *.jpeg)"));
    // The colour picture's folder, no file chosen: Enter there used to take
    // the colour picture as the alpha.
    EXPECT_EQ(Window->FileQuestions[1].Start, Temp.path());
    EXPECT_TRUE(Window->Errors.empty());

    const pelmora::TTextureInfo& texture = Window->Session().Document().Dict.Textures[0];
    const auto begin = std::size_t(texture.DataOffset);
    // Only texture 0's pixel bytes may differ; headers and the other texture must be unchanged.
    pelmora::testing::ExpectOnlyRangeChanged(Before, ReadFile(Dict.toStdString()), begin,
                                             begin + std::size_t(texture.DataSize()));
    // The preview shows the new pixels at once; without an alpha bitmap the
    // texture's transparent top row stays transparent (magenta).
    EXPECT_EQ(PreviewPixel(*Window, 0, 1), qRgb(0, 255, 0));
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(255, 0, 255));
}

TEST_F(TfmMainReplaceTest, SmallerLevelsAreRebuiltOnlyWithTheOptionAndTheStatusBarSaysWhenNot)
{
    // 8x8 with levels 4x4, 2x2 and 1x1 of one 8-byte block each.
    TFixtureTexture mipped = Dxt("mipped", 1, 8, 8);
    // The first 8 bytes of level 0 are one DXT1 block, appended three times as the 4x4, 2x2 and
    // 1x1 levels.
    const TBytes block(mipped.Levels.front().begin(), mipped.Levels.front().begin() + 8);
    mipped.Levels.insert(mipped.Levels.end(), 3, block);
    const QString path = WriteDict(QStringLiteral("mipped.txd"), {mipped});
    // Two passes in one window, the levels option switched to match each pass.
    for (const bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild);
        // A different colour per pass, so level 0 always changes from what the pass before wrote.
        const QString colour = WriteBitmap(QStringLiteral("new.bmp"), 8, 8, rebuild ? qRgb(0, 0, 255) : qRgb(0, 255, 0));
        Window->LoadDict(path);
        const TBytes before = ReadFile(path.toStdString());
        const pelmora::TTextureInfo texture = Window->Session().Document().Dict.Textures[0];
        ASSERT_EQ(texture.SmallerLevels.size(), 3u);
        // Triggered only when the state differs, since each trigger flips the checkable item.
        if (Control("miMipmaps")->isChecked() != rebuild) Control("miMipmaps")->trigger();
        Window->FileAnswers = {colour, QString()};
        Control("miReplace")->trigger();
        ASSERT_TRUE(Window->Errors.empty());

        const TBytes after = ReadFile(path.toStdString());
        // Where the 4x4 level starts; its first block is compared before and after.
        const auto level1 = std::size_t(texture.SmallerLevels[0].Offset);
        EXPECT_NE(TBytes(after.begin() + texture.DataOffset, after.begin() + texture.DataOffset + 8),
                  TBytes(before.begin() + texture.DataOffset, before.begin() + texture.DataOffset + 8));
        // The smaller level is unchanged exactly when it is not rebuilt.
        EXPECT_EQ(TBytes(after.begin() + level1, after.begin() + level1 + 8) ==
                      TBytes(before.begin() + level1, before.begin() + level1 + 8),
                  !rebuild);
        EXPECT_EQ(Window->StatusText(), rebuild ? QStringLiteral(" Заменены полный размер и все мип-уровни (3)")
                                                : QStringLiteral(" Заменён полный размер; меньшие мип-уровни (3 из 3) "
                                                                 "остались прежними"));
    }
}

TEST_F(TfmMainReplaceTest, WrongBitmapSizeIsRefusedInTheErrorBoxWhenTheTextureKeepsItsSize)
{
    // 8x16 for an 8x8 texture; answering No to taking the picture's size ends in the error box,
    // with the file unchanged.
    Window->FileAnswers = {WriteBitmap(QStringLiteral("tall.bmp"), 8, 16, qRgb(0, 0, 0)), QString()};
    Window->Answer = false;
    Control("miReplace")->trigger();
    ASSERT_EQ(Window->Questions.size(), 1u);
    EXPECT_EQ(Window->Questions[0].Title, QStringLiteral("Подтвердить"));
    EXPECT_TRUE(Window->Questions[0].Text.startsWith(QStringLiteral("Картинка 8x16, а текстура 8x8.")));
    ASSERT_EQ(Window->Errors.size(), 1u);
    EXPECT_EQ(Window->Errors[0].Title, QStringLiteral("Ошибка"));
    EXPECT_EQ(Window->Errors[0].Text, QStringLiteral("Invalid texture dimentions!"));
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

// Yes: the texture takes the picture's size; the other texture and the
// file's structure stay, and undo gives every byte back.
TEST_F(TfmMainReplaceTest, APictureOfAnotherSizeIsTakenOnYesAndUndoGivesTheFileBack)
{
    // 16x8 for an 8x8 texture; the default Yes lets the texture take the picture's size.
    Window->FileAnswers = {WriteBitmap(QStringLiteral("wide.bmp"), 16, 8, qRgb(0, 0, 255)), QString()};
    Control("miReplace")->trigger();
    ASSERT_EQ(Window->Questions.size(), 1u);
    ASSERT_TRUE(Window->Errors.empty()) << Window->Errors[0].Text.toStdString();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Текстура target теперь 16x8"));
    EXPECT_TRUE(Window->Notes.empty());
    const pelmora::TDictionary& dict = Window->Session().Document().Dict;
    ASSERT_EQ(dict.Textures.size(), 2u);
    EXPECT_EQ(dict.Textures[0].Width(), 16);
    EXPECT_EQ(dict.Textures[1].Width(), 8);
    // After growing, the file still passes every structure check.
    EXPECT_EQ(DictionaryFault(Dict.toStdString()), "");
    // 15, 7 is the bottom-right pixel of the new 16x8 picture.
    EXPECT_EQ(PreviewPixel(*Window, 15, 7), qRgb(0, 0, 255));

    Control("miUndo")->trigger();
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    EXPECT_EQ(Window->Session().Document().Dict.Textures[0].Width(), 8);
}

TEST_F(TfmMainReplaceTest, TextureThatCannotBeReplacedIsRefusedBeforeAnyDialog)
{
    // A DXT5 dictionary is loaded in place of replace.txd; replace refuses it before any file
    // chooser opens.
    Window->LoadDict(WriteDict(QStringLiteral("five.txd"), {Dxt("five", 5)}));
    Control("miReplace")->trigger();
    EXPECT_TRUE(Window->FileQuestions.empty());
    ASSERT_EQ(Window->Errors.size(), 1u);
    EXPECT_EQ(Window->Errors[0].Title, QStringLiteral("Ошибка"));
    EXPECT_TRUE(Window->Errors[0].Text.contains(QStringLiteral("only DXT1 and DXT3 textures can be replaced")))
        << Window->Errors[0].Text.toStdString();
}

TEST_F(TfmMainReplaceTest, ReplaceRunsOnlyForExactlyOneSelectedTexture)
{
    // Two textures, then none: neither the menu item nor its pop-up twin asks for a picture.
    SelectTextures({0, 1});
    Control("miReplace")->trigger();
    SelectTextures({});
    Control("piReplace")->trigger();
    EXPECT_TRUE(Window->FileQuestions.empty());

    SelectTextures({1});
    Control("piReplace")->trigger(); // cancelled at the first dialog
    EXPECT_EQ(Window->FileQuestions.size(), 1u);
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

TEST_F(TfmMainReplaceTest, ReplaceWritesTheFocusedItemNotTheSelectedOne)
{
    ShowWindow();
    // Click, then two Control-clicks on 1: the selection is texture 0, the focus texture 1.
    ClickTexture(0);
    ClickTexture(1, Qt::ControlModifier);
    ClickTexture(1, Qt::ControlModifier); // item 1 keeps the focus, item 0 the selection
    ASSERT_EQ(Window->SelectedTextures(), std::vector<int>{0});
    Window->FileAnswers = {WriteBitmap(QStringLiteral("blue.bmp"), 8, 8, qRgb(0, 0, 255)), QString()};
    Control("miReplace")->trigger();

    const TBytes after = ReadFile(Dict.toStdString());
    // The bytes of a texture's pixel data, located by its DataOffset and DataSize.
    auto region = [](const TBytes& bytes, const pelmora::TTextureInfo& texture) {
        return TBytes(bytes.begin() + texture.DataOffset, bytes.begin() + texture.DataOffset + texture.DataSize());
    };
    EXPECT_EQ(region(after, Window->Session().Document().Dict.Textures[0]), region(Before, Window->Session().Document().Dict.Textures[0]));
    EXPECT_NE(region(after, Window->Session().Document().Dict.Textures[1]), region(Before, Window->Session().Document().Dict.Textures[1]));
}

// ---------------------------------------------------------------- real boxes

TEST(TfmMainBoxes, HelpPromptOpensTheForumOnlyOnYes)
{
    // A real window, not the test subclass, so the boxes are real and answered through
    // AnswerModal.
    TfmMain window;
    window.FormCreate({QStringLiteral("pelmora")});
    TUrlRecorder browser;
    // No first, then Yes; only Yes opens the forum, so exactly one address is recorded.
    for (const QString& button : {QStringLiteral("&Нет"), QStringLiteral("&Да")}) {
        SCOPED_TRACE(button.toStdString());
        QString title, text;
        QStringList buttons;
        AnswerModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* each : box->buttons())
                buttons << each->text();
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            // Escape counts as No.
            EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("&Нет"));
            // Clicks the button whose text is this pass's answer.
            for (QAbstractButton* each : box->buttons())
                if (each->text() == button)
                    each->click();
        });
        Find(window, "miHelp")->trigger();
        EXPECT_EQ(title, QStringLiteral("Информация"));
        EXPECT_EQ(text, QStringLiteral("No in-application help currently available\n"
                                       "See editing forums at forum.example.net...\n\nGo there now?"));
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Да"), QStringLiteral("&Нет")}));
    }
    ASSERT_EQ(browser.Urls.size(), 1);
    EXPECT_EQ(browser.Urls[0], QUrl(TSettings::ForumUrl));
    EXPECT_EQ(browser.Urls[0].host(), QStringLiteral("forum.example.net"));
    EXPECT_EQ(browser.Urls[0].path(), QStringLiteral("/ib/ikonboard.cgi"));
    EXPECT_EQ(browser.Urls[0].query(), QStringLiteral("act=SC;c=13"));
}

TEST(TfmMainBoxes, ErrorBoxHasTheErrorTitleAndOneOkButton)
{
    // No FormCreate: Error still shows its box with the error title.
    TfmMain window;
    QString title;
    QStringList buttons;
    AnswerModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (QAbstractButton* each : box->buttons())
            buttons << each->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), QStringLiteral("Something failed"));
        box->buttons().first()->click();
    });
    window.Error(QStringLiteral("Something failed"));
    EXPECT_EQ(title, QStringLiteral("Ошибка"));
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

TEST(TfmMainBoxes, AboutItemShowsTheAboutWindowModally)
{
    TfmMain window;
    window.FormCreate({QStringLiteral("pelmora")});
    QString caption;
    AnswerModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        // Closing ends the modal About window, so the trigger below returns.
        modal->close();
    });
    Find(window, "miAbout")->trigger();
    EXPECT_EQ(caption, QStringLiteral("Pelmora v1.0b - About"));
}

// ---------------------------------------------------------------- remembered settings

QSettings StoredPreferences()
{
    // The same organisation and application names as ForgetPreferences, so both reach the one
    // store in the scratch folder.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("pelmora"));
}

TEST_F(TfmMainTest, OptionsAndGeometryComeBackAtTheNextStart)
{
    const QString path = OpenColours();
    EXPECT_TRUE(StoredPreferences().allKeys().isEmpty()); // a start writes nothing
    ShowWindow();
    Control("miStretch")->trigger();
    Control("miExInfo")->trigger();
    Control("miAllFormats")->trigger();
    Control("miMipmaps")->trigger();
    Control<QCheckBox>("cbAlpha")->setChecked(true);
    // The client size changes; the outer size it gives is what the next start must have.
    Window->SetClientSize(QSize(640, 300));
    const QSize size = Window->size();
    Window->close();

    // The next start, with the same file: the first picture is already alpha.
    TTestMain next;
    next.FormCreate({QStringLiteral("pelmora"), path});
    EXPECT_TRUE(Find(next, "miStretch")->isChecked());
    EXPECT_TRUE(Find<TPictureView>(next, "imView")->Stretched());
    EXPECT_TRUE(Find(next, "miExInfo")->isChecked());
    EXPECT_FALSE(Find<QLabel>(next, "lblInfo")->isHidden());
    EXPECT_TRUE(Find(next, "miAllFormats")->isChecked());
    EXPECT_EQ(next.Session().Formats(), pelmora::TFormatSet::All);
    EXPECT_TRUE(Find(next, "miMipmaps")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(next, "cbAlpha")->isChecked());
    EXPECT_EQ(PreviewPixel(next, 0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(next.size(), size);

    // Switched off again, they stay off.
    Find(next, "miStretch")->trigger();
    Find(next, "miExInfo")->trigger();
    Find(next, "miAllFormats")->trigger();
    Find(next, "miMipmaps")->trigger();
    Find<QCheckBox>(next, "cbAlpha")->setChecked(false);
    next.close();
    TTestMain third;
    // A third start, with no file.
    third.FormCreate({QStringLiteral("pelmora")});
    EXPECT_FALSE(Find(third, "miStretch")->isChecked());
    EXPECT_FALSE(Find<TPictureView>(third, "imView")->Stretched());
    EXPECT_TRUE(Find<QLabel>(third, "lblInfo")->isHidden());
    EXPECT_FALSE(Find(third, "miAllFormats")->isChecked());
    EXPECT_EQ(third.Session().Formats(), pelmora::TFormatSet::Basic);
    EXPECT_FALSE(Find(third, "miMipmaps")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(third, "cbAlpha")->isChecked());
}

TEST_F(TfmMainTest, DialogsStartWhereTheyWereLastAnswered)
{
    QDir temp(Temp.path());
    for (const char* folder : {"dicts", "exports", "bitmaps"})
        ASSERT_TRUE(temp.mkdir(QString::fromLatin1(folder)));
    const QString dicts = Path(QStringLiteral("dicts"));
    const QString exports = Path(QStringLiteral("exports"));
    const QString bitmaps = Path(QStringLiteral("bitmaps"));
    // DXT1 textures, which replace accepts.
    const QString dict = WriteDict(QStringLiteral("dicts/a.txd"), {Dxt("a", 1)});
    QImage bitmap(4, 4, QImage::Format_RGB888);
    bitmap.fill(Qt::green);
    ASSERT_TRUE(bitmap.save(bitmaps + QStringLiteral("/green.bmp"), "BMP"));

    // A first start with nothing open: the Open dialog's own default.
    Window->FileAnswers = {dict};
    Control("miOpen")->trigger();
    Window->FolderAnswer = exports;
    Control("miTexture")->trigger();
    Window->FileAnswers = {bitmaps + QStringLiteral("/green.bmp"), QString()};
    Control("miReplace")->trigger();
    // Open, then replace's colour and alpha questions; the folder chooser is counted on its own.
    ASSERT_EQ(Window->FileQuestions.size(), 3u);
    EXPECT_TRUE(Window->Errors.empty());
    // Nothing open and nothing remembered: the Open dialog is given no start folder.
    EXPECT_TRUE(Window->FileQuestions[0].Start.isEmpty());
    EXPECT_EQ(Window->FolderQuestions.at(0).InitialFolder, dicts); // beside the open file
    EXPECT_EQ(Window->FileQuestions[1].Start, dicts);

    // The next run starts each dialog in its own last folder.
    TTestMain next;
    // A second window with b.txd from the temporary folder's root; no answers are queued, so each
    // dialog is cancelled and only its start folder is checked.
    next.FormCreate({QStringLiteral("pelmora"), WriteDict(QStringLiteral("b.txd"), {Dxt("b", 1)})});
    Find(next, "miOpen")->trigger();
    Find(next, "miTexture")->trigger();
    Find(next, "miReplace")->trigger();
    // Cancelling replace's colour question means the alpha one is never asked: two file questions.
    ASSERT_EQ(next.FileQuestions.size(), 2u);
    EXPECT_EQ(next.FileQuestions[0].Start, dicts);
    EXPECT_EQ(next.FolderQuestions.at(0).InitialFolder, exports);
    EXPECT_EQ(next.FileQuestions[1].Start, bitmaps);

    // A remembered folder that is gone: beside the open file again.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    Find(next, "miTexture")->trigger();
    // The remembered export folder is gone, so the chooser starts beside b.txd, in the temporary
    // folder.
    EXPECT_EQ(next.FolderQuestions.at(1).InitialFolder, Temp.path());
}

// ---------------------------------------------------------------- language

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

// Every caption of both menus, in the order the window holds them.
QStringList MenuCaptions(const TfmMain& window)
{
    QStringList captions;
    // findChildren returns every action, separators included, in the window's own order.
    for (const QAction* item : window.findChildren<QAction*>())
        captions << item->text();
    return captions;
}

class TfmMainLanguageTest : public TfmMainTest {
protected:
    void TearDown() override
    {
        // The language is global, so Russian is put back before the usual tear-down, for the tests
        // after this one.
        TLanguage::Use(TLanguage::Russian);
        TfmMainTest::TearDown();
    }
};

TEST_F(TfmMainLanguageTest, EnglishItemTranslatesEveryRussianTextAndIsRemembered)
{
    const QStringList russian = MenuCaptions(*Window);
    // At least one Russian caption is there to be translated.
    EXPECT_TRUE(russian.join(QString()).contains(kCyrillic));
    EXPECT_EQ(Control("miEnglish")->text(), QStringLiteral("English"));
    EXPECT_FALSE(Control("miEnglish")->isChecked());

    Control("miEnglish")->trigger();
    EXPECT_EQ(TLanguage::Current(), TLanguage::English);
    for (const QString& caption : MenuCaptions(*Window))
        EXPECT_FALSE(caption.contains(kCyrillic)) << caption.toStdString();
    EXPECT_EQ(Control<QMenu>("miFile")->title(), QStringLiteral("File"));
    EXPECT_EQ(Control<QMenu>("miTextureAlpha")->title(), QStringLiteral("Texture + Alpha Color"));
    EXPECT_EQ(Control<QMenu>("piTextureAlpha")->title(), QStringLiteral("Texture + Alpha Color"));
    EXPECT_EQ(Control("miStretch")->text(), QStringLiteral("Stretch"));
    EXPECT_EQ(Control("piReplace")->text(), QStringLiteral("Replace"));
    // The window's own English texts stay as they are.
    EXPECT_EQ(Control<QCheckBox>("cbAlpha")->text(), QStringLiteral("Draw Alpha Channel"));
    EXPECT_EQ(Control<QLabel>("lblDict")->text(), QStringLiteral("Dictionary:"));
    // Error and Help after switching: both box titles are English; answering No keeps Help from
    // opening anything.
    Window->Error(QStringLiteral("x"));
    Window->Answer = false;
    Control("miHelp")->trigger();
    ASSERT_EQ(Window->Errors.size(), 1u);
    EXPECT_EQ(Window->Errors[0].Title, QStringLiteral("Error"));
    ASSERT_EQ(Window->Questions.size(), 1u);
    EXPECT_EQ(Window->Questions[0].Title, QStringLiteral("Information"));

    // Remembered for the next start, which sets the language before the window.
    EXPECT_EQ(TPreferences::Language(), TLanguage::English);
    // A window made after Use has English captions at once, before any FormCreate.
    TLanguage::Use(TPreferences::Language());
    TTestMain next;
    EXPECT_EQ(Find(next, "miOpen")->text(), QStringLiteral("Open"));
    EXPECT_TRUE(Find(next, "miEnglish")->isChecked());

    // Unchecked: every caption is the Russian one again.
    Control("miEnglish")->trigger();
    EXPECT_EQ(MenuCaptions(*Window), russian);
    EXPECT_EQ(TPreferences::Language(), TLanguage::Russian);
}

TEST_F(TfmMainLanguageTest, EnglishQuestionBoxHasEnglishButtons)
{
    // Set before the window is made.
    TLanguage::Use(TLanguage::English);
    TfmMain window;
    window.FormCreate({QStringLiteral("pelmora")});
    QStringList buttons;
    AnswerModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* each : box->buttons())
            buttons << each->text();
        // Escape closes the box; the button texts are sorted below, so their order does not
        // matter.
        box->escapeButton()->click();
    });
    Find(window, "miHelp")->trigger();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
}

// ---------------------------------------------------------------- tools and view options

// Every file below `folder`, relative to it, in name order.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Recursive, and sorted as relative paths, so the comparison does not depend on the order the
    // file system lists them.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST_F(TfmMainTest, ToolsMenuAndViewOptionsAreAdditionsOffByDefault)
{
    EXPECT_EQ(Control<QMenu>("miTools")->actions(),
              (QList<QAction*>{Control("miFind"), Control("miExportAll"), Control("miImportFolder"),
                               Control("miSep5"), Control("miUndo")}));
    EXPECT_EQ(Control("miFind")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(Control("miUndo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    // The view options follow the separator; English stays last.
    const QList<QAction*> options = Control<QMenu>("miOptions")->actions();
    const QList<QAction*> added{Control("miFit"),        Control("miZoom"),       Control("miCheckerboard"),
                                Control("miPixelInfo"),  Control("miDictFilter"), Control("miDither"),
                                Control("miWorkbench")};
    // Fourteen items: a separator at 4, the seven additions from 5 to 11, English last.
    ASSERT_EQ(options.size(), 14);
    EXPECT_EQ(options[4], Control("miSep3"));
    EXPECT_EQ(options.mid(5, 7), added);
    EXPECT_EQ(options.last(), Control("miEnglish"));
    // Every addition is checkable and starts unchecked.
    for (const QAction* item : added) {
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->isChecked());
    }
    EXPECT_TRUE(Control<QLineEdit>("edDictFilter")->isHidden());
    EXPECT_TRUE(Control<QLabel>("lblPixel")->isHidden());
}

TEST_F(TfmMainArchiveTest, FindShowsResultsAndPicksTheTextureInItsEntry)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game")));
    int results = -1;
    AnswerModal([&](QWidget* modal) {
        // hre matches three only, in the second entry.
        modal->findChild<QLineEdit*>(QStringLiteral("edPattern"))->setText(QStringLiteral("hre"));
        modal->findChild<QPushButton*>(QStringLiteral("btSearch"))->click();
        auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tbResults"));
        results = table->rowCount();
        EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("three"));
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("SECONDé.TXD"));
        // Accepting picks the result: the second entry opens with its texture selected and
        // previewed.
        static_cast<QDialog*>(modal)->accept();
    });
    Control("miFind")->trigger();
    EXPECT_EQ(results, 1);
    EXPECT_EQ(CurrentRow(*Window, "lbDict"), 1);
    EXPECT_EQ(Window->SelectedTextures(), std::vector<int>{0});
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(7, 7, 7));
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Найдено текстур: 1"));
}

TEST_F(TfmMainTest, ATextureTheWindowSelectsRepaintsTheList)
{
    OpenColours(); // the first texture selected
    ShowWindow();
    // processEvents lets the repaint run before the list is grabbed.
    Window->SelectTexture(0, 2); // as Find picks a result
    QCoreApplication::processEvents();
    QListView* list = Control<QListView>("lbFile");
    const QImage shown = list->viewport()->grab().toImage();
    // Samples 1, 1 inside each row, clear of the text.
    auto background = [&](int row) { return QColor(shown.pixel(list->visualRect(list->model()->index(row, 0)).topLeft() + QPoint(1, 1))); };
    // Row 0 is no longer highlighted and row 2 is, so the list was repainted to match.
    EXPECT_EQ(background(0), list->palette().color(QPalette::Active, QPalette::Base));
    EXPECT_NE(background(2), list->palette().color(QPalette::Active, QPalette::Base));
}

TEST_F(TfmMainArchiveTest, ExportAllWritesEveryEntryAsPngAndSaysSo)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game")));
    Window->FolderAnswer = Path(QStringLiteral("png"));
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("png")));
    Control("miExportAll")->trigger();
    // One folder per dictionary, named after the entry without its extension, the Latin-1 byte
    // read as é; car.dff gets none.
    EXPECT_EQ(FilesBelow(Path(QStringLiteral("png"))),
              (QStringList{QStringLiteral("SECONDé/three.png"), QStringLiteral("first/one.png"),
                           QStringLiteral("first/two.png")}));
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Экспортировано файлов: 3 в ") + Path(QStringLiteral("png")));
    EXPECT_TRUE(Window->Questions.empty()); // an empty folder asks nothing

    // A folder with files asks once; No keeps them.
    Window->NextAnswer = TfmMain::TAnswer::No;
    Control("miExportAll")->trigger();
    EXPECT_EQ(Window->ThreeWayQuestions, 1);
    EXPECT_TRUE(Window->StatusText().endsWith(QStringLiteral("; оставлено существующих: 3")));
}

TEST_F(TfmMainReplaceTest, ImportFolderShowsThePlanWritesOnWriteAndUndoPutsItBack)
{
    const QString folder = Path(QStringLiteral("pictures"));
    Window->FolderAnswer = folder;
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("pictures")));
    // Export All fills the folder with target.png and other.png; other.png is then overwritten in
    // blue.
    Control("miExportAll")->trigger();
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(blue.save(folder + QStringLiteral("/other.png")));

    // Cancel first, then Write: both show the same rows, first only the changing one, then, with
    // Show All, every row.
    for (const char* button : {"btCancel", "btWrite"}) {
        SCOPED_TRACE(button);
        QStringList rows;
        AnswerModal(
            [&](QWidget* modal) {
                auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tbPlan"));
                const auto read = [&] {
                    for (int row = 0; row < table->rowCount(); ++row)
                        rows << table->item(row, 0)->text() + QStringLiteral(": ") + table->item(row, 1)->text();
                };
                read(); // what changes only, then every row
                modal->findChild<QCheckBox*>(QStringLiteral("cbShowAll"))->click();
                read();
                modal->findChild<QPushButton*>(QString::fromLatin1(button))->click();
            },
            QStringLiteral("dlgImport"));
        Control("miImportFolder")->trigger();
        EXPECT_EQ(rows, (QStringList{QStringLiteral("other: заменить"), QStringLiteral("target: без изменений"),
                                     QStringLiteral("other: заменить")}));
    }
    // The status after Write: one replaced, one unchanged, none refused.
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Импорт в replace.txd: заменено 1, без изменений 1, отказано 0"));
    EXPECT_NE(ReadFile(Dict.toStdString()), Before);
    SelectTexture(1);
    EXPECT_EQ(PreviewPixel(*Window, 0, 1), qRgb(0, 0, 255)); // the top row keeps its transparency

    Control("miUndo")->trigger();
    // The first undo restores the file, names the import and shows the old pixels again.
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Отменено: импорт в replace.txd"));
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    EXPECT_EQ(PreviewPixel(*Window, 0, 1), qRgb(255, 0, 0)); // shown again at once
    // Only the one change was recorded, so a second undo has nothing left.
    Control("miUndo")->trigger();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Нечего отменять"));
}

TEST_F(TfmMainReplaceTest, ReplaceTakesAPngAndUndoRestoresIt)
{
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(green.save(Path(QStringLiteral("green.png"))));
    Window->FileAnswers = {Path(QStringLiteral("green.png")), QString()};
    Control("miReplace")->trigger();
    ASSERT_TRUE(Window->Errors.empty());
    // A PNG is taken as the replacement, shown at once, and undone byte for byte.
    EXPECT_EQ(PreviewPixel(*Window, 0, 1), qRgb(0, 255, 0));
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Заменена текстура target"));
    Control("miUndo")->trigger();
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Отменено: замена текстуры target в replace.txd"));
}

TEST_F(TfmMainArchiveTest, FailedOpenClearsThePreviousPictureAndFacts)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game")));
    ASSERT_FALSE(Window->PreviewPicture().isNull());
    // An archive whose .dir is gone: the failed open clears the previous archive's picture and
    // info.
    const QString img = WriteArchiveFiles(QStringLiteral("lonely"));
    QFile::remove(Path(QStringLiteral("lonely.dir")));
    Window->LoadDict(img);
    ASSERT_EQ(Window->Errors.size(), 1u);
    EXPECT_TRUE(Window->PreviewPicture().isNull());
    EXPECT_TRUE(Control<QLabel>("lblInfo")->text().isEmpty());
}

TEST_F(TfmMainTest, FitZoomCheckerboardAndPixelOptionsChangeThePreview)
{
    Window->LoadDict(WriteDict(QStringLiteral("dxt1.txd"), {Dxt("clear_top", 1, 8, 8)}));
    ShowWindow();
    TPictureView* view = Control<TPictureView>("imView");
    const double side = std::min(view->width(), view->height());

    // Fit scales the 8x8 square to the view's shorter side; switched off again before zoom is
    // tested.
    Control("miFit")->trigger();
    EXPECT_EQ(view->PictureRect().size(), QSizeF(side, side)); // square stays square
    Control("miFit")->trigger();

    Control("miZoom")->trigger();
    // With zoom on, Control and Plus gives 1.25, one wheel notch of 120 up multiplies by 1.25
    // again, and Control and 0 goes back to 1.
    QTest::keyClick(Window.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.25);
    QWheelEvent wheel(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.25 * 1.25);
    QTest::keyClick(Window.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.0);
    Control("miZoom")->trigger();
    QTest::keyClick(Window.get(), Qt::Key_Plus, Qt::ControlModifier); // off: the keys do nothing
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.0);

    // The top row is transparent: magenta without the checkerboard, the
    // checkerboard's white or grey with it.
    const QPoint topLeft = view->PictureRect().topLeft().toPoint();
    EXPECT_EQ(view->grab().toImage().pixel(topLeft), qRgb(255, 0, 255));
    Control("miCheckerboard")->trigger();
    const QRgb behind = view->grab().toImage().pixel(topLeft);
    // The checkerboard shows white or the 204 grey, depending on which square falls under the
    // pixel.
    EXPECT_TRUE(behind == qRgb(255, 255, 255) || behind == qRgb(204, 204, 204));
    EXPECT_EQ(view->grab().toImage().pixel(topLeft + QPoint(0, 3)), qRgb(255, 0, 0));

    Control("miPixelInfo")->trigger();
    EXPECT_FALSE(Control<QLabel>("lblPixel")->isHidden());
    // At zoom 1 the picture's pixels sit one to one: offset 2, 5 is opaque red.
    QTest::mouseMove(view, topLeft + QPoint(2, 5));
    EXPECT_EQ(Control<QLabel>("lblPixel")->text(), QStringLiteral("x 2, y 5: RGBA 255, 0, 0, 255 "));
    QTest::mouseMove(view, topLeft + QPoint(1, 0));
    // The transparent top row reads as magenta with alpha 0.
    EXPECT_EQ(Control<QLabel>("lblPixel")->text(), QStringLiteral("x 1, y 0: RGBA 255, 0, 255, 0 "));
}

TEST_F(TfmMainArchiveTest, FilterBoxNarrowsTheDictionaryListAndOpensTheEntryShown)
{
    Window->LoadDict(WriteArchiveFiles(QStringLiteral("game")));
    Control("miDictFilter")->trigger();
    auto* filter = Control<QLineEdit>("edDictFilter");
    ASSERT_FALSE(filter->isHidden());
    EXPECT_LT(filter->geometry().bottom(), Control<QListView>("lbDict")->y()); // above the list
    // sec matches only SECONDé.TXD, case ignored.
    filter->setText(QStringLiteral("sec"));
    ASSERT_EQ(Rows(*Window, "lbDict"), 1);
    // Row 0 of the narrowed list is the archive's second entry.
    SetCurrentRow(*Window, "lbDict", 0); // the second entry, the only one shown
    ASSERT_EQ(Rows(*Window, "lbFile"), 1);
    EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("three"));

    Control("miDictFilter")->trigger(); // off: the whole list again
    EXPECT_TRUE(filter->isHidden());
    EXPECT_EQ(Rows(*Window, "lbDict"), 2);
}

TEST_F(TfmMainTest, ViewOptionsComeBackAtTheNextStart)
{
    // Each option is switched on with no file open; all of them must come back at the next start.
    for (const char* item : {"miFit", "miZoom", "miCheckerboard", "miPixelInfo", "miDictFilter"})
        Control(item)->trigger();
    Window->close();
    TTestMain next;
    next.FormCreate({QStringLiteral("pelmora")});
    const pelmora::TViewOptions& options = next.Session().Options();
    EXPECT_TRUE(options.Fit && options.Zoom && options.Checkerboard && options.PixelInfo && options.DictFilter);
    EXPECT_TRUE(Find(next, "miCheckerboard")->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(next, "edDictFilter")->isHidden());
}

// ---------------------------------------------------------------- what a modder hit

// An archive cut short inside its last entry, woody.txd, whose dictionary
// then cannot be read; its second entry is DXT5.
class TfmMainBrokenArchiveTest : public TfmMainTest {
protected:
    QString WriteBrokenArchive()
    {
        TFixtureDictionary good;
        good.Textures = {Raw32("wood", qRgb(9, 9, 9))};
        TFixtureDictionary five;
        five.Textures = {Dxt("five", 5)};
        TFixtureArchive archive = WriteArchive(
            {{"good.txd", WriteDictionary(good)}, {"five.txd", WriteDictionary(five)}, {"woody.txd", WriteDictionary(good)}});
        archive.Img.resize(archive.Img.size() - 2048 + 8); // woody's one sector, but for 8 bytes
        WriteFile(Path(QStringLiteral("broken.img")).toStdString(), archive.Img);
        WriteFile(Path(QStringLiteral("broken.dir")).toStdString(), archive.Dir);
        return Path(QStringLiteral("broken.img"));
    }
};

TEST_F(TfmMainBrokenArchiveTest, AnEntryThatCannotBeReadSaysSoInTheStatusBarAndTypingOpensNothing)
{
    Window->LoadDict(WriteBrokenArchive());
    ASSERT_EQ(Rows(*Window, "lbDict"), 3);
    Control("miDictFilter")->trigger();
    auto* filter = Control<QLineEdit>("edDictFilter");
    // Each keystroke narrows the list; none opens the broken entry at its top.
    for (const QString& text : {QStringLiteral("woo"), QString(), QStringLiteral("oo")}) {
        filter->setText(text);
        // While typing, the open entry stays the first one.
        EXPECT_EQ(Window->Session().CurrentItem(), 0) << text.toStdString();
    }
    // oo matches good.txd and woody.txd but not five.txd.
    ASSERT_EQ(Rows(*Window, "lbDict"), 2); // good and woody
    filter->setText(QStringLiteral("woody"));
    // Return opens woody.txd, entry 2: no box, the status starts with the archive's path, and the
    // preview is cleared.
    QTest::keyClick(filter, Qt::Key_Return); // Enter picks the entry shown
    EXPECT_EQ(Window->Session().CurrentItem(), 2);
    EXPECT_TRUE(Window->Errors.empty());
    EXPECT_TRUE(Window->StatusText().startsWith(QStringLiteral(" ") + Path(QStringLiteral("broken.img"))))
        << Window->StatusText().toStdString();
    EXPECT_TRUE(Window->PreviewPicture().isNull()); // not the other dictionary's picture

    filter->clear();
    // The whole list again and the first entry chosen: a texture shows and the status is cleared
    // to a space.
    SetCurrentRow(*Window, "lbDict", 0);
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" ")); // a texture shows: what went wrong is gone
    EXPECT_TRUE(Window->Errors.empty());
}

TEST_F(TfmMainBrokenArchiveTest, AnUnsupportedTextureKeepsOnlyItsOwnDictionarysPicture)
{
    Window->LoadDict(WriteBrokenArchive());
    ASSERT_FALSE(Window->PreviewPicture().isNull());
    SetCurrentRow(*Window, "lbDict", 1); // DXT5, All formats off
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Error! Unsupported texture format."));
    EXPECT_TRUE(Window->PreviewPicture().isNull());
    SetCurrentRow(*Window, "lbDict", 0);
    EXPECT_EQ(PreviewPixel(*Window, 0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" "));

    // Opening another file resets the status.
    Window->Status(QStringLiteral("an old status"));
    OpenColours();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" ")); // another file, a fresh status
}

TEST_F(TfmMainTest, DrawAlphaChannelWinsOverTheCheckerboard)
{
    Window->LoadDict(WriteDict(QStringLiteral("dxt1.txd"), {Dxt("clear_top", 1, 8, 8)}));
    ShowWindow();
    Control("miCheckerboard")->trigger();
    // Alpha drawing on with the checkerboard also on: the alpha view decides the pixels.
    Control<QCheckBox>("cbAlpha")->click();
    TPictureView* view = Control<TPictureView>("imView");
    const QPoint topLeft = view->PictureRect().topLeft().toPoint();
    EXPECT_EQ(view->grab().toImage().pixel(topLeft), qRgb(0, 0, 0)); // transparent: black, no checkerboard
    EXPECT_EQ(view->grab().toImage().pixel(topLeft + QPoint(0, 3)), qRgb(255, 255, 255));
}

TEST_F(TfmMainArchiveTest, OpensThatReadNothingSayWhy)
{
    WriteArchiveFiles(QStringLiteral("game"));
    // Copies of game.dir: lonely.dir is opened as a file in its own right, gone.dir lists the
    // entries of a gone.img that does not exist.
    QFile::copy(Path(QStringLiteral("game.dir")), Path(QStringLiteral("lonely.dir")));
    QFile::copy(Path(QStringLiteral("game.dir")), Path(QStringLiteral("gone.dir")));
    const struct {
        const char* File;
        QString Says;
        int Entries;
    } kCases[] = {
        {"lonely.dir", Path(QStringLiteral("lonely.dir")) + QStringLiteral(" не похож на словарь текстур"), 1},
        {"gone.img", Path(QStringLiteral("gone.img")) + QStringLiteral(": нет такого файла; записи архива перечислены по ") +
                         Path(QStringLiteral("gone.dir")),
         2},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.File);
        Window->Errors.clear();
        Window->LoadDict(Path(QString::fromLatin1(row.File)));
        ASSERT_EQ(Window->Errors.size(), 1u);
        EXPECT_EQ(Window->Errors[0].Title, QStringLiteral("Ошибка"));
        EXPECT_TRUE(Window->Errors[0].Text.startsWith(row.Says)) << Window->Errors[0].Text.toStdString();
        EXPECT_EQ(Rows(*Window, "lbDict"), row.Entries);
    }
}

TEST_F(TfmMainReplaceTest, AWriteByAnotherProgramIsOfferedForReadingAndAStaleViewWritesNothing)
{
    const QString green = WriteBitmap(QStringLiteral("green.bmp"), 8, 8, qRgb(0, 255, 0));
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload);
        Window->Questions.clear();
        Window->Errors.clear();
        Window->Answer = reload;
        // Another program swaps the two textures.
        const QString other = WriteDict(QStringLiteral("swapped.txd"), {Dxt("other", 1, 8, 8), Dxt("target", 1, 8, 8)});
        const TBytes swapped = ReadFile(other.toStdString());
        WriteFile(Dict.toStdString(), swapped);
        // The window notices the write and asks once; qWaitFor waits up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->Questions.empty(); }, 5000));
        ASSERT_EQ(Window->Questions.size(), 1u);
        EXPECT_TRUE(Window->Questions[0].Text.contains(QStringLiteral("изменён другой программой")));
        // On Yes the list is read again at once; the file is then put back, and the second
        // question reads it back too.
        if (reload) {
            EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("other"));
            WriteFile(Dict.toStdString(), Before);
            ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Questions.size() == 2; }, 5000));
            EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("target"));
            continue;
        }
        // Not read again: a replace is refused, nothing written, and the file is read again.
        EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("target"));
        SelectTexture(0);
        Window->FileAnswers = {green, QString()};
        Control("miReplace")->trigger();
        ASSERT_EQ(Window->Errors.size(), 1u);
        EXPECT_TRUE(Window->Errors[0].Text.contains(QStringLiteral("ничего не записано")));
        EXPECT_EQ(ReadFile(Dict.toStdString()), swapped);
        EXPECT_EQ(RowText(*Window, "lbFile", 0), QStringLiteral("other"));
        WriteFile(Dict.toStdString(), Before);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Questions.size() == 2; }, 5000));
        // Answered Yes and offered again directly, so the next pass starts from a view that
        // matches the restored file.
        Window->Answer = true;
        Window->OfferReload();
    }
}

TEST_F(TfmMainReplaceTest, CtrlZInTheFilterBoxUndoesTheLastChangeAndKeepsTheFilter)
{
    Window->FileAnswers = {WriteBitmap(QStringLiteral("green.bmp"), 8, 8, qRgb(0, 255, 0)), QString()};
    Control("miReplace")->trigger();
    ASSERT_NE(ReadFile(Dict.toStdString()), Before);
    ShowWindow();
    Control("miDictFilter")->trigger();
    auto* filter = Control<QLineEdit>("edDictFilter");
    filter->setFocus();
    // Typing rep into the filter, then Control and Z: the window's undo runs, and the filter text
    // stays.
    QTest::keyClicks(filter, QStringLiteral("rep"));
    QTest::keyClick(filter, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
    EXPECT_EQ(filter->text(), QStringLiteral("rep"));
}

TEST_F(TfmMainTest, ExportAllAsksWithACancelThatExportsNothing)
{
    const QString folder = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("out")));
    // keep.txt makes the folder non-empty, so Export All asks its three-way question.
    QFile(folder + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly);
    OpenColours();
    Window->FolderAnswer = folder;
    Window->NextAnswer = TfmMain::TAnswer::Cancel;
    Control("miExportAll")->trigger();
    ASSERT_EQ(Window->ThreeWayQuestions, 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    Window->NextAnswer = TfmMain::TAnswer::Yes;
    Control("miExportAll")->trigger();
    // keep.txt and the three pictures.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST_F(TfmMainReplaceTest, ImportTableSaysWhyNothingIsWrittenAndTakesAPicturesSizeWhenAsked)
{
    const QString folder = Path(QStringLiteral("flat"));
    ASSERT_TRUE(QDir(Temp.path()).mkdir(QStringLiteral("flat")));
    QImage big(16, 16, QImage::Format_RGB32);
    big.fill(qRgb(0, 0, 255));
    // target.png is 16x16 for an 8x8 texture; stray.png matches no texture.
    ASSERT_TRUE(big.save(folder + QStringLiteral("/target.png")));
    ASSERT_TRUE(big.save(folder + QStringLiteral("/stray.png")));
    Window->FolderAnswer = folder;
    QList<QStringList> tables; // each showing: its rows, then its summary's first line
    bool writable = true;
    AnswerModal(
        [&](QWidget* modal) {
            auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tbPlan"));
            const auto read = [&] {
                QStringList rows;
                for (int row = 0; row < table->rowCount(); ++row)
                    rows << table->item(row, 0)->text() + QStringLiteral(": ") + table->item(row, 1)->text();
                // The first line of the summary follows the rows.
                rows << modal->findChild<QLabel*>(QStringLiteral("lblSummary"))->text().section(QLatin1Char('\n'), 0, 0);
                tables << rows;
            };
            read();
            writable = modal->findChild<QPushButton*>(QStringLiteral("btWrite"))->isEnabled();
            // Taking the picture's size makes target replaceable, and the plan is made again.
            modal->findChild<QCheckBox*>(QStringLiteral("cbResize"))->click(); // plans again
            read();
            modal->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
        },
        QStringLiteral("dlgImport"));
    Control("miImportFolder")->trigger();
    ASSERT_EQ(tables.size(), 2);
    // Write is disabled while the plan would write nothing.
    EXPECT_FALSE(writable);
    ASSERT_EQ(tables[0].size(), 3);
    // The refusal in the window's words, the stray file with its reason, every outcome counted.
    EXPECT_TRUE(tables[0][0].startsWith(QStringLiteral("target: отказ: "))) << tables[0][0].toStdString();
    EXPECT_TRUE(tables[0][0].startsWith(QStringLiteral("target: отказ: is 16x16, а "))) << tables[0][0].toStdString();
    // The stray file's name cell is empty.
    EXPECT_EQ(tables[0][1], QStringLiteral(": не используется: нет текстуры с таким именем"));
    EXPECT_EQ(tables[0][2], QStringLiteral("Заменить: 0; без изменений: 0; отказ: 1; без картинки: 1; файлов не использовано: 1"));
    EXPECT_EQ(tables[1], (QStringList{QStringLiteral("target: заменить"), tables[0][1],
                                      QStringLiteral("Заменить: 1; без изменений: 0; отказ: 0; без картинки: 1; "
                                                     "файлов не использовано: 1")}));
    EXPECT_EQ(ReadFile(Dict.toStdString()), Before);
}

TEST_F(TfmMainTest, WorkbenchGrowsTheWindowAndWidensTheListsAndIsRemembered)
{
    OpenColours();
    ShowWindow();
    auto* lbFile = Control<QListView>("lbFile");
    auto* pnView = Control<TPanel>("pnView");
    // At 800x400 without the option, the lists keep 177 and the panel starts at 192.
    Window->SetClientSize(QSize(800, 400)); // as designed, the lists keep their width
    EXPECT_EQ(lbFile->width(), 177);
    EXPECT_EQ(pnView->x(), 192);

    Control("miWorkbench")->trigger();
    EXPECT_GE(Window->ClientSize().width(), 960);
    EXPECT_GE(Window->ClientSize().height(), 600);
    // The lists take three tenths of the width left after 24 of margins: at 960 wide, (960 - 24) *
    // 3 / 10 = 280, the panel starts at 8 + 280 + 7 = 295 and ends 8 from the right edge.
    const int lists = (Window->ClientSize().width() - 24) * 3 / 10;
    EXPECT_EQ(lbFile->width(), lists);
    EXPECT_EQ(Control<QListView>("lbDict")->width(), lists);
    EXPECT_EQ(pnView->x(), 8 + lists + 7);
    EXPECT_EQ(pnView->x() + pnView->width(), Window->ClientSize().width() - 8);
    // The layout's heights follow the same rules as without it.
    EXPECT_EQ(Control<QCheckBox>("cbAlpha")->y(), Window->ClientSize().height() - 19 - 17 - 8);

    Window->close();
    TTestMain next;
    next.FormCreate({QStringLiteral("pelmora")});
    EXPECT_TRUE(next.Session().Options().Workbench);
    EXPECT_TRUE(Find(next, "miWorkbench")->isChecked());
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_GT(Find<QListView>(next, "lbFile")->width(), 177);

    Find(next, "miWorkbench")->trigger(); // off: the designed widths again
    EXPECT_EQ(Find<QListView>(next, "lbFile")->width(), 177);
    EXPECT_EQ(Find<TPanel>(next, "pnView")->x(), 192);
}

TEST_F(TfmMainTest, FindComesBackWithItsPatternAndResultsAndSaysWhenTheAlphaNameMatched)
{
    TFixtureTexture masked = Raw32("plain", qRgb(1, 1, 1));
    // treemask is the second texture's alpha name; tree matches the first by its name and the
    // second by that alpha name.
    masked.AlphaName = "treemask";
    Window->LoadDict(WriteDict(QStringLiteral("trees.txd"), {Raw32("tree", qRgb(2, 2, 2)), masked}));
    QList<QStringList> shown; // each opening: its pattern, then each row's name and alpha cell
    const auto answer = [&](const QString& type) {
        AnswerModal([&, type](QWidget* modal) {
            auto* pattern = modal->findChild<QLineEdit*>(QStringLiteral("edPattern"));
            if (!type.isEmpty()) {
                pattern->setText(type);
                modal->findChild<QPushButton*>(QStringLiteral("btSearch"))->click();
            }
            QStringList seen{pattern->text()};
            auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tbResults"));
            for (int row = 0; row < table->rowCount(); ++row)
                seen << table->item(row, 2)->text() + QStringLiteral(" ") + table->item(row, 5)->text();
            shown << seen;
            static_cast<QDialog*>(modal)->reject();
        });
        Control("miFind")->trigger();
    };
    answer(QStringLiteral("tree"));
    // Reopened with nothing typed, the dialog shows the last pattern and its results.
    answer(QString()); // reopened: nothing typed
    const QStringList expected{QStringLiteral("tree"), QStringLiteral("tree "), QStringLiteral("plain treemask")};
    EXPECT_EQ(shown, (QList<QStringList>{expected, expected}));
}

TEST_F(TfmMainArchiveTest, ExportAllNamesWhatItWroteUnderAnotherName)
{
    TFixtureDictionary one;
    one.Textures = {Raw32("a", 0)};
    // Two entry names that differ only in case; the second is written under BENCHES~1, and the
    // status names it.
    const TFixtureArchive archive = WriteArchive({{"benches.txd", WriteDictionary(one)}, {"BENCHES.TXD", WriteDictionary(one)}});
    WriteFile(Path(QStringLiteral("twins.img")).toStdString(), archive.Img);
    WriteFile(Path(QStringLiteral("twins.dir")).toStdString(), archive.Dir);
    Window->LoadDict(Path(QStringLiteral("twins.img")));
    Window->FolderAnswer = Path(QStringLiteral("png"));
    Control("miExportAll")->trigger();
    EXPECT_TRUE(Window->StatusText().endsWith(QStringLiteral("; под другим именем, так как своё было уже занято: BENCHES~1/")))
        << Window->StatusText().toStdString();
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("png/BENCHES~1/a.png"))));
}

TEST_F(TfmMainReplaceTest, WhatAResizeWarnsOfIsABoxAndTheStatusStaysOneShortLine)
{
    // 12x8 is taken; the status stays one short line, and the warning about the width goes to an
    // information box.
    Window->FileAnswers = {WriteBitmap(QStringLiteral("odd.bmp"), 12, 8, qRgb(0, 0, 255)), QString()};
    Control("miReplace")->trigger();
    EXPECT_EQ(Window->StatusText(), QStringLiteral(" Текстура target теперь 12x8"));
    ASSERT_EQ(Window->Notes.size(), 1u);
    EXPECT_EQ(Window->Notes[0].Title, QStringLiteral("Информация"));
    EXPECT_TRUE(Window->Notes[0].Text.contains(QStringLiteral("not a power of two"))) << Window->Notes[0].Text.toStdString();
}

TEST_F(TfmMainTest, TheFolderDialogsPromptStandsAboveItsRows)
{
    ShowWindow();
    QRect prompt, buttons;
    // The prompt is found by its text, the button row by its type.
    AnswerModal([&](QWidget* modal) {
        for (QLabel* label : modal->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Where?")) prompt = label->geometry();
        buttons = modal->findChild<QDialogButtonBox*>()->geometry();
        static_cast<QDialog*>(modal)->reject();
    });
    // The real dialog, rejected by AnswerModal.
    Window->RealChooseFolder(QStringLiteral("Folder"), QStringLiteral("Where?"), Temp.path());
    ASSERT_FALSE(prompt.isNull());
    // The prompt ends above the top of the button row.
    EXPECT_LT(prompt.bottom(), buttons.top());
}

} // namespace

