#include "ui/unitMain.h"

#include "containers/unitError.h"
#include "export/unitExport.h"
#include "replace/unitReplace.h"
#include "ui/unitAbout.h"
#include "ui/unitControls.h"
#include "ui/unitLanguage.h"
#include "ui/unitListDraw.h"
#include "ui/unitPreferences.h"
#include "ui/unitSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUrl>

pelmora::TDocument Document;
TfmMain* fmMain = nullptr;

const QString TfmMain::DictFilter = QStringLiteral("Corvale Textures (*.txd/*.img) (*.txd *img)");

namespace {

QString TheApplicationTitle;

constexpr int kStatusHeight = 19;
constexpr int kMargin = 8;

// Russian texts are translated with TfmMain::tr when shown.
const char* const kErrorTitle = QT_TRANSLATE_NOOP("TfmMain", "Ошибка");
const char* const kConfirmTitle = QT_TRANSLATE_NOOP("TfmMain", "Подтвердить");
const char* const kInformationTitle = QT_TRANSLATE_NOOP("TfmMain", "Информация");

// The property that keeps a menu item's untranslated caption, so that the
// caption can be translated again when the language changes.
const char* const kSourceCaption = "sourceCaption";

// Paths travel to the core as the bytes the file system uses.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QLabel* MakeBoldLabel(const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    return label;
}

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

QByteArray SourceCaption(const QAction* item) { return item->property(kSourceCaption).toByteArray(); }

QMenu* AddSubmenu(QWidget* parent, const char* name, const QByteArray& caption)
{
    auto* menu = Named(new QMenu(parent), name);
    SetCaption(menu->menuAction(), caption);
    if (auto* bar = qobject_cast<QMenuBar*>(parent))
        bar->addMenu(menu);
    else
        static_cast<QMenu*>(parent)->addMenu(menu);
    return menu;
}

// A command item; its tag, kept as the action's data, selects what MenuCmd does.
QAction* AddCommand(QMenu* menu, const char* name, const QByteArray& caption, TMenuTag tag)
{
    QAction* action = Named(menu->addAction(QString()), name);
    SetCaption(action, caption);
    action->setData(int(tag));
    return action;
}

QAction* AddSeparator(QMenu* menu, const char* name) { return Named(menu->addSeparator(), name); }

} // namespace

QString ApplicationTitle() { return TheApplicationTitle; }
void SetApplicationTitle(const QString& title) { TheApplicationTitle = title; }

// ---------------------------------------------------------------- TfmMain

TfmMain::TfmMain()
{
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    setMinimumSize(360, 250);
    setAcceptDrops(true);
    CreateControls();
    CreateMenus();
    ConnectControls();
    // The document outlives windows; a new one starts with the item's set.
    Document.Dict.Formats = pelmora::TFormatSet::Basic;
}

void TfmMain::CreateControls()
{
    Client = Named(new QWidget(this), "Client");
    setCentralWidget(Client);

    lblDict = Named(MakeBoldLabel(QStringLiteral("Dictionary:"), Client), "lblDict");
    lblDict->move(8, 8);
    lbDict = Named(new QListWidget(Client), "lbDict");
    lbDict->setGeometry(8, 24, 177, 98);
    lbDict->setSelectionMode(QAbstractItemView::SingleSelection);
    lbDict->setUniformItemSizes(true);
    lbDict->setItemDelegate(new TItemDrawer(std::bind_front(&TfmMain::lbDictDrawItem, this), lbDict));

    lblFile = Named(MakeBoldLabel(QStringLiteral("Texture:"), Client), "lblFile");
    lblFile->move(8, 128);
    lbFile = Named(new QListWidget(Client), "lbFile");
    lbFile->setGeometry(8, 144, 177, 98);
    lbFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbFile->setUniformItemSizes(true);
    lbFile->setContextMenuPolicy(Qt::CustomContextMenu);
    lbFile->setFont(TextureListFont(font()));
    lbFile->setItemDelegate(new TItemDrawer(std::bind_front(&TfmMain::lbFileDrawItem, this), lbFile));

    pnView = Named(new TPanel(Client), "pnView");
    pnView->setGeometry(192, 24, 353, 225);
    imView = Named(new QLabel(pnView), "imView");
    imView->setAlignment(Qt::AlignCenter);
    imView->setGeometry(pnView->contentsRect());
    // Created after imView, so it lies above the picture; a label paints no
    // background of its own, so the picture shows around its text.
    lblInfo = Named(new QLabel(QStringLiteral("Info"), pnView), "lblInfo");
    lblInfo->move(8, 8);
    lblInfo->hide();

    cbAlpha = Named(new QCheckBox(QStringLiteral("Draw Alpha Channel"), Client), "cbAlpha");
    QFont bold = cbAlpha->font();
    bold.setBold(true);
    cbAlpha->setFont(bold);
    cbAlpha->setGeometry(16, 248, 161, 17);

    sbStatus = Named(new QStatusBar(this), "sbStatus");
    sbStatus->setFixedHeight(kStatusHeight);
    setStatusBar(sbStatus);
}

