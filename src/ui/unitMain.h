#pragma once
// The main window: the dictionary and texture lists, the preview panel with
// its information label, the alpha check box, the status bar and the menus.
// It is a view over a TSession: each command gathers its input here (the
// selection, dialogs, questions), lets the session do the work and shows
// the result.

#include "session/unitSession.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMenuBar;
class QPainter;
class QShortcut;
class QSortFilterProxyModel;
class QStatusBar;
class QStyleOptionViewItem;
class TDocumentList;
class TEditMenu;
class TPanel;
class TPictureView;

// The application's title: the caption of the error box that reports
// errors raised while a command runs. Empty until the main window sets it.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The tags of the menu items, kept as each action's data; MenuCmd runs the
// command a tag names. A pop-up item carries its main-menu twin's tag.
enum class TMenuTag : int {
    None = 0,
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
    Find = 21,
    ExportAll = 22,
    ImportFolder = 23,
    Undo = 24,
    Fit = 25,
    Zoom = 26,
    Checkerboard = 27,
    PixelInfo = 28,
    DictFilter = 29,
    Dither = 30,
    Workbench = 31,
};

class TfmMain : public QMainWindow {
    Q_OBJECT

public:
    // `journalFolder`: where the session keeps its undo journals (empty:
    // the user's cache folder).
    explicit TfmMain(const QString& journalFolder = {});
    ~TfmMain() override;

    // The Open dialog's filter: "*.txd" and "*img", the second without a
    // dot, so that any name ending in "img" is offered.
    static const QString DictFilter;

    // What a three-way question was answered.
    enum class TAnswer { Yes, No, Cancel };

    // The work behind the window: the open document and the options.
    const pelmora::TSession& Session() const { return session_; }
    // Sets every option as the menus and the check box would, and shows them.
    void ApplyOptions(const pelmora::TViewOptions& options);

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
    // Asks whether texture `index` should take the size of the picture at
    // `texturePath`; false without asking when the sizes agree.
    bool AskTakePictureSize(int index, const QString& texturePath);
    void HelpPrompt();
    void ShowAbout();
    // The Options menu's "English" item: shows the menus and dialogs in
    // English when checked, in Russian otherwise, and remembers the choice.
    void ChooseLanguage();

    // The Tools menu.
    void FindTextures();
    void ExportAll();
    void ImportFolder();
    void UndoLastChange();
    // Asks whether to read the open file again, another program having changed it.
    void OfferReload();

    // The selected rows of lbFile, in ascending order, and the row with the focus.
    std::vector<int> SelectedTextures() const;
    int CurrentTexture() const;
    // Makes texture `index` of dictionary item `item` the one selected and shown.
    void SelectTexture(int item, int index);
    // The picture the preview shows.
    const QImage& PreviewPicture() const;

protected:
    // The window's questions and dialogs; tests answer them by overriding.
    virtual void ShowError(const QString& title, const QString& text);
    // An information box with one OK button.
    virtual void ShowInformation(const QString& title, const QString& text);
    // A box with the buttons "&Да" and "&Нет"; Escape answers No.
    virtual bool AskYesNo(QMessageBox::Icon icon, const QString& title, const QString& text);
    // The same with "Отмена" too, which Escape answers.
    virtual TAnswer AskYesNoCancel(QMessageBox::Icon icon, const QString& title, const QString& text);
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
    // The question box behind AskYesNo and AskYesNoCancel.
    TAnswer Ask(QMessageBox::Icon icon, const QString& title, const QString& text, bool withCancel);
    // The Edit menu gathers its input and shows its results as the other
    // commands do, through the window's own dialogs and Show.
    friend class TEditMenu;

    void CreateControls();
    void CreateMenus();
    void CreateZoomKeys();
    void ConnectControls();
    // Shows every menu caption in the language in use.
    void RetranslateMenus();
    // Shows a command's result: its box, and its status text.
    bool Show(const pelmora::TResult& result);
    // The options as the menus and check box hold them.
    pelmora::TViewOptions CheckedOptions() const;
    // Shows the session's options on the preview and the controls.
    void ShowOptions();
    // The workbench: on, a window still of its designed size grows to one
    // where the lists and the preview have room; off, the lists take their
    // designed width again (the window keeps its size).
    void ShowWorkbench(bool on);
    void ListDictItems();
    void ListTextures();
    void SelectFirstTexture();
    int SelectedCount() const;
    int CurrentDictItem() const;
    // Clears the preview and the information text.
    void ClearPreview();
    // Shows the session's last picture, over a checkerboard when that
    // option is on and the colours are shown.
    void ShowPicture(bool alphaOnly);
    // Which dictionary the preview shows: the open file and its item.
    QString ShownDictionary() const;
    // Shows the result of picking an entry or a texture: a fault in the
    // status bar, never a box; false after a fault.
    bool ShowInStatus(const pelmora::TResult& result);
    // Narrows the dictionary list to the entries whose names hold `text`.
    void FilterDictionaries(const QString& text);
    // Enter in the filter box: picks the first entry shown.
    void OpenFirstShownEntry();
    // Plans the import off the interface thread; false when refused or cancelled.
    bool PlanImport(const QString& folder, const pelmora::TImportChoices& choices, pelmora::TImportPlan& plan);
    // Lists the document again after the file was rewritten, keeping the texture shown.
    void ShowRewrittenFile();
    void ShowPixel(QPoint pixel);
    QAction* Item(const char* name) const;

    pelmora::TSession session_;

    QWidget* Client;
    QLabel* lblDict;
    QLineEdit* edDictFilter;
    QListView* lbDict;
    QLabel* lblFile;
    QListView* lbFile;
    TPanel* pnView;
    TPictureView* imView;
    QLabel* lblInfo;
    QStatusBar* sbStatus;
    QLabel* lblPixel;
    QCheckBox* cbAlpha;
    QMenuBar* mmMenu;
    QMenu* pmFile;

    TDocumentList* dictItems_;
    QSortFilterProxyModel* dictFilter_;
    TDocumentList* textures_;
    std::vector<QShortcut*> zoomKeys_;
    // Set while the window itself lists or selects items.
    bool quietLists_ = false;
    // The status bar says what went wrong with the texture or entry picked.
    bool previewStatus_ = false;
    // ShownDictionary() when the picture shown was drawn.
    QString pictureOf_;
    bool workbench_ = false;
    // The last pattern Find searched for, searched again when Find reopens.
    QString findPattern_;

    // After session_, so that it goes first: its edits watch the session's file.
    std::unique_ptr<TEditMenu> editMenu_;
};
