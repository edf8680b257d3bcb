/*
 * The main window: it builds fixed-position controls and a table-driven menu, sizes them by hand
 * on every resize, and turns the user's actions into calls on the session, reporting each result
 * in the status bar or a message box. The constructor creates controls, menus, edit menu and zoom
 * keys, then wires them up; FormCreate sizes the window, restores saved geometry and options, and
 * may open the file named on the command line. Selection changes in the lists run lbDictClick or
 * lbFileClick, except while quietLists_ is set by a scoped rollback around changes the window
 * makes itself. View options live in the session: menu check marks are read back by CheckedOptions
 * and pushed out again by ApplyOptions. Every menu action carries its row's tag as data, and
 * MenuCmd maps the tag back to a row.
 */
#include "ui/unitMain.h"

#include "ui/unitAbout.h"
#include "ui/unitBackground.h"
#include "ui/unitControls.h"
#include "ui/unitEditMenu.h"
#include "ui/unitLanguage.h"
#include "ui/unitListDraw.h"
#include "ui/unitListModel.h"
#include "ui/unitPictureView.h"
#include "ui/unitPreferences.h"
#include "ui/unitSettings.h"
#include "ui/unitToolDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QUrl>

#include <map>

const QString TfmMain::DictFilter = QStringLiteral("Corvale Textures (*.txd/*.img) (*.txd *img)");

