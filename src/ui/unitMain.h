#pragma once
// The main window: the dictionary and texture lists, the preview panel with
// its information label, the alpha check box, the status bar and the menus.
// Every command gathers its input here and hands the work to the core.

#include "containers/unitDocument.h"
#include "imaging/unitPreview.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPainter;
class QStatusBar;
class QStyleOptionViewItem;
class TPanel;

// The open document, owned by this unit and replaced wholesale on every open.
extern pelmora::TDocument Document;

// The application's title: the caption of the error box that reports
// errors raised while a command runs. Empty until the main window sets it.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The tags of the menu items, kept as each action's data; MenuCmd runs the
// command a tag names. A pop-up item carries its main-menu twin's tag.
enum class TMenuTag : int {
    Open = 1,
    Exit = 5,
    Texture = 6,
    Alpha = 7,
    Normal = 8,
    Flipped = 9,
    Replace = 10,
    Stretch = 11,
    ExInfo = 12,
    Mipmaps = 13,
    AllFormats = 14,
    Help = 15,
    About = 16,
    English = 20,
};

class TfmMain : public QMainWindow {
    Q_OBJECT

public:
    TfmMain();

    // The Open dialog's filter: "*.txd" and "*img", the second without a
    // dot, so that any name ending in "img" is offered.
    static const QString DictFilter;

    // Sizes the window, sets the captions and the greeting, and opens the
    // file named by arguments[1] (arguments[0] is the program) if it exists.
    void FormCreate(const QStringList& arguments);
    // Keeps the controls' layout for the current client area.
    void FormResize();
    // The client area: the central widget plus the status bar below it.
    QSize ClientSize() const;
    void SetClientSize(const QSize& size);

    void Status(const QString& text);
    QString StatusText() const;
    void Error(const QString& text);

    // Paint an item of lbDict / lbFile with the texts unitListDraw builds.
    void lbDictDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const;
    void lbFileDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const;

    // Forgets the open document and empties both lists.
    void ResetDict();
    // Opens a dictionary or an archive and shows its first texture.
    void LoadDict(const QString& path);
    void lbDictClick();
    void lbFileClick();
    void cbAlphaClick();
    // Shows texture `index` in imView, in colour or its alpha as grey.
    void DrawTex(int index, bool alphaOnly);

    void MenuCmd(QAction* sender);
    void OpenDict();
    void lbFileContextPopup();
    void ExportSelected(bool toTga, bool alphaOnly, bool rotated);
    bool BrowseForFolder(QString& folder, const QString& initialFolder, const QString& title);
    void ReplaceTex();
    void DoReplaceTex(int index, const QString& texturePath, const QString& alphaPath);
    void HelpPrompt();
    void ShowAbout();
    // The Options menu's "English" item: shows the menus and dialogs in
    // English when checked, in Russian otherwise, and remembers the choice.
    void ChooseLanguage();
    // The Options menu's "Все форматы" item: when checked, DXT2, DXT4,
    // DXT5, 16-bit and luminance textures are shown, exported and replaced
    // too; unchecked, only DXT1, DXT3, palettised and 32-bit ones. Shows the
    // current texture again.
    void ChooseFormats();

    // The selected rows of lbFile, in ascending order.
    std::vector<int> SelectedTextures() const;

    QWidget* Client;
    QLabel* lblDict;
    QListWidget* lbDict;
    QLabel* lblFile;
    QListWidget* lbFile;
    TPanel* pnView;
    QLabel* imView;
    QLabel* lblInfo;
    QStatusBar* sbStatus;
    QCheckBox* cbAlpha;

    QMenuBar* mmMenu;
    QMenu* miFile;
    QAction* miOpen;
    QAction* miSep1;
    QAction* miExit;
    QMenu* miCommand;
    QMenu* miExport;
    QAction* miTexture;
    QAction* miAlpha;
    QMenu* miTextureAlpha;
    QAction* miNormal;
    QAction* miFlipped;
    QAction* miReplace;
    QMenu* miOptions;
    QAction* miStretch;
    QAction* miExInfo;
    // Replacement also rebuilds the smaller mip levels; off by default.
    QAction* miMipmaps;
    QAction* miAllFormats;
    QAction* miEnglish;
    QMenu* miHelp_;
    QAction* miHelp;
    QAction* miSep2;
    QAction* miAbout;

    QMenu* pmFile;
    QMenu* piExport;
    QAction* piTexture;
    QAction* piAlpha;
    QMenu* piTextureAlpha;
    QAction* piNormal;
    QAction* piFlipped;
    QAction* piReplace;

protected:
    // The window's questions and dialogs; tests answer them by overriding.
    virtual void ShowError(const QString& title, const QString& text);
    // A box with the buttons "&Да" and "&Нет"; Escape answers No.
    virtual bool AskYesNo(QMessageBox::Icon icon, const QString& title, const QString& text);
    // An open-file dialog starting at `start`: a file to select, or a
    // folder to show (empty: the dialog's default); empty when cancelled.
    virtual QString ChooseOpenFile(const QString& title, const QString& filter, const QString& start);
    // A folder chooser; empty when cancelled.
    virtual QString ChooseFolder(const QString& title, const QString& prompt, const QString& initialFolder);

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void ConnectControls();
    // Shows every menu caption in the language in use.
    void RetranslateMenus();
    // The file the window has open, empty when none.
    QString OpenFile() const;
    // Runs one command; errors it raises end it and are shown in a box.
    void RunCommand(const std::function<void()>& command);
    void ListDictItems();
    void ListTextures();
    void SelectFirstTexture();
    int SelectedCount() const;

    // The shown texture's buffers, kept for the next one.
    pelmora::TPreview Preview;
};

extern TfmMain* fmMain;
