/*
 * Gives TPanel a sunken two-pixel frame with a centred caption painted over it, and centres
 * windows on their screen's available area.
 */
#include "ui/unitControls.h"

#include <QPainter>
#include <QScreen>
#include <QWidget>

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
}

void TPanel::SetCaption(const QString& caption)
{
    caption_ = caption;
    // update schedules a repaint, so the new caption shows.
    update();
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Child widgets paint after their parent, so the caption stays behind them.
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

void CentreOnScreen(QWidget& window)
{
    QRect frame = window.geometry();
    frame.moveCenter(window.screen()->availableGeometry().center());
    window.move(frame.topLeft());
}