namespace {

// Set once by FormCreate from the window caption; Show uses it as the title of fault boxes.
QString TheApplicationTitle;

// The status bar's fixed height; FormResize reads the bar's height to keep the panel and the alpha
// box above it.
constexpr int kStatusHeight = 19;
// Gap FormResize keeps between the client edges and the lists, panel and alpha box.
constexpr int kMargin = 8;
// The lists' designed width, and the gap between them and the panel.
constexpr int kListWidth = 177;
constexpr int kListGap = 7;
// The client area the workbench opens at when the window is smaller.
constexpr QSize kWorkbenchSize(960, 600);

// Russian texts are translated with TfmMain::tr when shown.
const char* const kErrorTitle = QT_TRANSLATE_NOOP("TfmMain", "Ошибка");
const char* const kConfirmTitle = QT_TRANSLATE_NOOP("TfmMain", "Подтвердить");
const char* const kInformationTitle = QT_TRANSLATE_NOOP("TfmMain", "Информация");

// The replacement dialogs offer the bitmaps first, then every picture kind
// replacement reads.
const QString kPictureFilter = QStringLiteral(";;Pictures (*.bmp *.png *.tga *.jpg *.jpeg)");

// The property that keeps a menu item's untranslated caption, so that the
// caption can be translated again when the language changes.
const char* const kSourceCaption = "sourceCaption";

// adjustSize fixes the label's width at once, so that CreateControls can place the filter box from
// lblDict's right edge before the window is shown.
QLabel* MakeBoldLabel(const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    return label;
}

// Sets the object name that Item and findChild look actions up by, and hands the widget back so
// creating and naming fit in one expression.
template <typename TWidget>
TWidget* Named(TWidget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Shows `source`, a caption in the window's own Russian, in the language in use.
void SetCaption(QAction* item, const QByteArray& source)
{
    item->setProperty(kSourceCaption, source);
    item->setText(TfmMain::tr(source.constData()));
}

// Empty for actions SetCaption never touched, such as the separators; RetranslateMenus leaves
// those as they are.
QByteArray SourceCaption(const QAction* item) { return item->property(kSourceCaption).toByteArray(); }

// Uniform item sizes let the view take one size hint for every row, which matches the delegate's
// fixed item height; items are only picked, never edited.
QListView* MakeList(QWidget* parent, const char* name, QAbstractItemView::SelectionMode mode)
{
    auto* list = Named(new QListView(parent), name);
    list->setSelectionMode(mode);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

} // namespace

QString ApplicationTitle() { return TheApplicationTitle; }
void SetApplicationTitle(const QString& title) { TheApplicationTitle = title; }

// ---------------------------------------------------------------- the menus

// One row of the menus: a submenu, a command item or a separator. A
// command runs its handler; an option's check item sets its option.
struct TMenuRow {
    // Menu rows make a submenu registered under Name, Command rows an action in their parent menu,
    // and Separator rows a separator line.
    enum TKind { Menu, Command, Separator };
    TKind Kind = Command;
    const char* Name = nullptr;
    const char* Parent = nullptr;  // the menu it hangs from; none: the menu bar
    const char* Caption = "";      // Russian, translated when shown
    // Stored as the action's data; MenuCmd turns it back into a row through RowOf, which is how
    // the pop-up items, having no handler, run their main-menu twin's.
    TMenuTag Tag = TMenuTag::None;
    // Set for plain commands; left null for options, for submenus and for the pop-up's items.
    void (*Handler)(TfmMain&) = nullptr;
    // The view option the check mark stands for; MenuCmd treats any row with one as an option and
    // never calls a handler for it.
    bool pelmora::TViewOptions::*Option = nullptr;
    // Checkable without an Option, as for miEnglish, means the handler reads the mark itself.
    bool Checkable = false;
    // Portable key text such as "Ctrl+F"; null means no shortcut.
    const char* Shortcut = nullptr;
};

namespace {

using R = TMenuRow;
using O = pelmora::TViewOptions;

// Marks the text for the translation tools and yields it unchanged; SetCaption translates it when
// it is shown.
#define CAPTION(text) QT_TRANSLATE_NOOP("TfmMain", text)

// Every menu of the window, in the order its items show. The pop-up's
// items carry their main-menu twins' tags and handlers.
const TMenuRow kMenuRows[] = {
    {.Kind = R::Menu, .Name = "miFile", .Caption = CAPTION("Файл")},
    {.Name = "miOpen", .Parent = "miFile", .Caption = CAPTION("Открыть"), .Tag = TMenuTag::Open,
     .Handler = [](TfmMain& w) { w.OpenDict(); }},
    {.Kind = R::Separator, .Name = "miSep1", .Parent = "miFile"},
    {.Name = "miExit", .Parent = "miFile", .Caption = CAPTION("Выход"), .Tag = TMenuTag::Exit,
     .Handler = [](TfmMain& w) { w.close(); }},

    {.Kind = R::Menu, .Name = "miCommand", .Caption = CAPTION("Команда")},
    {.Kind = R::Menu, .Name = "miExport", .Parent = "miCommand", .Caption = CAPTION("Экспорт")},
    {.Name = "miTexture", .Parent = "miExport", .Caption = CAPTION("Текстура (*.bmp)"), .Tag = TMenuTag::Texture,
     .Handler = [](TfmMain& w) { w.ExportSelected(false, false, false); }},
    {.Name = "miAlpha", .Parent = "miExport", .Caption = CAPTION("Альфа-Цвет (*.bmp)"), .Tag = TMenuTag::Alpha,
     .Handler = [](TfmMain& w) { w.ExportSelected(false, true, false); }},
    {.Kind = R::Menu, .Name = "miTextureAlpha", .Parent = "miExport", .Caption = CAPTION("Текстура + Альфа-Цвет")},
    {.Name = "miNormal", .Parent = "miTextureAlpha", .Caption = CAPTION("Стандарт (*.tga)"), .Tag = TMenuTag::Normal,
     .Handler = [](TfmMain& w) { w.ExportSelected(true, false, false); }},
    {.Name = "miFlipped", .Parent = "miTextureAlpha", .Caption = CAPTION("Повернутый (*.tga)"),
     .Tag = TMenuTag::Flipped, .Handler = [](TfmMain& w) { w.ExportSelected(true, false, true); }},
    {.Name = "miReplace", .Parent = "miCommand", .Caption = CAPTION("Заменить"), .Tag = TMenuTag::Replace,
     .Handler = [](TfmMain& w) { w.ReplaceTex(); }},

    {.Kind = R::Menu, .Name = "miOptions", .Caption = CAPTION("Опции")},
    {.Name = "miStretch", .Parent = "miOptions", .Caption = CAPTION("Растянуть"), .Tag = TMenuTag::Stretch,
     .Option = &O::Stretch, .Checkable = true},
    {.Name = "miExInfo", .Parent = "miOptions", .Caption = CAPTION("Информация"), .Tag = TMenuTag::ExInfo,
     .Option = &O::Information, .Checkable = true},
    {.Name = "miMipmaps", .Parent = "miOptions", .Caption = CAPTION("Пересчитывать мип-уровни"),
     .Tag = TMenuTag::Mipmaps, .Option = &O::RebuildMips, .Checkable = true},
    {.Name = "miAllFormats", .Parent = "miOptions", .Caption = CAPTION("Все форматы"), .Tag = TMenuTag::AllFormats,
     .Option = &O::AllFormats, .Checkable = true},
    {.Kind = R::Separator, .Name = "miSep3", .Parent = "miOptions"},
    {.Name = "miFit", .Parent = "miOptions", .Caption = CAPTION("Вписать с сохранением пропорций"),
     .Tag = TMenuTag::Fit, .Option = &O::Fit, .Checkable = true},
    {.Name = "miZoom", .Parent = "miOptions", .Caption = CAPTION("Масштаб колесом и прокрутка"),
     .Tag = TMenuTag::Zoom, .Option = &O::Zoom, .Checkable = true},
    {.Name = "miCheckerboard", .Parent = "miOptions", .Caption = CAPTION("Шахматный фон под прозрачным"),
     .Tag = TMenuTag::Checkerboard, .Option = &O::Checkerboard, .Checkable = true},
    {.Name = "miPixelInfo", .Parent = "miOptions", .Caption = CAPTION("Пиксель под курсором"),
     .Tag = TMenuTag::PixelInfo, .Option = &O::PixelInfo, .Checkable = true},
    {.Name = "miDictFilter", .Parent = "miOptions", .Caption = CAPTION("Фильтр списка словарей"),
     .Tag = TMenuTag::DictFilter, .Option = &O::DictFilter, .Checkable = true},
    {.Name = "miDither", .Parent = "miOptions", .Caption = CAPTION("Дизеринг палитры"), .Tag = TMenuTag::Dither,
     .Option = &O::Dither, .Checkable = true},
    {.Name = "miWorkbench", .Parent = "miOptions", .Caption = CAPTION("Просторное окно: списки растут с окном"),
     .Tag = TMenuTag::Workbench, .Option = &O::Workbench, .Checkable = true},
    {.Kind = R::Separator, .Name = "miSep4", .Parent = "miOptions"},
    // Named in English in either language, for those who read no Russian.
    {.Name = "miEnglish", .Parent = "miOptions", .Caption = "English", .Tag = TMenuTag::English,
     .Handler = [](TfmMain& w) { w.ChooseLanguage(); }, .Checkable = true},

    {.Kind = R::Menu, .Name = "miTools", .Caption = CAPTION("Инструменты")},
    {.Name = "miFind", .Parent = "miTools", .Caption = CAPTION("Найти…"), .Tag = TMenuTag::Find,
     .Handler = [](TfmMain& w) { w.FindTextures(); }, .Shortcut = "Ctrl+F"},
    {.Name = "miExportAll", .Parent = "miTools", .Caption = CAPTION("Экспортировать всё в PNG…"),
     .Tag = TMenuTag::ExportAll, .Handler = [](TfmMain& w) { w.ExportAll(); }},
    {.Name = "miImportFolder", .Parent = "miTools", .Caption = CAPTION("Импортировать папку…"),
     .Tag = TMenuTag::ImportFolder, .Handler = [](TfmMain& w) { w.ImportFolder(); }},
    {.Kind = R::Separator, .Name = "miSep5", .Parent = "miTools"},
    {.Name = "miUndo", .Parent = "miTools", .Caption = CAPTION("Отменить последнее изменение"),
     .Tag = TMenuTag::Undo, .Handler = [](TfmMain& w) { w.UndoLastChange(); }, .Shortcut = "Ctrl+Z"},

    {.Kind = R::Menu, .Name = "miHelp_", .Caption = CAPTION("Помощь")},
    {.Name = "miHelp", .Parent = "miHelp_", .Caption = CAPTION("Помощь"), .Tag = TMenuTag::Help,
     .Handler = [](TfmMain& w) { w.HelpPrompt(); }},
    {.Kind = R::Separator, .Name = "miSep2", .Parent = "miHelp_"},
    {.Name = "miAbout", .Parent = "miHelp_", .Caption = CAPTION("О Программе"), .Tag = TMenuTag::About,
     .Handler = [](TfmMain& w) { w.ShowAbout(); }},

    {.Kind = R::Menu, .Name = "piExport", .Parent = "pmFile", .Caption = CAPTION("Экспорт")},
    {.Name = "piTexture", .Parent = "piExport", .Caption = CAPTION("Текстура (*.bmp)"), .Tag = TMenuTag::Texture},
    {.Name = "piAlpha", .Parent = "piExport", .Caption = CAPTION("Альфа-Цвет (*.bmp)"), .Tag = TMenuTag::Alpha},
    {.Kind = R::Menu, .Name = "piTextureAlpha", .Parent = "piExport", .Caption = CAPTION("Текстура + Альфа-Цвет")},
    {.Name = "piNormal", .Parent = "piTextureAlpha", .Caption = CAPTION("Стандарт (*.tga)"), .Tag = TMenuTag::Normal},
    {.Name = "piFlipped", .Parent = "piTextureAlpha", .Caption = CAPTION("Повернутый (*.tga)"),
     .Tag = TMenuTag::Flipped},
    {.Name = "piReplace", .Parent = "pmFile", .Caption = CAPTION("Заменить"), .Tag = TMenuTag::Replace},
};

#undef CAPTION

// The row of the main menu that runs `tag`; the pop-up's twins share it.
const TMenuRow* RowOf(TMenuTag tag)
{
    // The pop-up rows share their twins' tags but carry neither handler nor option, and submenu
    // and separator rows have neither either, so only a main-menu row that can act is ever
    // returned.
    for (const TMenuRow& row : kMenuRows)
        if (row.Tag == tag && (row.Handler || row.Option)) return &row;
    // MenuCmd then does nothing for the action.
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- TfmMain

TfmMain::TfmMain(const QString& journalFolder) : session_(journalFolder)
{
    // The 11-pixel font is set before any control is created, so the children inherit it and the
    // label sizes and TextureListFont are measured with it.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    setMinimumSize(360, 250);
    setAcceptDrops(true);
    // ConnectControls runs last because it connects the lists' selection models, the menu bar and
    // the pop-up, all created in the steps before it.
    CreateControls();
    CreateMenus();
    editMenu_ = std::make_unique<TEditMenu>(*this);
    CreateZoomKeys();
    ConnectControls();
}

TfmMain::~TfmMain() = default;

void TfmMain::CreateControls()
{
    // Client has no layout: each control sits at fixed coordinates, and FormResize moves them when
    // Client reports a resize through the event filter.
    Client = Named(new QWidget(this), "Client");
    setCentralWidget(Client);

    lblDict = Named(MakeBoldLabel(QStringLiteral("Dictionary:"), Client), "lblDict");
    lblDict->move(8, 8);
    // The filter box shares the label's line, so that the lists keep their places.
    edDictFilter = Named(new QLineEdit(Client), "edDictFilter");
    // For a label ending at x 70, filterLeft is 76 and the width is 8 + 177 - 76 = 109, so the box
    // ends at x 185, where the dictionary list ends.
    const int filterLeft = lblDict->x() + lblDict->width() + 6;
    edDictFilter->setGeometry(filterLeft, 3, 8 + 177 - filterLeft, 19);
    edDictFilter->setClearButtonEnabled(true);
    // Stays hidden until the DictFilter option is on; ShowOptions shows or hides it.
    edDictFilter->hide();
    dictItems_ = new TDocumentList(session_, TDocumentList::TKind::Dictionaries, this);
    // The proxy sits between the dictionary model and lbDict, so the view's rows are proxy rows;
    // CurrentDictItem and FilterDictionaries map between proxy rows and document rows.
    dictFilter_ = new QSortFilterProxyModel(this);
    dictFilter_->setSourceModel(dictItems_);
    // Filtering matches the display text, which is the item's text from TDocumentList::data,
    // regardless of case.
    dictFilter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    lbDict = MakeList(Client, "lbDict", QAbstractItemView::SingleSelection);
    lbDict->setGeometry(8, 24, 177, 98);
    lbDict->setModel(dictFilter_);
    // The bound callback carries this window, and the delegate's parent is the list, so the list
    // destroys its delegate.
    lbDict->setItemDelegate(new TItemDrawer(std::bind_front(&TfmMain::lbDictDrawItem, this), lbDict));

    lblFile = Named(MakeBoldLabel(QStringLiteral("Texture:"), Client), "lblFile");
    lblFile->move(8, 128);
    textures_ = new TDocumentList(session_, TDocumentList::TKind::Textures, this);
    // Extended selection lets several textures be picked for export; lbFileClick shows a caption
    // instead of a picture when more than one is selected.
    lbFile = MakeList(Client, "lbFile", QAbstractItemView::ExtendedSelection);
    lbFile->setGeometry(8, 144, 177, 98);
    lbFile->setModel(textures_);
    // A right click then emits customContextMenuRequested, which ConnectControls answers by
    // popping up pmFile.
    lbFile->setContextMenuPolicy(Qt::CustomContextMenu);
    // Derived from the window's 11-pixel font so that the size text of each texture fits its room.
    lbFile->setFont(TextureListFont(font()));
    lbFile->setItemDelegate(new TItemDrawer(std::bind_front(&TfmMain::lbFileDrawItem, this), lbFile));

    // x 192 is kMargin + kListWidth + kListGap (8 + 177 + 7), the same place FormResize computes
    // when the lists keep their designed width.
    pnView = Named(new TPanel(Client), "pnView");
    pnView->setGeometry(192, 24, 353, 225);
    imView = Named(new TPictureView(pnView), "imView");
    // The picture fills the panel's contents rectangle, inside its frame; FormResize sets this
    // again after each resize.
    imView->setGeometry(pnView->contentsRect());
    // Created after imView, so it lies above the picture; a label paints no
    // background of its own, so the picture shows around its text.
    lblInfo = Named(new QLabel(QStringLiteral("Info"), pnView), "lblInfo");
    lblInfo->move(8, 8);
    lblInfo->hide();
    // The information text is read, not clicked: the picture under it still
    // takes the mouse.
    lblInfo->setAttribute(Qt::WA_TransparentForMouseEvents);

    cbAlpha = Named(new QCheckBox(QStringLiteral("Draw Alpha Channel"), Client), "cbAlpha");
    QFont bold = cbAlpha->font();
    bold.setBold(true);
    cbAlpha->setFont(bold);
    // Width 161 is the list width less twice kMargin, the same rule FormResize applies, and x 16
    // indents the box by one margin from the list.
    cbAlpha->setGeometry(16, 248, 161, 17);

    sbStatus = Named(new QStatusBar(this), "sbStatus");
    // A fixed height keeps ClientSize and FormResize working from the same status height whatever
    // the bar's contents.
    sbStatus->setFixedHeight(kStatusHeight);
    setStatusBar(sbStatus);
    // A permanent widget stays at the right of the bar and is not covered by showMessage, so the
    // pixel readout and the status text coexist.
    lblPixel = Named(new QLabel(sbStatus), "lblPixel");
    sbStatus->addPermanentWidget(lblPixel);
    // Shown only while the PixelInfo option is on, by ShowOptions.
    lblPixel->hide();
}

void TfmMain::CreateMenus()
{
    mmMenu = Named(new QMenuBar(this), "mmMenu");
    setMenuBar(mmMenu);
    // Not hidden, so that the layout of the still hidden window counts it.
    mmMenu->show();
    // The context pop-up belongs to the window, not the bar; the table's pop-up rows reach it
    // through the "pmFile" key below.
    pmFile = Named(new QMenu(this), "pmFile");

    // Seeded with the pop-up, so rows whose Parent is "pmFile" find it; each Menu row registers
    // itself, so a row has to come after the menu it hangs from or map::at throws.
    std::map<std::string, QMenu*> menus{{"pmFile", pmFile}};
    for (const TMenuRow& row : kMenuRows) {
        QMenu* parent = row.Parent ? menus.at(row.Parent) : nullptr;
        switch (row.Kind) {
        case TMenuRow::Menu: {
            // A submenu is parented to the menu it hangs from, or to the bar for a top-level menu.
            auto* menu = Named(new QMenu(parent ? static_cast<QWidget*>(parent) : mmMenu), row.Name);
            SetCaption(menu->menuAction(), row.Caption);
            parent ? parent->addMenu(menu) : mmMenu->addMenu(menu);
            menus[row.Name] = menu;
            break;
        }
        // Separators and commands are added to their parent menu, so every such row in the table
        // names one; only Menu rows hang from the bar.
        case TMenuRow::Separator: Named(parent->addSeparator(), row.Name); break;
        case TMenuRow::Command: {
            QAction* action = Named(parent->addAction(QString()), row.Name);
            SetCaption(action, row.Caption);
            // The tag as an int is how MenuCmd later finds this row again.
            action->setData(int(row.Tag));
            action->setCheckable(row.Checkable);
            // The text is read as a portable key sequence, so "Ctrl+F" maps to the platform's own
            // modifier.
            if (row.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
            break;
        }
        }
    }
    // The mark reflects the language already in use at start-up, which ChooseLanguage later reads
    // back.
    Item("miEnglish")->setChecked(TLanguage::Current() == TLanguage::English);
}

void TfmMain::CreateZoomKeys()
{
    // Ctrl+= stands beside the platform ZoomIn key as a second way to zoom in; Ctrl+0 restores the
    // view's zoom.
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence::ZoomIn, [this] { imView->ZoomBy(1); }},
        {QKeySequence(QStringLiteral("Ctrl+=")), [this] { imView->ZoomBy(1); }},
        {QKeySequence::ZoomOut, [this] { imView->ZoomBy(-1); }},
        {QKeySequence(QStringLiteral("Ctrl+0")), [this] { imView->ZoomReset(); }},
    };
    for (const auto& [sequence, zoom] : keys) {
        auto* key = new QShortcut(sequence, this);
        // Every key starts disabled; ShowOptions enables them only while the Zoom option is on, so
        // they never act on a view that is not zoomable.
        key->setEnabled(false);
        connect(key, &QShortcut::activated, this, zoom);
        // Kept so that ShowOptions can switch all of them on and off together.
        zoomKeys_.push_back(key);
    }
}

void TfmMain::ConnectControls()
{
    // Client's resize events reach eventFilter, which runs FormResize; Client is the widget whose
    // size the layout changes.
    Client->installEventFilter(this);
    // The selection models' own signals stay on, as the lists repaint through
    // them; selections the window makes itself are not clicks.
    connect(lbDict->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!quietLists_) lbDictClick();
    });
    connect(lbFile->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!quietLists_) lbFileClick();
    });
    // lbFileContextPopup first sets whether Replace is enabled; the click position is in the
    // viewport's coordinates, so it is mapped from the viewport to the screen.
    connect(lbFile, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        lbFileContextPopup();
        pmFile->popup(lbFile->viewport()->mapToGlobal(pos));
    });
    connect(cbAlpha, &QCheckBox::toggled, this, &TfmMain::cbAlphaClick);
    connect(edDictFilter, &QLineEdit::textChanged, this, &TfmMain::FilterDictionaries);
    // Enter in the filter box opens the first entry still shown.
    connect(edDictFilter, &QLineEdit::returnPressed, this, &TfmMain::OpenFirstShownEntry);
    edDictFilter->installEventFilter(this);
    // A Document change re-shows the lists with the rewritten file while keeping selections; any
    // other change is taken as the file changing on disk, and the user is asked about reading it
    // again.
    session_.SetChangeNotice([this](pelmora::TChange change) {
        if (change == pelmora::TChange::Document)
            ShowRewrittenFile();
        else
            OfferReload();
    });
    connect(imView, &TPictureView::PixelHovered, this, &TfmMain::ShowPixel);
    // Each item reaches MenuCmd through the one menu it hangs from: the bar
    // passes on what its menus and their submenus trigger.
    connect(mmMenu, &QMenuBar::triggered, this, &TfmMain::MenuCmd);
    // The pop-up is not part of the bar, so its triggers are connected on their own; its items
    // carry the tags of the main items.
    connect(pmFile, &QMenu::triggered, this, &TfmMain::MenuCmd);
}

