#pragma once
// The About window: the program icon, the credits and the maker's address.

#include <QDialog>

class QLabel;

class TfmAbout : public QDialog {
public:
    explicit TfmAbout(QWidget* parent = nullptr);

    // Sets the icon, the caption and the credits.
    void FormCreate();
    // Opens the maker's web address in the system's browser.
    void lblURLClick();

    QLabel* imgIcon;
    QLabel* lblAbout;
    QLabel* lblURL;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
