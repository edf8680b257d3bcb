/*
 * A widget that paints one picture: at its own size, fitted to the widget, or stretched over it.
 * It can draw the picture's alpha-carrying copy over a checkerboard, and when zoomable it zooms
 * with the wheel and pans with a left-button drag. As the mouse moves it reports the picture pixel
 * under it. The setters only change a flag and repaint. PictureRect, built on Scale, says where
 * the picture lands, and both paintEvent and PixelAt use it, so drawing and hovering always agree.
 */
#include "ui/unitPictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Each step multiplies the zoom by 1.25 and the result is clamped to 1/16..64; three steps in from
// 1.0 give 1.953125.
constexpr double kZoomStep = 1.25;
constexpr double kSmallestZoom = 1.0 / 16;
constexpr double kLargestZoom = 64;
constexpr int kCheckerSquare = 8;

// A 16x16 tile with grey squares at its top-left and bottom-right and white elsewhere, which the
// brush repeats over the area it fills.
QBrush CheckerBrush()
{
    QImage tile(2 * kCheckerSquare, 2 * kCheckerSquare, QImage::Format_RGB32);
    tile.fill(QColor(255, 255, 255));
    QPainter painter(&tile);
    const QColor grey(204, 204, 204);
    painter.fillRect(0, 0, kCheckerSquare, kCheckerSquare, grey);
    painter.fillRect(kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerSquare, grey);
    return QBrush(tile);
}

} // namespace

TPictureView::TPictureView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void TPictureView::SetPicture(const QImage& picture, const QImage& withAlpha)
{
    // A new texture starts in the middle; the zoom stays.
    if (picture.size() != picture_.size()) pan_ = {};
    picture_ = picture;
    withAlpha_ = withAlpha;
    update();
}

void TPictureView::SetStretched(bool on)
{
    stretch_ = on;
    update();
}

void TPictureView::SetFitted(bool on)
{
    fit_ = on;
    update();
}

void TPictureView::SetZoomable(bool on)
{
    // Turning zooming on or off always returns the zoom to 1 and the picture to the middle.
    zoomable_ = on;
    ZoomReset();
}

void TPictureView::SetCheckerboard(bool on)
{
    checkerboard_ = on;
    update();
}

void TPictureView::ZoomBy(int steps)
{
    if (!zoomable_) return;
    zoom_ = std::clamp(zoom_ * std::pow(kZoomStep, steps), kSmallestZoom, kLargestZoom);
    update();
}

void TPictureView::ZoomReset()
{
    zoom_ = 1.0;
    pan_ = {};
    update();
}

double TPictureView::Scale() const
{
    double scale = 1.0;
    // Fitting follows the tighter side: a 256x128 picture in a 512x512 view gets min(2, 4) = 2,
    // before the zoom multiplies it.
    if (fit_ && !picture_.isNull())
        scale = std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
    return scale * zoom_;
}

QRectF TPictureView::PictureRect() const
{
    if (picture_.isNull()) return {};
    if (stretch_) return QRectF(rect());
    const QSizeF size = QSizeF(picture_.size()) * Scale();
    // Unscaled, the picture sits where a centred label puts it: half of
    // each side rounded down, whole pixels.
    const QPointF corner = fit_ || zoom_ != 1.0
                               ? QPointF((width() - size.width()) / 2, (height() - size.height()) / 2)
                               : QPointF(width() / 2 - picture_.width() / 2, height() / 2 - picture_.height() / 2);
    // The pan is a widget-pixel offset added after centring, so a drag moves the picture away from
    // its centred place.
    return QRectF(corner + pan_, size);
}

QPoint TPictureView::PixelAt(const QPointF& at) const
{
    const QRectF shown = PictureRect();
    if (shown.isEmpty() || !shown.contains(at)) return {-1, -1};
    // Maps the widget point back to a picture pixel by its proportion of the shown rectangle,
    // which also works when stretched.
    const int x = int((at.x() - shown.left()) * picture_.width() / shown.width());
    const int y = int((at.y() - shown.top()) * picture_.height() / shown.height());
    // Catches points on the right or bottom edge, which can map to exactly the width or height.
    if (x < 0 || y < 0 || x >= picture_.width() || y >= picture_.height()) return {-1, -1};
    return {x, y};
}

void TPictureView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull()) return;
    QPainter painter(this);
    const QRectF target = PictureRect();
    // Enlarged pictures show their pixels as squares; smaller ones are smoothed.
    const bool enlarged = !stretch_ && Scale() > 1.0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !enlarged);
    // The checkerboard is used only when an alpha-carrying copy was given; otherwise the plain
    // picture is drawn.
    const bool throughAlpha = checkerboard_ && !withAlpha_.isNull();
    if (throughAlpha) {
        painter.fillRect(target, CheckerBrush());
        painter.drawImage(target, withAlpha_);
    } else {
        painter.drawImage(target, picture_);
    }
}

void TPictureView::wheelEvent(QWheelEvent* event)
{
    if (!zoomable_) return QWidget::wheelEvent(event);
    const int delta = event->angleDelta().y();
    // Any nonzero vertical delta counts as one step, whatever its size.
    if (delta != 0) ZoomBy(delta > 0 ? 1 : -1);
    event->accept();
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    if (zoomable_ && event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void TPictureView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        pan_ += event->position() - dragFrom_;
        dragFrom_ = event->position();
        update();
    }
    // Emitted on every move, with (-1, -1) when the point is off the picture.
    emit PixelHovered(PixelAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void TPictureView::leaveEvent(QEvent* event)
{
    emit PixelHovered({-1, -1});
    QWidget::leaveEvent(event);
}
