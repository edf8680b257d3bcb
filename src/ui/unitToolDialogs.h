#pragma once
// The dialogs of the Tools menu: Find, with its result list, and the import
// table that shows what an import would do before anything is written.

#include "session/unitSession.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Searches the open file as the pattern is entered; accepting picks the
// current result.
class TFindDialog : public QDialog {
    Q_OBJECT

public:
    TFindDialog(const pelmora::TSession& session, QWidget* parent);

    // The result picked, once accepted.
    std::optional<pelmora::TFoundTexture> Chosen() const;
    // What the last search found, for the status bar.
    QString LastStatus() const { return status_; }

private:
    void Search();

    const pelmora::TSession& session_;
    QLineEdit* pattern_;
    QTableWidget* results_;
    QLabel* count_;
    std::vector<pelmora::TFoundTexture> found_;
    QString status_;
};

// One row per texture with a picture: texture, picture, PSNR, what happens.
// Accepted means write.
class TImportDialog : public QDialog {
    Q_OBJECT

public:
    TImportDialog(const pelmora::TImportPlan& plan, QWidget* parent);
};