// Returns null for a name no action has; every name passed here comes from kMenuRows.
QAction* TfmMain::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

// ---------------------------------------------------------------- form

void TfmMain::FormCreate(const QStringList& arguments)
{
    // The designed client size, set before RestoreGeometry, which may replace it with the saved
    // size.
    SetClientSize(QSize(500, 250));
    CentreOnScreen(*this);
    setWindowTitle(TSettings::ProductCaption());
    lblInfo->clear();
    // Kept so that fault boxes carry the window's caption as their title.
    SetApplicationTitle(windowTitle());
    // LoadDict leaves this greeting in place when the first file is opened.
    Status(TSettings::Version + QStringLiteral(" loaded."));
    TPreferences::RestoreGeometry(*this);
    // ApplyOptions sets the menu marks, the alpha box and the session's options from what was
    // saved, and lays the window out for them.
    ApplyOptions(TPreferences::LoadOptions(session_.Options()));
    // arguments.at(1) is the first argument after the program; only an existing regular file is
    // opened, and a folder is ignored.
    if (arguments.size() > 1 && QFileInfo(arguments.at(1)).isFile())
        LoadDict(arguments.at(1));
}

// Client size here means the area below the menu bar, status bar included: a Client of 500x231
// with a 19-pixel bar gives 500x250.
QSize TfmMain::ClientSize() const { return {Client->width(), Client->height() + sbStatus->height()}; }

