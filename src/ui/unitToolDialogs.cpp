/*
 * Builds the two Tools dialogs over a session. The find dialog runs the session's search into a
 * result table and hands back the chosen row once accepted. The import dialog shows an import plan
 * as rows of textures and unused files. It holds only references to the plan and the session, so a
 * replan through the callback changes the plan it refills from; it keeps the current choices so
 * that unchanged choices plan nothing. Both dialogs share helpers for a read-only, single-row
 * table and for filling a row, and both widen themselves to their columns within the screen.
 */
#include "ui/unitToolDialogs.h"

#include "ui/unitListDraw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "containers/unitTexFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// The column count comes from the headers; callers add the rows later, and the last column
// stretches over any width left over.
QTableWidget* MakeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Columns beyond cells.size() stay empty; the table takes ownership of each new item.
void SetRow(QTableWidget* table, int row, const QStringList& cells)
{
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

QString Decibels(double value)
{
    // An infinite value, which is the PSNR of identical pictures, shows as the infinity sign; any
    // other value gets two decimals, so 41.237 shows as 41.24.
    return std::isinf(value) ? QStringLiteral("∞") : QString::number(value, 'f', 2);
}

} // namespace

// ---------------------------------------------------------------- find

TFindDialog::TFindDialog(const pelmora::TSession& session, const QString& pattern, QWidget* parent)
    : QDialog(parent), session_(session)
{
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(tr("Поиск текстур"));
    pattern_ = new QLineEdit(this);
    pattern_->setObjectName(QStringLiteral("edPattern"));
    pattern_->setPlaceholderText(tr("имя или шаблон с * и ?"));
    auto* search = new QPushButton(tr("Найти"), this);
    search->setObjectName(QStringLiteral("btSearch"));
    results_ = MakeTable({tr("Словарь"), tr("Номер"), tr("Имя"), tr("Размер"), tr("Формат"), tr("Найдено по альфа-имени")},
                         this);
    results_->setObjectName(QStringLiteral("tbResults"));
    count_ = new QLabel(this);
    // Enter searches in the pattern box and picks in the result list, so
    // no button takes it (a button box would make Show the default).
    auto* show = new QPushButton(tr("Показать"), this);
    auto* close = new QPushButton(tr("Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The search button sits beside the pattern box, so it is kept out of the bottom row; all
    // three buttons lose autoDefault so that Enter reaches the box or the table.
    for (QPushButton* button : {show, close, search}) {
        button->setAutoDefault(false);
        if (button != search) buttons->addWidget(button);
    }
    auto* line = new QHBoxLayout;
    line->addWidget(pattern_);
    line->addWidget(search);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(line);
    layout->addWidget(results_);
    layout->addWidget(count_);
    layout->addLayout(buttons);
    resize(520, 360);

    connect(search, &QPushButton::clicked, this, &TFindDialog::Search);
    connect(pattern_, &QLineEdit::returnPressed, this, &TFindDialog::Search);
    // Activating a result row accepts the dialog, just as Show does.
    connect(results_, &QTableWidget::activated, this, &QDialog::accept);
    connect(show, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Searching at once with the pattern passed in brings back the last results; an empty pattern
    // leaves the table empty until a search is made.
    if (!pattern.isEmpty()) {
        pattern_->setText(pattern);
        Search();
    }
}

QString TFindDialog::Pattern() const { return pattern_->text(); }

void TFindDialog::Search()
{
    // Find fills found_ in place, and the table rows follow its order, so a row number is also an
    // index into found_.
    const pelmora::TResult result = session_.Find(pattern_->text(), found_);
    status_ = result.Status;
    results_->setRowCount(int(found_.size()));
    for (std::size_t row = 0; row < found_.size(); ++row) {
        const pelmora::TFoundTexture& hit = found_[row];
        SetRow(results_, int(row),
               {hit.Entry, QString::number(hit.Index), hit.Name, hit.Size, hit.Format, hit.ThroughAlphaName});
    }
    results_->resizeColumnsToContents();
    // Every column whole, within the screen.
    const int wanted = results_->horizontalHeader()->length() + results_->verticalScrollBar()->sizeHint().width() +
                       2 * results_->frameWidth() + layout()->contentsMargins().left() +
                       layout()->contentsMargins().right();
    // The dialog only ever grows, up to nine tenths of the screen's available width; when no
    // screen is known it is not resized.
    if (wanted > width() && screen()) resize(std::min(wanted, screen()->availableGeometry().width() * 9 / 10), height());
    if (!found_.empty()) {
        results_->selectRow(0);
        results_->setFocus();
    }
    // On failure the message goes on a line below the status.
    count_->setText(result.Failed() ? result.Status + QStringLiteral("\n") + result.Message : result.Status);
}

std::optional<pelmora::TFoundTexture> TFindDialog::Chosen() const
{
    const int row = results_->currentRow();
    // Nothing is returned unless the dialog was accepted with a current row that indexes found_.
    if (result() != Accepted || row < 0 || std::size_t(row) >= found_.size()) return std::nullopt;
    return found_[std::size_t(row)];
}

// ---------------------------------------------------------------- import

TImportDialog::TImportDialog(const pelmora::TImportPlan& plan, const QString& folder, const pelmora::TSession& session,
                             const pelmora::TImportChoices& choices, TReplan replan, QWidget* parent)
    : QDialog(parent), plan_(plan), folder_(folder), session_(session), choices_(choices), replan_(std::move(replan))
{
    setObjectName(QStringLiteral("dlgImport"));
    setWindowTitle(tr("Импорт из папки"));
    resize_ = new QCheckBox(tr("Размер по картинке"), this);
    resize_->setObjectName(QStringLiteral("cbResize"));
    resize_->setChecked(choices.Resize);
    mips_ = new QCheckBox(tr("Пересчитывать мип-уровни"), this);
    mips_->setObjectName(QStringLiteral("cbMips"));
    mips_->setChecked(choices.RebuildMips);
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cbFormat"));
    // Item data -1 stands for keeping each texture's own format; every other item carries its
    // format's enum value.
    format_->addItem(tr("формат текстуры"), -1);
    for (const pelmora::TTexFormat format : pelmora::TSession::ImportFormats())
        format_->addItem(QString::fromLatin1(pelmora::FindFormatRow(format)->Label), int(format));
    // A remembered format that is not among the import formats makes findData return -1, and the
    // max turns that into item 0.
    format_->setCurrentIndex(choices.Format ? std::max(0, format_->findData(int(*choices.Format))) : 0);
    showAll_ = new QCheckBox(tr("Показать все строки"), this);
    showAll_->setObjectName(QStringLiteral("cbShowAll"));
    auto* options = new QHBoxLayout;
    options->addWidget(resize_);
    options->addWidget(mips_);
    options->addWidget(new QLabel(tr("Формат:"), this));
    options->addWidget(format_);
    options->addStretch();
    options->addWidget(showAll_);

    table_ = MakeTable({tr("Текстура"), tr("Что будет"), tr("Картинка"), tr("PSNR, дБ")}, this);
    table_->setObjectName(QStringLiteral("tbPlan"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    summary_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    write_ = buttons->addButton(tr("Записать"), QDialogButtonBox::AcceptRole);
    write_->setObjectName(QStringLiteral("btWrite"));
    QPushButton* cancel = buttons->addButton(tr("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancel"));
    // Writing takes a click on Write; Enter only closes the table.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Show-all only refills the table, because it changes what is shown, not the plan; the three
    // choice widgets plan again.
    connect(showAll_, &QCheckBox::toggled, this, &TImportDialog::Fill);
    connect(resize_, &QCheckBox::toggled, this, &TImportDialog::Replan);
    connect(mips_, &QCheckBox::toggled, this, &TImportDialog::Replan);
    connect(format_, &QComboBox::currentIndexChanged, this, &TImportDialog::Replan);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(table_);
    layout->addWidget(summary_);
    layout->addWidget(buttons);
    Fill();
    // Wide enough for every column, within the screen.
    const int wanted = table_->horizontalHeader()->length() + 2 * table_->frameWidth() + 40;
    // Without a parent screen, a 1024 x 768 screen is assumed.
    const QRect screen = parent && parent->screen() ? parent->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The max keeps the upper bound at 640 or more, since std::clamp needs its lower bound not
    // above its upper one.
    resize(std::clamp(wanted, 640, std::max(640, screen.width() * 9 / 10)), 420);
}

void TImportDialog::Replan()
{
    pelmora::TImportChoices choices;
    choices.Resize = resize_->isChecked();
    choices.RebuildMips = mips_->isChecked();
    // Data -1 leaves Format unset, which means each texture keeps its own format.
    if (const int format = format_->currentData().toInt(); format >= 0) choices.Format = pelmora::TTexFormat(format);
    // A toggle that ends up back at the choices already in effect returns here without planning
    // again.
    if (choices == choices_) return;
    choices_ = choices;
    // A refused or cancelled plan leaves nothing to write: the table says so.
    replan_(choices);
    Fill();
}

void TImportDialog::Fill()
{
    const bool all = showAll_->isChecked();
    // Rows are rebuilt from nothing on every call, so an earlier fill never leaves rows behind.
    table_->setRowCount(0);
    const auto addRow = [this](const QStringList& cells) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        SetRow(table_, row, cells);
    };
    bool writes = false;
    for (const pelmora::TImportItem& item : plan_.Items) {
        // Tested before the filter, so the Write button reflects the whole plan whatever the
        // show-all box says.
        writes = writes || item.Outcome == pelmora::TImportOutcome::Replaced;
        if (!all && item.Outcome == pelmora::TImportOutcome::Unchanged) continue;
        const QString texture =
            (item.Entry.empty() ? QString() : FromFile(item.Entry) + QStringLiteral(" / ")) + FromFile(item.Name);
        // A refused item gets an empty PSNR cell; any other item shows colour / alpha, e.g. 38.50
        // / ∞.
        const QString psnr = item.Outcome == pelmora::TImportOutcome::Refused
                                 ? QString()
                                 : Decibels(item.ColourPsnr) + QStringLiteral(" / ") + Decibels(item.AlphaPsnr);
        // Only the picture's file name is shown, decoded from the stored byte path with the local
        // file-name encoding.
        addRow({texture, session_.ImportOutcomeText(item), QFileInfo(QFile::decodeName(item.Picture.c_str())).fileName(),
                psnr});
    }
    // Unused files come after the textures and are named relative to the import folder, e.g.
    // sub/x.png.
    for (const pelmora::TUnusedFile& unused : plan_.Unused)
        addRow({QString(), tr("не используется: %1").arg(session_.ImportReasonText(unused.Reason)),
                QDir(folder_).relativeFilePath(QFile::decodeName(unused.Path.c_str())), QString()});
    table_->resizeColumnsToContents();
    // Write stays disabled when nothing would be replaced, as after a refused replan.
    write_->setEnabled(writes);
    summary_->setText(session_.ImportSummary(plan_));
}