void TfmMain::CreateMenus()
{
    mmMenu = Named(new QMenuBar(this), "mmMenu");
    setMenuBar(mmMenu);
    // Not hidden, so that the layout of the still hidden window counts it.
    mmMenu->show();

    miFile = AddSubmenu(mmMenu, "miFile", QT_TR_NOOP("Файл"));
    miOpen = AddCommand(miFile, "miOpen", QT_TR_NOOP("Открыть"), TMenuTag::Open);
    miSep1 = AddSeparator(miFile, "miSep1");
    miExit = AddCommand(miFile, "miExit", QT_TR_NOOP("Выход"), TMenuTag::Exit);

    miCommand = AddSubmenu(mmMenu, "miCommand", QT_TR_NOOP("Команда"));
    miExport = AddSubmenu(miCommand, "miExport", QT_TR_NOOP("Экспорт"));
    miTexture = AddCommand(miExport, "miTexture", QT_TR_NOOP("Текстура (*.bmp)"), TMenuTag::Texture);
    miAlpha = AddCommand(miExport, "miAlpha", QT_TR_NOOP("Альфа-Цвет (*.bmp)"), TMenuTag::Alpha);
    miTextureAlpha = AddSubmenu(miExport, "miTextureAlpha", QT_TR_NOOP("Текстура + Альфа-Цвет"));
    miNormal = AddCommand(miTextureAlpha, "miNormal", QT_TR_NOOP("Стандарт (*.tga)"), TMenuTag::Normal);
    miFlipped = AddCommand(miTextureAlpha, "miFlipped", QT_TR_NOOP("Повернутый (*.tga)"), TMenuTag::Flipped);
    miReplace = AddCommand(miCommand, "miReplace", QT_TR_NOOP("Заменить"), TMenuTag::Replace);

    miOptions = AddSubmenu(mmMenu, "miOptions", QT_TR_NOOP("Опции"));
    miStretch = AddCommand(miOptions, "miStretch", QT_TR_NOOP("Растянуть"), TMenuTag::Stretch);
    miStretch->setCheckable(true);
    miExInfo = AddCommand(miOptions, "miExInfo", QT_TR_NOOP("Информация"), TMenuTag::ExInfo);
    miExInfo->setCheckable(true);
    miMipmaps = AddCommand(miOptions, "miMipmaps", QT_TR_NOOP("Пересчитывать мип-уровни"), TMenuTag::Mipmaps);
    miMipmaps->setCheckable(true);
    miAllFormats = AddCommand(miOptions, "miAllFormats", QT_TR_NOOP("Все форматы"), TMenuTag::AllFormats);
    miAllFormats->setCheckable(true);
    AddSeparator(miOptions, "miSep3");
    // Named in English in either language, for those who read no Russian.
    miEnglish = AddCommand(miOptions, "miEnglish", "English", TMenuTag::English);
    miEnglish->setCheckable(true);
    miEnglish->setChecked(TLanguage::Current() == TLanguage::English);

    miHelp_ = AddSubmenu(mmMenu, "miHelp_", QT_TR_NOOP("Помощь"));
    miHelp = AddCommand(miHelp_, "miHelp", QT_TR_NOOP("Помощь"), TMenuTag::Help);
    miSep2 = AddSeparator(miHelp_, "miSep2");
    miAbout = AddCommand(miHelp_, "miAbout", QT_TR_NOOP("О Программе"), TMenuTag::About);

    pmFile = Named(new QMenu(this), "pmFile");
    piExport = AddSubmenu(pmFile, "piExport", QT_TR_NOOP("Экспорт"));
    piTexture = AddCommand(piExport, "piTexture", SourceCaption(miTexture), TMenuTag::Texture);
    piAlpha = AddCommand(piExport, "piAlpha", SourceCaption(miAlpha), TMenuTag::Alpha);
    piTextureAlpha = AddSubmenu(piExport, "piTextureAlpha", SourceCaption(miTextureAlpha->menuAction()));
    piNormal = AddCommand(piTextureAlpha, "piNormal", SourceCaption(miNormal), TMenuTag::Normal);
    piFlipped = AddCommand(piTextureAlpha, "piFlipped", SourceCaption(miFlipped), TMenuTag::Flipped);
    piReplace = AddCommand(pmFile, "piReplace", SourceCaption(miReplace), TMenuTag::Replace);
}