void TfmMain::SetClientSize(const QSize& size)
{
    // A hidden window lays out its menu bar, central widget and status bar
    // only when shown; lay them out now so that the sizes can be measured.
    layout()->invalidate();
    layout()->activate();
    // The window changes by the difference: a 520x290 window whose client is 500x250, asked for
    // 960x600, becomes 980x640.
    resize(this->size() + size - ClientSize());
    // Laid out again so that Client has its new size before FormResize reads it.
    layout()->invalidate();
    layout()->activate();
    FormResize();
}

void TfmMain::FormResize()
{
    const QSize client = ClientSize();
    const int status = sbStatus->height();
    // As designed, the lists keep their width; the workbench gives them
    // three tenths of the window.
    const int lists = session_.Options().Workbench ? std::max(kListWidth, (client.width() - 3 * kMargin) * 3 / 10)
                                                   : kListWidth;
    lbDict->resize(lists, lbDict->height());
    lbFile->resize(lists, lbFile->height());
    edDictFilter->resize(kMargin + lists - edDictFilter->x(), edDictFilter->height());
    cbAlpha->resize(lists - 2 * kMargin, cbAlpha->height());
    // For lists 292 wide the panel starts at 8 + 292 + 7 = 307 and, in a 1000-wide client, is 1000
    // - 307 - 8 = 685 wide.
    pnView->move(kMargin + lists + kListGap, pnView->y());
    pnView->resize(client.width() - pnView->x() - kMargin, client.height() - pnView->y() - status - kMargin);
    imView->setGeometry(pnView->contentsRect());
    // The dictionary list takes about a third of the height and the texture list is placed under
    // it, so this height has to be set before lbFile moves.
    lbDict->resize(lbDict->width(), client.height() / 3 - 16);
    lbFile->move(lbFile->x(), lbDict->height() + 46);
    lblFile->move(lblFile->x(), lbFile->y() - 16);
    // For a 250-high client: lbDict is 250 / 3 - 16 = 67 high, lbFile starts at 67 + 46 = 113,
    // lblFile at 97, lbFile is 250 - 113 - 19 - 17 - 16 = 85 high and cbAlpha sits at 250 - 19 -
    // 17 - 8 = 206.
    lbFile->resize(lbFile->width(), client.height() - lbFile->y() - status - cbAlpha->height() - 16);
    cbAlpha->move(cbAlpha->x(), client.height() - status - cbAlpha->height() - kMargin);
}

// One leading space pads the text from the bar's edge; StatusText returns the message with that
// space.
void TfmMain::Status(const QString& text) { sbStatus->showMessage(QStringLiteral(" ") + text); }

QString TfmMain::StatusText() const { return sbStatus->currentMessage(); }

void TfmMain::Error(const QString& text) { ShowError(tr(kErrorTitle), text); }

// The status text is shown first for every outcome; a refusal then gets an error box with the
// translated error title, a fault one titled with the application title, and a finished result
// with a message an information box.
bool TfmMain::Show(const pelmora::TResult& result)
{
    using TOutcome = pelmora::TResult::TOutcome;
    if (!result.Status.isEmpty())
        Status(result.Status);
    if (result.Outcome == TOutcome::Refused)
        Error(result.Message);
    else if (result.Outcome == TOutcome::Fault)
        ShowError(ApplicationTitle(), result.Message);
    else if (result.Done() && !result.Message.isEmpty())
        ShowInformation(tr(kInformationTitle), result.Message);
    // Only a failed result returns false, so callers go on after a refusal-free, message-only
    // result too.
    return !result.Failed();
}

