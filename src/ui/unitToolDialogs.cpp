#include "ui/unitToolDialogs.h"

#include "ui/unitListDraw.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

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

void SetRow(QTableWidget* table, int row, const QStringList& cells)
{
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

QString Decibels(double value)
{
    return std::isinf(value) ? QStringLiteral("∞") : QString::number(value, 'f', 2);
}

} // namespace

// ---------------------------------------------------------------- find

TFindDialog::TFindDialog(const pelmora::TSession& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(tr("Поиск текстур"));
    pattern_ = new QLineEdit(this);
    pattern_->setObjectName(QStringLiteral("edPattern"));
    pattern_->setPlaceholderText(tr("имя или шаблон с * и ?"));
    auto* search = new QPushButton(tr("Найти"), this);
    search->setObjectName(QStringLiteral("btSearch"));
    results_ = MakeTable({tr("Словарь"), tr("Номер"), tr("Имя"), tr("Размер"), tr("Формат")}, this);
    results_->setObjectName(QStringLiteral("tbResults"));
    count_ = new QLabel(this);
    // Enter searches in the pattern box and picks in the result list, so
    // no button takes it (a button box would make Show the default).
    auto* show = new QPushButton(tr("Показать"), this);
    auto* close = new QPushButton(tr("Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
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
    connect(results_, &QTableWidget::activated, this, &QDialog::accept);
    connect(show, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TFindDialog::Search()
{
    const pelmora::TResult result = session_.Find(pattern_->text(), found_);
    status_ = result.Status;
    results_->setRowCount(int(found_.size()));
    for (std::size_t row = 0; row < found_.size(); ++row) {
        const pelmora::TFoundTexture& hit = found_[row];
        SetRow(results_, int(row), {hit.Entry, QString::number(hit.Index), hit.Name, hit.Size, hit.Format});
    }
    results_->resizeColumnsToContents();
    if (!found_.empty()) {
        results_->selectRow(0);
        results_->setFocus();
    }
    count_->setText(result.Failed() ? result.Status + QStringLiteral("\n") + result.Message : result.Status);
}

std::optional<pelmora::TFoundTexture> TFindDialog::Chosen() const
{
    const int row = results_->currentRow();
    if (result() != Accepted || row < 0 || std::size_t(row) >= found_.size()) return std::nullopt;
    return found_[std::size_t(row)];
}

// ---------------------------------------------------------------- import

TImportDialog::TImportDialog(const pelmora::TImportPlan& plan, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgImport"));
    setWindowTitle(tr("Импорт из папки"));
    auto* table = MakeTable({tr("Текстура"), tr("Картинка"), tr("PSNR, дБ"), tr("Что будет")}, this);
    table->setObjectName(QStringLiteral("tbPlan"));
    table->setRowCount(int(plan.Items.size()));
    int writes = 0;
    for (std::size_t row = 0; row < plan.Items.size(); ++row) {
        const pelmora::TImportItem& item = plan.Items[row];
        const QString texture =
            (item.Entry.empty() ? QString() : FromFile(item.Entry) + QStringLiteral(" / ")) + FromFile(item.Name);
        QString what;
        switch (item.Outcome) {
        case pelmora::TImportOutcome::Replaced:
            what = tr("заменить");
            ++writes;
            break;
        case pelmora::TImportOutcome::Unchanged: what = tr("без изменений"); break;
        case pelmora::TImportOutcome::Refused:
            what = tr("отказ: %1").arg(QString::fromUtf8(item.Reason.c_str()));
            break;
        }
        const QString psnr = item.Outcome == pelmora::TImportOutcome::Refused
                                 ? QString()
                                 : Decibels(item.ColourPsnr) + QStringLiteral(" / ") + Decibels(item.AlphaPsnr);
        SetRow(table, int(row), {texture, QFileInfo(QFile::decodeName(item.Picture.c_str())).fileName(), psnr, what});
    }
    table->resizeColumnsToContents();

    QString summary = tr("Заменить: %1; без картинки: %2").arg(writes).arg(plan.WithoutPicture);
    for (const std::string& fault : plan.Faults)
        summary += QStringLiteral("\n") + QString::fromUtf8(fault.c_str());
    auto* label = new QLabel(summary, this);
    label->setObjectName(QStringLiteral("lblSummary"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* write = buttons->addButton(tr("Записать"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("btWrite"));
    write->setEnabled(writes > 0);
    QPushButton* cancel = buttons->addButton(tr("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancel"));
    // Writing takes a click on Write; Enter only closes the table.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(label);
    layout->addWidget(buttons);
    resize(640, 400);
}
