/*
 * Builds the Edit menu from the kEditRows table, inserts it before Help, and connects each action
 * to a TEditMenu command. Each command checks for an open file or a single selected texture,
 * gathers its input in a TFieldsDialog, and passes it to TSessionRewrite or TExternalEdit, both
 * working on the window's session. ShowWrite then hands the result to the window. The constructor
 * tells the external edit object to report later saves through ShowTaken and to ask about size
 * changes through the window's yes/no box. Compacting runs through RunInBackground so the window
 * keeps repainting.
 */
#include "ui/unitEditMenu.h"

#include "containers/unitTexFormat.h"
#include "ui/unitBackground.h"
#include "ui/unitMain.h"
#include "ui/unitPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <map>

namespace {

using pelmora::TFormatRow;
using pelmora::TResult;

// The window's texts, in its translation context.
QString Tr(const char* text) { return QCoreApplication::translate("TfmMain", text); }

// CAPTION only marks each Russian text for the translation tools; Tr translates it when it is
// shown. The macro is undefined after the anonymous namespace.
#define CAPTION(text) QT_TRANSLATE_NOOP("TfmMain", text)

// One row per item of the Edit menu, in the order they show.
struct TEditRow {
    const char* Name;
    const char* Caption;  // Russian, translated when shown; none: a separator
    // A pointer to member function, connected directly to the item's triggered signal; it is null
    // for separators.
    void (TEditMenu::*Command)();
};

// Each Name becomes the item's object name, which the window and tests use to find it; separators
// get names too.
const TEditRow kEditRows[] = {
    {"miAddTexture", CAPTION("Добавить текстуру…"), &TEditMenu::AddTexture},
    {"miRemoveTexture", CAPTION("Удалить текстуру"), &TEditMenu::RemoveTexture},
    {"miRenameTexture", CAPTION("Переименовать текстуру…"), &TEditMenu::RenameTexture},
    {"miChangeFormat", CAPTION("Сменить формат…"), &TEditMenu::ChangeFormat},
    {"miSep6", nullptr, nullptr},
    {"miEditOutside", CAPTION("Править в другой программе"), &TEditMenu::EditOutside},
    {"miEditProgram", CAPTION("Программа для правки…"), &TEditMenu::ChooseEditProgram},
    {"miSep7", nullptr, nullptr},
    {"miNewDictionary", CAPTION("Новый словарь из папки…"), &TEditMenu::NewDictionary},
    {"miCompact", CAPTION("Сжать архив"), &TEditMenu::CompactArchive},
};

// The property TfmMain retranslates menu items from (see unitMain.cpp).
const char* const kSourceCaption = "sourceCaption";

// Keeps the untranslated source text on the action, so a language change can translate it again
// from scratch; the shown text alone could not be translated back.
void SetCaption(QAction* item, const char* source)
{
    item->setProperty(kSourceCaption, QByteArray(source));
    item->setText(Tr(source));
}

// A dialog of named fields in a form: each command adds the fields it
// asks for; tests fill them by name and press btOk.
class TFieldsDialog : public QDialog {
public:
    // The form layout is created here and handed to the vertical layout, which takes ownership of
    // it.
    TFieldsDialog(QWidget* parent, const QString& title) : QDialog(parent), form_(new QFormLayout)
    {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form_);
        auto* buttons = new QDialogButtonBox(this);
        // OK is the default button, so Enter accepts the dialog; the object names let tests find
        // both buttons.
        QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("btOk"));
        ok->setDefault(true);
        buttons->addButton(Tr("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btCancel"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        setMinimumWidth(420);
    }

    QLineEdit* AddLine(const char* name, const QString& label, const QString& text = {})
    {
        auto* line = new QLineEdit(text, this);
        line->setObjectName(QString::fromLatin1(name));
        form_->addRow(label, line);
        return line;
    }

    // A path with a button that browses for it: `choose` gets the current
    // text and gives the new one (empty: cancelled).
    QLineEdit* AddPath(const char* name, const QString& label, std::function<QString(const QString&)> choose)
    {
        auto* line = new QLineEdit(this);
        line->setObjectName(QString::fromLatin1(name));
        auto* browse = new QPushButton(QStringLiteral("…"), this);
        // line and choose are captured by value, so the lambda still works after AddPath returns;
        // the dialog owns both widgets.
        connect(browse, &QPushButton::clicked, this, [line, choose] {
            const QString chosen = choose(line->text());
            // An empty answer means the file dialog was cancelled, so the typed text is kept.
            if (!chosen.isEmpty()) line->setText(chosen);
        });
        auto* row = new QHBoxLayout;
        row->addWidget(line);
        row->addWidget(browse);
        form_->addRow(label, row);
        return line;
    }

    // The formats a texture can be written in; with `automatic`, first the
    // choice by the picture's alpha.
    QComboBox* AddFormats(bool automatic)
    {
        auto* formats = new QComboBox(this);
        formats->setObjectName(QStringLiteral("cbFormat"));
        // The automatic entry carries -1, which ChosenFormat turns into a null format.
        if (automatic) formats->addItem(Tr("по картинке: DXT1 без альфы, DXT5 с альфой"), -1);
        for (const TFormatRow* row : pelmora::TSessionRewrite::TargetFormats())
            formats->addItem(QString::fromLatin1(row->Label), int(row->Format));
        form_->addRow(Tr("Формат:"), formats);
        return formats;
    }

    QCheckBox* AddCheck(const char* name, const QString& label)
    {
        auto* check = new QCheckBox(label, this);
        check->setObjectName(QString::fromLatin1(name));
        // The label is empty because the check box carries its own text.
        form_->addRow(QString(), check);
        return check;
    }

private:
    QFormLayout* form_;
};

// The format a combo box of AddFormats holds; null for the automatic choice.
const TFormatRow* ChosenFormat(const QComboBox* formats)
{
    // Example: the automatic entry's -1 gives null, so Add and NewDictionary choose DXT1 or DXT5
    // from the picture. Any other value is looked up as a TTexFormat.
    const int format = formats->currentData().toInt();
    return format < 0 ? nullptr : pelmora::FindFormatRow(pelmora::TTexFormat(format));
}

QString PictureFile(QWidget* parent, const QString& title, const QString& start)
{
    // DontUseNativeDialog makes this Qt's own file dialog rather than the platform's.
    return QFileDialog::getOpenFileName(parent, title, start,
                                        QStringLiteral("Pictures (*.png *.tga *.bmp *.jpg *.jpeg);;All files (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

} // namespace

#undef CAPTION

TEditMenu::TEditMenu(TfmMain& window)
    : window_(window), rewrite_(window.session_), edit_(window.session_)
{
    CreateMenu();
    // Saves that edit_ takes later from the other program come back through this callback, outside
    // any menu command.
    edit_.SetTaken([this](const TResult& result) { ShowTaken(result); });
    // Asked when a saved picture's size differs from the texture's; a yes lets the texture take
    // the picture's size.
    edit_.SetAskSize([this](const QString& texture, QSize picture, QSize current) {
        return window_.AskYesNo(QMessageBox::Question, Tr("Подтвердить"),
                                Tr("Картинка %1x%2, а текстура %3 — %4x%5.\nИзменить размер текстуры по картинке?")
                                    .arg(picture.width())
                                    .arg(picture.height())
                                    .arg(texture)
                                    .arg(current.width())
                                    .arg(current.height()));
    });
}

void TEditMenu::CreateMenu()
{
    auto* menu = new QMenu(window_.mmMenu);
    menu->setObjectName(QStringLiteral("miEdit"));
    // The Edit menu's own title gets a source caption too, so it retranslates like its items.
    SetCaption(menu->menuAction(), QT_TRANSLATE_NOOP("TfmMain", "Правка"));
    // Before Help, which stays the last menu.
    QAction* help = window_.findChild<QMenu*>(QStringLiteral("miHelp_"))->menuAction();
    window_.mmMenu->insertMenu(help, menu);
    for (const TEditRow& row : kEditRows) {
        // A null caption marks a separator, which still gets the row's object name.
        if (!row.Caption) {
            menu->addSeparator()->setObjectName(QString::fromLatin1(row.Name));
            continue;
        }
        QAction* item = menu->addAction(QString());
        item->setObjectName(QString::fromLatin1(row.Name));
        SetCaption(item, row.Caption);
        // Connecting a member function pointer runs that command on this TEditMenu.
        connect(item, &QAction::triggered, this, row.Command);
    }
}

int TEditMenu::SelectedTexture() const
{
    const int current = window_.CurrentTexture();
    // Only exactly one selected texture with a current row counts. With none, several, or no
    // current row, the result is -1 and the commands do nothing.
    return window_.SelectedCount() == 1 && current >= 0 ? current : -1;
}

void TEditMenu::ShowWrite(const TResult& result)
{
    // The session's change notice has shown the file as written already.
    window_.Show(result);
}

void TEditMenu::ShowTaken(const TResult& result)
{
    // Only the first line of a failure's message goes to the one-line status bar.
    if (result.Failed())
        window_.Status(Tr("Правка не записана: %1").arg(result.Message.section(QLatin1Char('\n'), 0, 0)));
    else if (!result.Status.isEmpty())
        window_.Status(result.Status);
}

// ---------------------------------------------------------------- commands

void TEditMenu::AddTexture()
{
    // Adding needs an open dictionary to write into.
    if (window_.session_.OpenFile().isEmpty()) return;
    using TPreferences::TFolder;
    // The start folder comes from the Replace preference, the same one remembered after the
    // dialog.
    const QString start = TPreferences::StartFolder(TFolder::Replace, window_.session_.OpenFile());
    TFieldsDialog dialog(&window_, Tr("Новая текстура"));
    QLineEdit* picture = dialog.AddPath("edPicture", Tr("Картинка:"), [&](const QString& now) {
        return PictureFile(&dialog, Tr("Картинка новой текстуры"), now.isEmpty() ? start : now);
    });
    QLineEdit* alpha = dialog.AddPath("edAlpha", Tr("Альфа (яркость), необязательно:"), [&](const QString& now) {
        // Browsing for the alpha starts in the main picture's folder until an alpha path is
        // entered.
        return PictureFile(&dialog, Tr("Картинка альфы"), now.isEmpty() ? QFileInfo(picture->text()).path() : now);
    });
    QLineEdit* name = dialog.AddLine("edName", Tr("Имя:"));
    QLineEdit* alphaName = dialog.AddLine("edAlphaName", Tr("Имя альфы:"));
    QComboBox* formats = dialog.AddFormats(true);
    QCheckBox* mips = dialog.AddCheck("chMips", Tr("Построить мип-уровни"));
    // The picture names the texture until a name is typed.
    connect(picture, &QLineEdit::textChanged, &dialog, [name](const QString& path) {
        // isModified is set by typing, not by setText, so the name follows the picture until the
        // user edits it. Example: choosing a file grass.png fills in grass. completeBaseName keeps
        // everything before the last dot, so a.b.png gives a.b.
        if (!name->isModified()) name->setText(QFileInfo(path).completeBaseName());
    });
    // An empty picture path does nothing, even after OK.
    if (dialog.exec() != QDialog::Accepted || picture->text().isEmpty()) return;
    // The folder is remembered before the write, so it is kept even if the add fails.
    TPreferences::RememberFolder(TFolder::Replace, picture->text());
    ShowWrite(rewrite_.Add({picture->text(), alpha->text(), name->text(), alphaName->text(), ChosenFormat(formats),
                            mips->isChecked()}));
}

void TEditMenu::RemoveTexture()
{
    const int index = SelectedTexture();
    if (index < 0) return;
    // The index comes from SelectedTexture, so it is the window's current row in the listed
    // dictionary.
    const pelmora::TTextureInfo& texture = window_.session_.Document().Dict.Textures[std::size_t(index)];
    // Names are shown as ISO 8859-1, as in the texture list.
    const QString name = QString::fromLatin1(pelmora::TextureName(texture).c_str());
    if (!window_.AskYesNo(QMessageBox::Question, Tr("Подтвердить"), Tr("Удалить текстуру %1?").arg(name))) return;
    ShowWrite(rewrite_.Remove(index));
}

void TEditMenu::RenameTexture()
{
    const int index = SelectedTexture();
    if (index < 0) return;
    const pelmora::TTextureInfo& texture = window_.session_.Document().Dict.Textures[std::size_t(index)];
    const QString oldAlpha = QString::fromLatin1(pelmora::AlphaName(texture).c_str());
    TFieldsDialog dialog(&window_, Tr("Переименовать текстуру"));
    QLineEdit* name = dialog.AddLine("edName", Tr("Имя:"), QString::fromLatin1(pelmora::TextureName(texture).c_str()));
    QLineEdit* alphaName = dialog.AddLine("edAlphaName", Tr("Имя альфы:"), oldAlpha);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString newAlpha = alphaName->text();
    // An unchanged alpha name passes null, so Rename leaves the alpha alone. A changed one is
    // passed even when empty: clearing the field to nothing removes the alpha name.
    ShowWrite(rewrite_.Rename(index, name->text(), newAlpha == oldAlpha ? nullptr : &newAlpha));
}

void TEditMenu::ChangeFormat()
{
    const int index = SelectedTexture();
    if (index < 0) return;
    TFieldsDialog dialog(&window_, Tr("Сменить формат текстуры"));
    QComboBox* formats = dialog.AddFormats(false);
    // The texture's own format first, when it is one that can be written.
    const pelmora::TTextureInfo& texture = window_.session_.Document().Dict.Textures[std::size_t(index)];
    // findData gives -1 when the texture's format cannot be written; std::max turns that into 0,
    // the first listed format.
    formats->setCurrentIndex(std::max(0, formats->findData(int(pelmora::TextureFormat(texture)))));
    QCheckBox* mips = dialog.AddCheck("chMips", Tr("Построить мип-уровни (уже имеющиеся строятся заново всегда)"));
    if (dialog.exec() != QDialog::Accepted) return;
    // The combo box has no automatic entry, so every item carries a format and never -1.
    ShowWrite(rewrite_.ChangeFormat(index, *ChosenFormat(formats), mips->isChecked()));
}

void TEditMenu::NewDictionary()
{
    if (window_.session_.OpenFile().isEmpty()) return;
    // Both browse dialogs start in the open file's folder until a path is entered.
    const QString beside = QFileInfo(window_.session_.OpenFile()).path();
    TFieldsDialog dialog(&window_, Tr("Новый словарь из папки"));
    QLineEdit* folder = dialog.AddPath("edFolder", Tr("Папка с картинками:"), [&](const QString& now) {
        return QFileDialog::getExistingDirectory(&dialog, Tr("Папка с картинками"), now.isEmpty() ? beside : now,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    });
    QLineEdit* file = dialog.AddPath("edFile", Tr("Новый файл:"), [&](const QString& now) {
        return QFileDialog::getSaveFileName(&dialog, Tr("Новый словарь"), now.isEmpty() ? beside : now,
                                            QStringLiteral("Texture dictionaries (*.txd)"), nullptr,
                                            QFileDialog::DontUseNativeDialog);
    });
    QComboBox* formats = dialog.AddFormats(true);
    QCheckBox* mips = dialog.AddCheck("chMips", Tr("Построить мип-уровни"));
    // The folder and file paths go to NewDictionary exactly as typed or chosen.
    if (dialog.exec() != QDialog::Accepted) return;
    ShowWrite(rewrite_.NewDictionary(folder->text(), file->text(), ChosenFormat(formats), mips->isChecked()));
}

void TEditMenu::CompactArchive()
{
    // Only an archive has entries to compact; for a stand-alone dictionary the command does
    // nothing.
    if (!window_.session_.Document().Dict.IsArchive) return;
    // Off the interface thread, as import writes: the window repaints
    // while every entry is copied.
    const auto work = [this](const pelmora::TProgress& progress) { return rewrite_.Compact(progress); };
    // The task is not cancellable: there is no Cancel button, and the progress callback always
    // answers true.
    ShowWrite(RunInBackground(&window_, {Tr("Сжать архив"), Tr("Сжатие архива…"), false, work}));
}

void TEditMenu::EditOutside()
{
    const QString program = TPreferences::EditProgram();
    // Textures are started one after another. When Show returns false, the remaining textures are
    // skipped; a start that is not Done moves on to the next texture.
    for (const int index : window_.SelectedTextures()) {
        QString picture;
        const TResult started = edit_.Start(index, picture);
        if (!window_.Show(started)) return;
        if (!started.Done()) continue;
        // A program is run with the picture as its one argument, never through a shell.
        const bool opened = program.isEmpty() ? QDesktopServices::openUrl(QUrl::fromLocalFile(picture))
                                              : QProcess::startDetached(program, {picture});
        // When the picture cannot be opened, the error names the program, or the desktop's PNG
        // handler, and the remaining textures are left alone.
        if (!opened) {
            window_.Error(
                Tr("Не удалось открыть %1 в %2").arg(picture, program.isEmpty() ? Tr("программе для PNG") : program));
            return;
        }
    }
}

void TEditMenu::ChooseEditProgram()
{
    const QString current = TPreferences::EditProgram();
    const QString program = window_.ChooseOpenFile(Tr("Программа для правки текстур"), Tr("Программы (*)"),
                                                   current.isEmpty() ? QStringLiteral("/usr/bin") : current);
    if (!program.isEmpty()) {
        TPreferences::SetEditProgram(program);
        window_.Status(Tr("Текстуры правятся в %1").arg(QDir::toNativeSeparators(program)));
        return;
    }
    // Cancelling the browse while a program is set offers to return to the desktop's PNG handler,
    // which an empty preference stands for.
    if (!current.isEmpty() &&
        window_.AskYesNo(QMessageBox::Question, Tr("Подтвердить"), Tr("Снова править в программе, которую система открывает для PNG?"))) {
        TPreferences::SetEditProgram({});
        window_.Status(Tr("Текстуры правятся в программе, которую система открывает для PNG"));
    }
}