void TfmMain::ConnectControls()
{
    Client->installEventFilter(this);
    connect(lbDict, &QListWidget::itemSelectionChanged, this, &TfmMain::lbDictClick);
    connect(lbFile, &QListWidget::itemSelectionChanged, this, &TfmMain::lbFileClick);
    connect(lbFile, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        lbFileContextPopup();
        pmFile->popup(lbFile->viewport()->mapToGlobal(pos));
    });
    connect(cbAlpha, &QCheckBox::toggled, this, &TfmMain::cbAlphaClick);
    // Each item reaches MenuCmd through the one menu it hangs from: the bar
    // passes on what its menus and their submenus trigger.
    connect(mmMenu, &QMenuBar::triggered, this, &TfmMain::MenuCmd);
    connect(pmFile, &QMenu::triggered, this, &TfmMain::MenuCmd);
}

// ---------------------------------------------------------------- form

void TfmMain::FormCreate(const QStringList& arguments)
{
    SetClientSize(QSize(500, 250));
    CentreOnScreen(*this);
    setWindowTitle(TSettings::ProductCaption());
    lblInfo->clear();
    SetApplicationTitle(windowTitle());
    Status(TSettings::Version + QStringLiteral(" loaded."));
    TPreferences::RestoreWindow(*this);
    if (arguments.size() > 1 && QFileInfo(arguments.at(1)).isFile())
        LoadDict(arguments.at(1));
}

QSize TfmMain::ClientSize() const { return {Client->width(), Client->height() + sbStatus->height()}; }

void TfmMain::SetClientSize(const QSize& size)
{
    // A hidden window lays out its menu bar, central widget and status bar
    // only when shown; lay them out now so that the sizes can be measured.
    layout()->invalidate();
    layout()->activate();
    resize(this->size() + size - ClientSize());
    layout()->invalidate();
    layout()->activate();
    FormResize();
}

void TfmMain::FormResize()
{
    const QSize client = ClientSize();
    const int status = sbStatus->height();
    pnView->resize(client.width() - pnView->x() - kMargin, client.height() - pnView->y() - status - kMargin);
    imView->setGeometry(pnView->contentsRect());
    lbDict->resize(lbDict->width(), client.height() / 3 - 16);
    lbFile->move(lbFile->x(), lbDict->height() + 46);
    lblFile->move(lblFile->x(), lbFile->y() - 16);
    lbFile->resize(lbFile->width(), client.height() - lbFile->y() - status - cbAlpha->height() - 16);
    cbAlpha->move(cbAlpha->x(), client.height() - status - cbAlpha->height() - kMargin);
}

void TfmMain::Status(const QString& text) { sbStatus->showMessage(QStringLiteral(" ") + text); }

QString TfmMain::StatusText() const { return sbStatus->currentMessage(); }

