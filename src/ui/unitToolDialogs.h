#pragma once
// The dialogs of the Tools menu: Find, with its result list, and the import
// table that shows what an import would do before anything is written.

#include "session/unitSession.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Searches the open file as the pattern is entered; accepting picks the
// current result. Opened with the pattern of the last search, it searches
// again at once, so that its results come back too.
class TFindDialog : public QDialog {
    Q_OBJECT

public:
    TFindDialog(const pelmora::TSession& session, const QString& pattern, QWidget* parent);

    QString Pattern() const;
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

// What an import would do: a row per texture that changes or is refused
// (every texture with a picture on "show all"), and one per file of the
// folder no texture used; what happens comes right after the texture, so
// that it is never off-screen. The import's choices (a picture's size, the
// smaller levels, a target format) plan it again. Accepted means write.
class TImportDialog : public QDialog {
    Q_OBJECT

public:
    // Plans the import again with other choices into the plan shown;
    // false when that was refused or cancelled (the old plan is gone then).
    using TReplan = std::function<bool(const pelmora::TImportChoices&)>;

    // `folder`: the import folder, which the files not used are named in.
    TImportDialog(const pelmora::TImportPlan& plan, const QString& folder, const pelmora::TSession& session,
                  const pelmora::TImportChoices& choices, TReplan replan, QWidget* parent);

private:
    void Fill();
    void Replan();

    const pelmora::TImportPlan& plan_;
    QString folder_;
    const pelmora::TSession& session_;
    pelmora::TImportChoices choices_;
    TReplan replan_;
    QCheckBox* resize_;
    QCheckBox* mips_;
    QComboBox* format_;
    QCheckBox* showAll_;
    QTableWidget* table_;
    QLabel* summary_;
    QPushButton* write_;
};
