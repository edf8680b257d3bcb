#pragma once
// The preview's picture control: centres its picture, or stretches it to
// the control, or fits it keeping its aspect ratio; on request zooms with
// the wheel and pans by dragging, paints a checkerboard behind transparent
// pixels, and tells which picture pixel lies under the cursor.

#include <QImage>
#include <QPoint>
#include <QWidget>

class TPictureView : public QWidget {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* parent);

    // The picture shown; a null picture shows nothing.
    const QImage& Picture() const { return picture_; }
    // `picture` as shown, and `withAlpha` for the checkerboard (may be null:
    // the checkerboard then has nothing to show through).
    void SetPicture(const QImage& picture, const QImage& withAlpha = {});

    bool Stretched() const { return stretch_; }
    void SetStretched(bool on);
    bool Fitted() const { return fit_; }
    void SetFitted(bool on);
    // Zooming and panning; off, the picture is shown at its scale again.
    bool Zoomable() const { return zoomable_; }
    void SetZoomable(bool on);
    bool Checkerboard() const { return checkerboard_; }
    void SetCheckerboard(bool on);

    // The zoom factor the wheel and keys set (1 without zoom).
    double Zoom() const { return zoom_; }
    // One step in (steps > 0) or out; ZoomReset goes back to 1 and the centre.
    void ZoomBy(int steps);
    void ZoomReset();

    // Where the picture is drawn inside the control.
    QRectF PictureRect() const;
    // The picture pixel under control point `at`; (-1, -1) outside it.
    QPoint PixelAt(const QPointF& at) const;

signals:
    // The cursor moved over pixel `pixel` ((-1, -1): off the picture).
    void PixelHovered(QPoint pixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double Scale() const;

    QImage picture_;
    QImage withAlpha_;
    bool stretch_ = false;
    bool fit_ = false;
    bool zoomable_ = false;
    bool checkerboard_ = false;
    double zoom_ = 1.0;
    QPointF pan_;
    QPointF dragFrom_;
    bool dragging_ = false;
};