void TfmMain::Error(const QString& text) { ShowError(tr(kErrorTitle), text); }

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
    if (event->type() == QEvent::LanguageChange)
        RetranslateMenus();
    QMainWindow::changeEvent(event);
}

void TfmMain::RetranslateMenus()
{
    for (QAction* item : findChildren<QAction*>()) {
        const QByteArray source = SourceCaption(item);
        if (!source.isEmpty())
            item->setText(tr(source.constData()));
    }
    miEnglish->setChecked(TLanguage::Current() == TLanguage::English);
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    TPreferences::SaveWindow(*this);
    QMainWindow::closeEvent(event);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Client && event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(watched, event);
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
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
    if (QFileInfo(path).isFile())
        LoadDict(path);
}

void TfmMain::RunCommand(const std::function<void()>& command)
{
    try {
        command();
    } catch (const pelmora::TUserError& error) {
        Error(QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        ShowError(ApplicationTitle(), QString::fromUtf8(error.what()));
    } catch (...) {
        ShowError(ApplicationTitle(), QStringLiteral("Unexpected error."));
    }
}

// ---------------------------------------------------------------- dialogs

void TfmMain::ShowError(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool TfmMain::AskYesNo(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(tr("&Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("&Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QString TfmMain::ChooseOpenFile(const QString& title, const QString& filter, const QString& start)
{
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (QFileInfo(start).isDir())
        dialog.setDirectory(start);
    else if (!start.isEmpty())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString TfmMain::ChooseFolder(const QString& title, const QString& prompt, const QString& initialFolder)
{
    QFileDialog dialog(this, title, initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, so that the prompt can be shown inside it.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setToolTip(prompt);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(new QLabel(prompt, &dialog), grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// ---------------------------------------------------------------- lists

void TfmMain::lbDictDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const
{
    DrawItem(canvas, option, DictItemTexts(Document, index, option.rect));
}

void TfmMain::lbFileDrawItem(QPainter& canvas, int index, const QStyleOptionViewItem& option) const
{
    DrawItem(canvas, option, FileItemTexts(Document, index, option.rect));
}

int TfmMain::SelectedCount() const { return int(lbFile->selectedItems().size()); }

std::vector<int> TfmMain::SelectedTextures() const
{
    std::vector<int> rows;
    for (int row = 0; row < lbFile->count(); ++row) {
        if (lbFile->item(row)->isSelected())
            rows.push_back(row);
    }
    return rows;
}

// ---------------------------------------------------------------- document

void TfmMain::ResetDict()
{
    pelmora::ResetDict(Document);
    const QSignalBlocker dictBlocker(lbDict);
    const QSignalBlocker fileBlocker(lbFile);
    lbDict->clear();
    lbFile->clear();
}

QString TfmMain::OpenFile() const { return QFile::decodeName(Document.Dict.FileName.c_str()); }

void TfmMain::ListDictItems()
{
    const QSignalBlocker blocker(lbDict);
    lbDict->clear();
    for (const pelmora::TDictItem& item : Document.DictItems)
        lbDict->addItem(FromFile(pelmora::EncodeDictItem(item)));
    if (lbDict->count() > 0)
        lbDict->setCurrentRow(0);
}

void TfmMain::ListTextures()
{
    const QSignalBlocker blocker(lbFile);
    lbFile->clear();
    for (const pelmora::TTextureInfo& texture : Document.Dict.Textures)
        lbFile->addItem(FromFile(pelmora::TextureName(texture)));
}

void TfmMain::SelectFirstTexture()
{
    if (lbFile->count() == 0)
        return;
    {
        const QSignalBlocker blocker(lbFile);
        lbFile->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    lbFileClick();
}

void TfmMain::LoadDict(const QString& path)
{
    RunCommand([&] {
        ResetDict();
        {
            // The lists show what was read, also when reading stops at a fault.
            const auto listWhatWasRead = qScopeGuard([this] {
                ListDictItems();
                ListTextures();
            });
            pelmora::LoadDict(Document, LocalPath(path));
        }
        if (Document.Dict.IsArchive && lbDict->count() > 0)
            lblInfo->clear();
        SelectFirstTexture();
    });
}

void TfmMain::lbDictClick()
{
    RunCommand([this] {
        if (!Document.Dict.IsArchive || lbDict->currentRow() < 0)
            return;
        lblInfo->clear();
        {
            const auto listWhatWasRead = qScopeGuard([this] { ListTextures(); });
            pelmora::OpenDictItem(Document, lbDict->currentRow());
        }
        SelectFirstTexture();
    });
}

// ---------------------------------------------------------------- preview

void TfmMain::lbFileClick()
{
    RunCommand([this] {
        const int selected = SelectedCount();
        if (selected == 0)
            return;
        // The item with the focus, which need not be a selected one.
        const int current = lbFile->currentRow();
        pnView->SetCaption(QString());
        if (selected < 2) {
            DrawTex(current, cbAlpha->isChecked());
        } else {
            pnView->SetCaption(QStringLiteral("Multiple files selected."));
            imView->setPixmap(QPixmap());
        }
        if (current >= 0 && std::size_t(current) < Document.Dict.Textures.size()) {
            lblInfo->setText(FromFile(pelmora::InfoText(Document.Dict.Textures[std::size_t(current)])));
            lblInfo->adjustSize();
        }
    });
}

void TfmMain::cbAlphaClick() { lbFileClick(); }

void TfmMain::DrawTex(int index, bool alphaOnly)
{
    if (index < 0 || std::size_t(index) >= Document.Dict.Textures.size())
        return;
    if (!Preview.Show(Document.Dict, index, alphaOnly)) {
        Status(QStringLiteral("Error! Unsupported texture format."));
        return;
    }
    imView->setPixmap(QPixmap::fromImage(Preview.Picture()));
}

// ---------------------------------------------------------------- commands

void TfmMain::MenuCmd(QAction* sender)
{
    RunCommand([&] {
        switch (TMenuTag(sender->data().toInt())) {
        case TMenuTag::Open: OpenDict(); break;
        case TMenuTag::Exit: close(); break;
        case TMenuTag::Texture: ExportSelected(false, false, false); break;
        case TMenuTag::Alpha: ExportSelected(false, true, false); break;
        case TMenuTag::Normal: ExportSelected(true, false, false); break;
        case TMenuTag::Flipped: ExportSelected(true, false, true); break;
        case TMenuTag::Replace: ReplaceTex(); break;
        // The check items have already toggled their own mark.
        case TMenuTag::Stretch: imView->setScaledContents(miStretch->isChecked()); break;
        case TMenuTag::ExInfo: lblInfo->setVisible(miExInfo->isChecked()); break;
        case TMenuTag::AllFormats: ChooseFormats(); break;
        case TMenuTag::Help: HelpPrompt(); break;
        case TMenuTag::About: ShowAbout(); break;
        case TMenuTag::English: ChooseLanguage(); break;
        default: break;
        }
    });
}

void TfmMain::OpenDict()
{
    using TPreferences::TFolder;
    const QString path = ChooseOpenFile(QString(), DictFilter, TPreferences::StartFolder(TFolder::Open, OpenFile()));
    TPreferences::RememberFolder(TFolder::Open, path);
    if (!path.isEmpty())
        LoadDict(path);
}

void TfmMain::lbFileContextPopup()
{
    // The pop-up's own item follows the same rule, so that it never looks
    // enabled for a selection it would ignore.
    miReplace->setEnabled(SelectedCount() == 1);
    piReplace->setEnabled(miReplace->isEnabled());
}

void TfmMain::ExportSelected(bool toTga, bool alphaOnly, bool rotated)
{
    const std::vector<int> indices = SelectedTextures();
    if (indices.empty())
        return;
    using TPreferences::TFolder;
    const QString start = TPreferences::StartFolder(TFolder::Export, OpenFile());
    QString folder;
    if (!BrowseForFolder(folder, start.isEmpty() ? QDir::homePath() : start,
                         QStringLiteral("Choose the directory you want to extract to...")))
        return;
    TPreferences::RememberFolder(TFolder::Export, folder);
    using pelmora::TExportKind;
    const TExportKind kind = toTga ? (rotated ? TExportKind::TgaRotated : TExportKind::Tga)
                                   : (alphaOnly ? TExportKind::Alpha : TExportKind::Texture);
    pelmora::ExportSelected(
        Document.Dict, indices, LocalPath(folder), kind,
        [this](const std::string&) {
            return AskYesNo(QMessageBox::Question, tr(kConfirmTitle), QStringLiteral("File exists, overwrite?"));
        },
        [this](const pelmora::TExportStep& step) {
            if (step.Result == pelmora::TExportResult::Unsupported)
                Status(QStringLiteral("Error! Unsupported texture format."));
        });
}

bool TfmMain::BrowseForFolder(QString& folder, const QString& initialFolder, const QString& title)
{
    const QString chosen = ChooseFolder(QStringLiteral("Extract Files..."), title, initialFolder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

void TfmMain::ReplaceTex()
{
    if (SelectedCount() != 1 || lbFile->currentRow() < 0)
        return;
    // A texture that cannot take the blocks is refused before any bitmap is asked for.
    pelmora::CheckReplaceable(Document.Dict, lbFile->currentRow());
    using TPreferences::TFolder;
    const QString texturePath = ChooseOpenFile(QStringLiteral("Replacement Texture..."),
                                               QStringLiteral("Texture Bitmap (*.bmp)"),
                                               TPreferences::StartFolder(TFolder::Replace, OpenFile()));
    if (texturePath.isEmpty())
        return;
    TPreferences::RememberFolder(TFolder::Replace, texturePath);
    const QString alphaPath =
        ChooseOpenFile(QStringLiteral("Replacement Alpha..."), QStringLiteral("Alpha Bitmap (*.bmp)"), texturePath);
    DoReplaceTex(lbFile->currentRow(), texturePath, alphaPath);
}

void TfmMain::DoReplaceTex(int index, const QString& texturePath, const QString& alphaPath)
{
    RunCommand([&] {
        pelmora::TReplaceOptions options;
        options.RebuildMips = miMipmaps->isChecked();
        pelmora::TReplaceReport report;
        const pelmora::TReplaceResult result =
            pelmora::DoReplaceTex(Document.Dict, index, LocalPath(texturePath), LocalPath(alphaPath), options, &report);
        if (result != pelmora::TReplaceResult::Replaced) return;
        const pelmora::TLevelCount& levels = report.Levels;
        // Show the new pixels at once rather than at the next click.
        lbFileClick();
        const int smaller = levels.Left + levels.Rebuilt;
        if (levels.Left > 0)
            Status(tr("Заменён полный размер; меньшие мип-уровни (%1 из %2) остались прежними")
                       .arg(levels.Left)
                       .arg(smaller));
        else if (smaller > 0)
            Status(tr("Заменены полный размер и все мип-уровни (%1)").arg(smaller));
    });
}

void TfmMain::HelpPrompt()
{
    const QString text = QStringLiteral("No in-application help currently available\nSee editing forums at ") +
                         TSettings::ForumLabel + QStringLiteral("...\n\nGo there now?");
    if (AskYesNo(QMessageBox::Information, tr(kInformationTitle), text))
        QDesktopServices::openUrl(QUrl(TSettings::ForumUrl));
}

void TfmMain::ShowAbout()
{
    TfmAbout about;
    about.exec();
}

// ---------------------------------------------------------------- formats

void TfmMain::ChooseFormats()
{
    // The check item has already toggled its own mark.
    Document.Dict.Formats = miAllFormats->isChecked() ? pelmora::TFormatSet::All : pelmora::TFormatSet::Basic;
    lbFileClick();
}

// ---------------------------------------------------------------- language

void TfmMain::ChooseLanguage()
{
    // The check item has already toggled its own mark.
    TLanguage::Use(miEnglish->isChecked() ? TLanguage::English : TLanguage::Russian);
    TPreferences::SetLanguage(TLanguage::Current());
    RetranslateMenus();
}