bool TfmMain::event(QEvent* event)
{
    // Hovering a menu item would replace the status text with the item's
    // (empty) status tip; the status bar shows only what Status sets.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void TfmMain::changeEvent(QEvent* event)
{
    // Sent when the installed translator changes; ChooseLanguage also calls RetranslateMenus
    // itself.
    if (event->type() == QEvent::LanguageChange)
        RetranslateMenus();
    QMainWindow::changeEvent(event);
}

void TfmMain::RetranslateMenus()
{
    // Visits every action below the window, including each submenu's menuAction, which SetCaption
    // tagged as well.
    for (QAction* item : findChildren<QAction*>()) {
        const QByteArray source = SourceCaption(item);
        if (!source.isEmpty())
            item->setText(tr(source.constData()));
    }
    Item("miEnglish")->setChecked(TLanguage::Current() == TLanguage::English);
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // The session's options are saved, which ApplyOptions keeps in step with the menu marks and
    // the alpha box.
    TPreferences::SaveGeometry(*this);
    TPreferences::SaveOptions(session_.Options());
    QMainWindow::closeEvent(event);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Not consumed: the resize still reaches Client after the controls are placed.
    if (watched == Client && event->type() == QEvent::Resize)
        FormResize();
    // The filter box would take Ctrl+Z as its own undo, clearing what was
    // typed; left unclaimed, the key reaches Undo Last Change.
    if (watched == edDictFilter && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, and only a local file is accepted; anything else is refused as a
    // drop target.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TfmMain::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    // A dropped folder is accepted as a drop but nothing is opened.
    if (QFileInfo(path).isFile())
        LoadDict(path);
}

// ---------------------------------------------------------------- dialogs

void TfmMain::ShowError(const QString& title, const QString& text)
{
    // A single accept button replaces the standard buttons; Escape or closing the box ends it the
    // same way.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void TfmMain::ShowInformation(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool TfmMain::AskYesNo(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // Without a Cancel button, Escape answers No.
    return Ask(icon, title, text, /*withCancel=*/false) == TAnswer::Yes;
}

TfmMain::TAnswer TfmMain::AskYesNoCancel(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    return Ask(icon, title, text, /*withCancel=*/true);
}

TfmMain::TAnswer TfmMain::Ask(QMessageBox::Icon icon, const QString& title, const QString& text, bool withCancel)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(tr("&Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("&Нет"), QMessageBox::NoRole);
    QPushButton* cancel = withCancel ? box.addButton(tr("Отмена"), QMessageBox::RejectRole) : nullptr;
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel ? cancel : no);
    box.exec();
    // Escape clicks the escape button, so the answer is Cancel when that button exists and No
    // otherwise; any other close that clicks no button also counts as Cancel.
    return box.clickedButton() == yes ? TAnswer::Yes : box.clickedButton() == no ? TAnswer::No : TAnswer::Cancel;
}

QString TfmMain::ChooseOpenFile(const QString& title, const QString& filter, const QString& start)
{
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A folder opens the dialog there; a file path preselects that file in its folder; an empty
    // start leaves the dialog's own choice.
    if (QFileInfo(start).isDir())
        dialog.setDirectory(start);
    else if (!start.isEmpty())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string when nothing was chosen, which callers treat as cancelled.
    return dialog.selectedFiles().value(0);
}

QString TfmMain::ChooseFolder(const QString& title, const QString& prompt, const QString& initialFolder)
{
    QFileDialog dialog(this, title, initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, so that the prompt can be shown inside it.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setToolTip(prompt);
    // The prompt goes above the dialog's own rows, where it is read first.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        struct TPlace {
            QLayoutItem* Item;
            int Row, Column, Rows, Columns;
        };
        const int columns = grid->columnCount();
        std::vector<TPlace> places;
        while (grid->count() > 0) {
            TPlace place{nullptr, 0, 0, 0, 0};
            // The position is read before takeAt, because taking item 0 renumbers the rest; the
            // loop empties the grid one item at a time.
            grid->getItemPosition(0, &place.Row, &place.Column, &place.Rows, &place.Columns);
            place.Item = grid->takeAt(0);
            places.push_back(place);
        }
        // The prompt spans every column of row 0, and each item goes back one row lower with its
        // old span, e.g. an item at row 2 moves to row 3.
        grid->addWidget(new QLabel(prompt, &dialog), 0, 0, 1, columns);
        for (const TPlace& place : places)
            grid->addItem(place.Item, place.Row + 1, place.Column, place.Rows, place.Columns);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// ---------------------------------------------------------------- lists

void TfmMain::lbDictDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const
{
    // DictItemTexts returns no texts for an index out of range, so a stale row paints only its
    // background.
    DrawItem(canvas, option, DictItemTexts(session_.Document(), index, option.rect));
}

void TfmMain::lbFileDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const
{
    DrawItem(canvas, option, FileItemTexts(session_.Document(), index, option.rect));
}

// The list has one column, so the number of selected indexes is the number of selected textures.
int TfmMain::SelectedCount() const { return int(lbFile->selectionModel()->selectedIndexes().size()); }

std::vector<int> TfmMain::SelectedTextures() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : lbFile->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    // Sorted, so exports run in list order whatever order the rows were clicked in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TfmMain::CurrentTexture() const
{
    const QModelIndex current = lbFile->currentIndex();
    // -1 when the list has no current item, for example after a reset.
    return current.isValid() ? current.row() : -1;
}

int TfmMain::CurrentDictItem() const
{
    // The proxy row is mapped to the document row, so a filtered list still names the right entry;
    // an invalid proxy index maps to an invalid one and gives -1.
    const QModelIndex current = dictFilter_->mapToSource(lbDict->currentIndex());
    return current.isValid() ? current.row() : -1;
}

const QImage& TfmMain::PreviewPicture() const { return imView->Picture(); }

// ---------------------------------------------------------------- document

void TfmMain::ResetDict()
{
    // Both lists are refreshed after the reset so that no view keeps rows of the closed document.
    session_.Reset();
    ListDictItems();
    ListTextures();
}

void TfmMain::ListDictItems()
{
    // Quiet while the list is rebuilt, so the refresh and the choice of row 0 do not open the
    // entry; callers decide what opens.
    const QScopedValueRollback<bool> quiet(quietLists_, true);
    // Cleared so the new document's entries are all shown before row 0 is made current.
    edDictFilter->clear();
    dictItems_->Refresh();
    if (dictFilter_->rowCount() > 0)
        lbDict->setCurrentIndex(dictFilter_->index(0, 0));
}

void TfmMain::ListTextures()
{
    const QScopedValueRollback<bool> quiet(quietLists_, true);
    textures_->Refresh();
}

void TfmMain::SelectFirstTexture()
{
    // An empty texture list leaves the preview as it is.
    if (textures_->rowCount() == 0)
        return;
    {
        const QScopedValueRollback<bool> quiet(quietLists_, true);
        // The selection is made quietly and lbFileClick runs once afterwards, so the texture is
        // shown exactly once with the selection already complete.
        lbFile->selectionModel()->setCurrentIndex(textures_->index(0), QItemSelectionModel::ClearAndSelect);
    }
    lbFileClick();
}

void TfmMain::ClearPreview()
{
    imView->SetPicture({});
    pnView->SetCaption(QString());
    lblInfo->clear();
}

void TfmMain::LoadDict(const QString& path)
{
    // Another file starts with a fresh status; the first keeps the greeting.
    if (!session_.OpenFile().isEmpty())
        Status(QString());
    // A new file starts with no preview message in the status bar for ShowInStatus to clear later.
    previewStatus_ = false;
    ResetDict();
    const pelmora::TResult result = session_.Open(path);
    // The lists show what was read, also when reading stops at a fault; the
    // previous file's picture and facts go with its lists.
    ListDictItems();
    ListTextures();
    // A failed open also removes the previous file's picture and facts, which the refreshed lists
    // no longer match.
    if (result.Failed())
        ClearPreview();
    if (!Show(result))
        return;
    // For an archive with entries, the information text is emptied before the first texture's own
    // is shown.
    if (session_.Document().Dict.IsArchive && dictItems_->rowCount() > 0)
        lblInfo->clear();
    SelectFirstTexture();
}

void TfmMain::lbDictClick()
{
    const int item = CurrentDictItem();
    // Picking an entry does something only in an archive, and only when some row is current.
    if (!session_.Document().Dict.IsArchive || item < 0)
        return;
    lblInfo->clear();
    const pelmora::TResult result = session_.SelectEntry(item);
    ListTextures();
    // A selection change reports through the status bar, not a box; a failed entry leaves no
    // picture behind.
    if (ShowInStatus(result))
        SelectFirstTexture();
    else
        ClearPreview();
}

void TfmMain::FilterDictionaries(const QString& text)
{
    // Typing only narrows the list: an entry opens when it is picked, never
    // because a keystroke brought it to the top of the list.
    const QScopedValueRollback<bool> quiet(quietLists_, true);
    dictFilter_->setFilterFixedString(text);
    // If the open entry still passes the filter it stays current; for example, typing text that
    // hides entry 3 while it is open clears the selection.
    const int open = session_.CurrentItem();
    const QModelIndex shown =
        open >= 0 ? dictFilter_->mapFromSource(dictItems_->index(open)) : QModelIndex();
    if (shown.isValid())
        lbDict->setCurrentIndex(shown);
    else
        lbDict->selectionModel()->clear(); // so that a click on any row picks it
}

void TfmMain::OpenFirstShownEntry()
{
    if (dictFilter_->rowCount() == 0)
        return;
    // The list takes the focus, and the row is made current outside any quiet scope, so the
    // selection change runs lbDictClick and opens the entry.
    lbDict->setFocus();
    lbDict->setCurrentIndex(dictFilter_->index(0, 0));
}

void TfmMain::SelectTexture(int item, int index)
{
    // Jumping to another archive entry first clears the filter, so that the entry's row is surely
    // shown, then selects and loads it quietly.
    if (session_.Document().Dict.IsArchive && item != session_.CurrentItem()) {
        const QScopedValueRollback<bool> quiet(quietLists_, true);
        edDictFilter->clear();
        lbDict->setCurrentIndex(dictFilter_->mapFromSource(dictItems_->index(item)));
        lblInfo->clear();
        const pelmora::TResult result = session_.SelectEntry(item);
        ListTextures();
        // Reached from a command, not a selection change, so the result may open a box; a failure
        // stops before any texture is picked.
        if (!Show(result))
            return;
    }
    // An index outside the refreshed texture list is ignored after the entry switch.
    if (index < 0 || index >= textures_->rowCount())
        return;
    {
        const QScopedValueRollback<bool> quiet(quietLists_, true);
        lbFile->selectionModel()->setCurrentIndex(textures_->index(index), QItemSelectionModel::ClearAndSelect);
    }
    // Scrolled so that a texture found deep in a long list is visible.
    lbFile->scrollTo(textures_->index(index));
    lbFileClick();
}

void TfmMain::ShowRewrittenFile()
{
    // Read before the refresh, as resetting the models drops the views' current rows and
    // selections.
    const int item = session_.CurrentItem();
    const int index = CurrentTexture();
    const std::vector<int> selected = SelectedTextures();
    {
        const QScopedValueRollback<bool> quiet(quietLists_, true);
        dictItems_->Refresh();
        // The entry's row is made current again only if the rewritten file still has it.
        if (item >= 0 && item < dictItems_->rowCount())
            lbDict->setCurrentIndex(dictFilter_->mapFromSource(dictItems_->index(item)));
    }
    ListTextures();
    {
        const QScopedValueRollback<bool> quiet(quietLists_, true);
        for (const int row : selected)
            if (row < textures_->rowCount())
                lbFile->selectionModel()->select(textures_->index(row), QItemSelectionModel::Select);
        // Each old selected row still in range is selected again; NoUpdate sets the current row
        // without touching that selection. With {2, 5} selected and 4 rows left, only row 2 comes
        // back.
        if (index >= 0 && index < textures_->rowCount())
            lbFile->selectionModel()->setCurrentIndex(textures_->index(index), QItemSelectionModel::NoUpdate);
    }
    // One call redraws the preview and information for the restored selection.
    lbFileClick();
}

// ---------------------------------------------------------------- preview

void TfmMain::lbFileClick()
{
    const int selected = SelectedCount();
    // Nothing selected keeps whatever the preview shows.
    if (selected == 0)
        return;
    // The item with the focus, which need not be a selected one.
    const int current = CurrentTexture();
    pnView->SetCaption(QString());
    if (selected < 2) {
        const pelmora::TResult result = session_.ShowTexture(current, cbAlpha->isChecked());
        // A fault abandons the click: the information text stays as it was.
        if (!ShowInStatus(result))
            return;
        // Not failed yet not done means the texture could not be drawn; the picture stays only if
        // it came from this same file and entry.
        if (result.Done())
            ShowPicture(cbAlpha->isChecked());
        else if (pictureOf_ != ShownDictionary())
            imView->SetPicture({}); // an unsupported texture keeps only its own dictionary's picture
    } else {
        pnView->SetCaption(QStringLiteral("Multiple files selected."));
        imView->SetPicture({});
    }
    // The current texture's information is shown even with several selected; an empty text leaves
    // the label as it was.
    const QString info = session_.InfoText(current);
    if (!info.isEmpty()) {
        lblInfo->setText(info);
        lblInfo->adjustSize();
    }
}

void TfmMain::cbAlphaClick()
{
    // The session's options are copied, the alpha flag changed and stored, then the preview
    // redrawn with it.
    pelmora::TViewOptions options = session_.Options();
    options.AlphaView = cbAlpha->isChecked();
    session_.SetOptions(options);
    lbFileClick();
}

void TfmMain::DrawTex(int index, bool alphaOnly)
{
    const pelmora::TResult result = session_.ShowTexture(index, alphaOnly);
    // The single-texture part of lbFileClick: a failure goes only to the status bar and nothing is
    // drawn.
    if (ShowInStatus(result) && result.Done())
        ShowPicture(alphaOnly);
}

void TfmMain::ShowPicture(bool alphaOnly)
{
    // The alpha view is grey already: the checkerboard is for colours only.
    const bool throughAlpha = session_.Options().Checkerboard && !alphaOnly;
    // With the checkerboard on, the second picture carries the alpha that lets it show through.
    imView->SetPicture(session_.Picture(), throughAlpha ? session_.PictureWithAlpha() : QImage());
    // Recorded so that lbFileClick can tell whether the picture shown belongs to the entry now
    // open.
    pictureOf_ = ShownDictionary();
}

QString TfmMain::ShownDictionary() const
{
    // The open file's path, a newline and the entry number, e.g. the path followed by "\n3"; two
    // keys differ when either the file or the entry differs.
    return session_.OpenFile() + QLatin1Char('\n') + QString::number(session_.CurrentItem());
}

bool TfmMain::ShowInStatus(const pelmora::TResult& result)
{
    // Reached from a selection change: a box there would take the focus from
    // the list mid-change, and another change would bring it back.
    if (result.Failed()) {
        // The message goes on one line, as the status bar shows only one: "a\nb" becomes "a b".
        Status(QString(result.Message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // Marks the status text as the preview's own, so that the next drawn texture clears it.
        previewStatus_ = true;
        return false;
    }
    if (!result.Status.isEmpty()) {
        Status(result.Status);
        previewStatus_ = true;
    } else if (result.Done() && previewStatus_) {
        // What went wrong with the texture before no longer holds.
        Status(QString());
        previewStatus_ = false;
    }
    return true;
}

void TfmMain::ShowPixel(QPoint pixel)
{
    // With the option off the hover is ignored; the label is hidden then too.
    if (!session_.Options().PixelInfo)
        return;
    const std::optional<QRgb> rgba = session_.PixelAt(pixel.x(), pixel.y());
    // Outside the picture, or with no picture shown, the readout is emptied rather than left
    // showing a stale pixel.
    if (!rgba || imView->Picture().isNull()) {
        lblPixel->clear();
        return;
    }
    // For example "x 3, y 7: RGBA 255, 0, 0, 128 " for a half-transparent red pixel.
    lblPixel->setText(QStringLiteral("x %1, y %2: RGBA %3, %4, %5, %6 ")
                          .arg(pixel.x())
                          .arg(pixel.y())
                          .arg(qRed(*rgba))
                          .arg(qGreen(*rgba))
                          .arg(qBlue(*rgba))
                          .arg(qAlpha(*rgba)));
}

// ---------------------------------------------------------------- options

pelmora::TViewOptions TfmMain::CheckedOptions() const
{
    // Starts from the session's options, so that fields no menu item stands for keep their values.
    pelmora::TViewOptions options = session_.Options();
    // Each option row's member pointer takes the mark of its own menu item.
    for (const TMenuRow& row : kMenuRows)
        if (row.Option)
            options.*row.Option = Item(row.Name)->isChecked();
    options.AlphaView = cbAlpha->isChecked();
    return options;
}

void TfmMain::ApplyOptions(const pelmora::TViewOptions& options)
{
    // setChecked emits toggled but not triggered, and MenuCmd listens to triggered, so setting the
    // marks here does not run ApplyOptions again.
    for (const TMenuRow& row : kMenuRows)
        if (row.Option)
            Item(row.Name)->setChecked(options.*row.Option);
    {
        // Blocked so that cbAlphaClick does not store options and redraw before the whole set is
        // in place.
        const QSignalBlocker blocker(cbAlpha);
        cbAlpha->setChecked(options.AlphaView);
    }
    // Kept to compare with the new options once they are stored.
    const pelmora::TViewOptions before = session_.Options();
    session_.SetOptions(options);
    ShowOptions();
    // A texture shown in other formats, its alpha, or its checkerboard: draw it again.
    if (options.AllFormats != before.AllFormats || options.AlphaView != before.AlphaView ||
        options.Checkerboard != before.Checkerboard)
        lbFileClick();
}

void TfmMain::ShowWorkbench(bool on)
{
    // The window grows only when the workbench turns on while the window is visible; at start-up
    // the restored geometry is kept. A 700x500 client becomes 960x600, and 1200x500 becomes
    // 1200x600.
    if (on && !workbench_ && isVisible()) {
        const QSize client = ClientSize();
        if (client.width() < kWorkbenchSize.width() || client.height() < kWorkbenchSize.height())
            SetClientSize(client.expandedTo(kWorkbenchSize));
    }
    // Remembering the state means a later ApplyOptions with the workbench already on does not grow
    // a window the user has made smaller.
    workbench_ = on;
    // A hidden window lays itself out only when shown; the lists' widths
    // should hold before that.
    layout()->activate();
    FormResize();
}

void TfmMain::ShowOptions()
{
    const pelmora::TViewOptions& options = session_.Options();
    imView->SetStretched(options.Stretch);
    imView->SetFitted(options.Fit);
    // SetZoomable is called only when the setting differs from the view's current one.
    if (imView->Zoomable() != options.Zoom)
        imView->SetZoomable(options.Zoom);
    for (QShortcut* key : zoomKeys_)
        key->setEnabled(options.Zoom);
    imView->SetCheckerboard(options.Checkerboard);
    lblInfo->setVisible(options.Information);
    ShowWorkbench(options.Workbench);
    lblPixel->setVisible(options.PixelInfo);
    // Turning the filter off also clears it, so that no hidden text keeps the list narrowed.
    if (!options.DictFilter)
        edDictFilter->clear();
    edDictFilter->setVisible(options.DictFilter);
}

// ---------------------------------------------------------------- commands

void TfmMain::MenuCmd(QAction* sender)
{
    // The tag in the action's data leads to the main-menu row, whether the item is in the bar or
    // in the pop-up.
    const TMenuRow* row = RowOf(TMenuTag(sender->data().toInt()));
    if (!row)
        return;
    // A check item has already toggled its own mark.
    if (row->Option)
        ApplyOptions(CheckedOptions());
    else
        row->Handler(*this);
}

void TfmMain::OpenDict()
{
    using TPreferences::TFolder;
    const QString path =
        ChooseOpenFile(QString(), DictFilter, TPreferences::StartFolder(TFolder::Open, session_.OpenFile()));
    TPreferences::RememberFolder(TFolder::Open, path);
    if (!path.isEmpty())
        LoadDict(path);
}

void TfmMain::lbFileContextPopup()
{
    // The pop-up's own item follows the same rule, so that it never looks
    // enabled for a selection it would ignore.
    Item("miReplace")->setEnabled(SelectedCount() == 1);
    Item("piReplace")->setEnabled(Item("miReplace")->isEnabled());
}

void TfmMain::ExportSelected(bool toTga, bool alphaOnly, bool rotated)
{
    const std::vector<int> indices = SelectedTextures();
    // With nothing selected no folder is asked for.
    if (indices.empty())
        return;
    using TPreferences::TFolder;
    const QString start = TPreferences::StartFolder(TFolder::Export, session_.OpenFile());
    QString folder;
    // Without a remembered folder the dialog starts in the user's home folder.
    if (!BrowseForFolder(folder, start.isEmpty() ? QDir::homePath() : start,
                         QStringLiteral("Choose the directory you want to extract to...")))
        return;
    TPreferences::RememberFolder(TFolder::Export, folder);
    using pelmora::TExportKind;
    // TGA wins over the alpha flag: (true, false, true) gives TgaRotated and (false, true, false)
    // gives Alpha.
    const TExportKind kind = toTga ? (rotated ? TExportKind::TgaRotated : TExportKind::Tga)
                                   : (alphaOnly ? TExportKind::Alpha : TExportKind::Texture);
    // The session calls the question for a file it finds already there and receives the user's yes
    // or no.
    Show(session_.Export(indices, kind, folder, [this](const std::string&) {
        return AskYesNo(QMessageBox::Question, tr(kConfirmTitle), QStringLiteral("File exists, overwrite?"));
    }));
}

bool TfmMain::BrowseForFolder(QString& folder, const QString& initialFolder, const QString& title)
{
    // The caller's title becomes the prompt inside the dialog; the dialog's own title is fixed.
    const QString chosen = ChooseFolder(QStringLiteral("Extract Files..."), title, initialFolder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

void TfmMain::ReplaceTex()
{
    const int current = CurrentTexture();
    // Needs exactly one selected texture and a current row.
    if (SelectedCount() != 1 || current < 0)
        return;
    // A texture that cannot take the new data is refused before any picture is asked for.
    if (!Show(session_.CheckReplaceable(current)))
        return;
    using TPreferences::TFolder;
    const QString texturePath =
        ChooseOpenFile(QStringLiteral("Replacement Texture..."), QStringLiteral("Texture Bitmap (*.bmp)") + kPictureFilter,
                       TPreferences::StartFolder(TFolder::Replace, session_.OpenFile()));
    if (texturePath.isEmpty())
        return;
    TPreferences::RememberFolder(TFolder::Replace, texturePath);
    // The alpha dialog opens in the colour picture's folder with no file
    // chosen, so that Enter there never takes the colour picture as alpha.
    const QString alphaPath = ChooseOpenFile(QStringLiteral("Replacement Alpha..."),
                                             QStringLiteral("Alpha Bitmap (*.bmp)") + kPictureFilter,
                                             QFileInfo(texturePath).absolutePath());
    // A picture of another size: the texture may take it, or the replace
    // refuses it as it always has.
    if (!AskTakePictureSize(current, texturePath)) {
        DoReplaceTex(current, texturePath, alphaPath);
        return;
    }
    Show(session_.ReplaceResized(current, texturePath, alphaPath));
}

bool TfmMain::AskTakePictureSize(int index, const QString& texturePath)
{
    // With no size returned there is nothing to ask, and the plain replace goes ahead. A 512x256
    // picture for a 256x256 texture asks first.
    const std::optional<QSize> size = session_.OtherPictureSize(index, texturePath);
    if (!size)
        return false;
    const pelmora::TTextureInfo& texture = session_.Document().Dict.Textures[std::size_t(index)];
    const QString text = tr("Картинка %1x%2, а текстура %3x%4.\nИзменить размер текстуры по картинке? "
                            "Меньшие мип-уровни, если они есть, будут построены заново.")
                             .arg(size->width())
                             .arg(size->height())
                             .arg(texture.Width())
                             .arg(texture.Height());
    return AskYesNo(QMessageBox::Question, tr(kConfirmTitle), text);
}

void TfmMain::DoReplaceTex(int index, const QString& texturePath, const QString& alphaPath)
{
    Show(session_.Replace(index, texturePath, alphaPath));
}

void TfmMain::HelpPrompt()
{
    const QString text = QStringLiteral("No in-application help currently available\nSee editing forums at ") +
                         TSettings::ForumLabel + QStringLiteral("...\n\nGo there now?");
    // The forum page opens only on Yes.
    if (AskYesNo(QMessageBox::Information, tr(kInformationTitle), text))
        QDesktopServices::openUrl(QUrl(TSettings::ForumUrl));
}

void TfmMain::ShowAbout()
{
    TfmAbout about;
    about.exec();
}

void TfmMain::ChooseLanguage()
{
    // The check item has already toggled its own mark.
    TLanguage::Use(Item("miEnglish")->isChecked() ? TLanguage::English : TLanguage::Russian);
    // Saved so that the next start uses the same language.
    TPreferences::SetLanguage(TLanguage::Current());
    // Called directly, so that the captions and the English mark are up to date once the choice is
    // made.
    RetranslateMenus();
}

// ---------------------------------------------------------------- tools

void TfmMain::FindTextures()
{
    // Nothing is open, so there is nothing to search.
    if (session_.OpenFile().isEmpty())
        return;
    TFindDialog dialog(session_, findPattern_, this);
    dialog.exec();
    // The pattern is kept for the next time the dialog opens.
    findPattern_ = dialog.Pattern();
    if (!dialog.LastStatus().isEmpty())
        Status(dialog.LastStatus());
    if (const std::optional<pelmora::TFoundTexture> found = dialog.Chosen())
        SelectTexture(found->Item, found->Index);
}

void TfmMain::ExportAll()
{
    if (session_.OpenFile().isEmpty())
        return;
    using TPreferences::TFolder;
    const QString folder = ChooseFolder(tr("Экспорт всех текстур в PNG"), tr("Папка, куда записать PNG:"),
                                        TPreferences::StartFolder(TFolder::Export, session_.OpenFile()));
    if (folder.isEmpty())
        return;
    TPreferences::RememberFolder(TFolder::Export, folder);
    // An empty folder needs no question and is written with overwriting on.
    bool overwrite = true;
    if (!QDir(folder).isEmpty()) {
        const TAnswer answer = AskYesNoCancel(QMessageBox::Question, tr(kConfirmTitle),
                                              tr("В папке уже есть файлы. Заменить файлы с теми же именами?"));
        if (answer == TAnswer::Cancel)
            return;
        // No keeps the existing files that have the same names as the exported ones.
        overwrite = answer == TAnswer::Yes;
    }
    // The third field is true here, so the progress dialog offers Cancel; folder and overwrite are
    // captured by reference for the background work.
    Show(RunInBackground(this, {tr("Экспорт всех текстур в PNG"), tr("Экспорт в PNG…"), true,
                                [&](const pelmora::TProgress& progress) {
                                    return session_.ExportAll(folder, overwrite, progress);
                                }}));
}

void TfmMain::ImportFolder()
{
    if (session_.OpenFile().isEmpty())
        return;
    using TPreferences::TFolder;
    const QString folder = ChooseFolder(tr("Импорт из папки"), tr("Папка с картинками, разложенными как при экспорте:"),
                                        TPreferences::StartFolder(TFolder::Import, session_.OpenFile()));
    if (folder.isEmpty())
        return;
    TPreferences::RememberFolder(TFolder::Import, folder);
    pelmora::TImportChoices choices;
    // Mip levels are rebuilt on import when the RebuildMips option is on; the dialog may change
    // this choice.
    choices.RebuildMips = session_.Options().RebuildMips;
    pelmora::TImportPlan plan;
    // Stops when reading failed or when the plan has nothing to write.
    if (!PlanImport(folder, choices, plan))
        return;
    // When the user changes the choices, the dialog plans again into the same plan object.
    TImportDialog table(plan, folder, session_, choices, [&](const pelmora::TImportChoices& changed) {
        return PlanImport(folder, changed, plan);
    }, this);
    if (table.exec() != QDialog::Accepted) {
        // Prepared import data is dropped when the table is closed without accepting.
        session_.DropImport();
        Status(tr("Импорт отменён: ничего не записано"));
        return;
    }
    // Once the write has begun it is not cancelled: the dialog has no Cancel.
    Show(RunInBackground(this, {tr("Импорт из папки"), tr("Запись…"), false,
                                [&](const pelmora::TProgress& progress) {
                                    return session_.WriteImport(plan, progress);
                                }}));
}

bool TfmMain::PlanImport(const QString& folder, const pelmora::TImportChoices& choices, pelmora::TImportPlan& plan)
{
    // True only when reading the pictures succeeded and the plan has at least one target.
    return Show(RunInBackground(this, {tr("Импорт из папки"), tr("Чтение картинок…"), true,
                                       [&](const pelmora::TProgress& progress) {
                                           return session_.PlanImport(folder, plan, choices, progress);
                                       }})) &&
           !plan.Target.empty();
}

void TfmMain::UndoLastChange() { Show(session_.Undo()); }

void TfmMain::OfferReload()
{
    const QString text = tr("Файл %1 изменён другой программой.\nПрочитать его заново?")
                             .arg(QDir::toNativeSeparators(session_.OpenFile()));
    // Yes reads the file again; No leaves a lasting explanation in the status bar instead.
    if (AskYesNo(QMessageBox::Question, tr(kConfirmTitle), text))
        Show(session_.ReadAgain());
    else
        Status(tr("Файл изменён другой программой; запись в него будет отказана, пока он не прочитан заново"));
}
