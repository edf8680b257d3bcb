#pragma once
// Small pieces the windows share: the panel control with a centred caption,
// and placing a window in the middle of its screen.

#include <QFrame>
#include <QString>

class QWidget;

// A panel whose caption is painted centred, behind its child controls.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// Moves `window`, keeping its size, so that its frame is centred on the
// available area of its screen (the main window, About and the splash).
void CentreOnScreen(QWidget& window);
