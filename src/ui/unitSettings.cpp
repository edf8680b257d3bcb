/*
 * Draws the program icon in code and bundles it at the sizes a window uses. IconPicture paints a
 * rounded square with the splash gradient, faint stripes and a shadowed letter, and drops the fine
 * details at small sides; ApplicationIcon calls it once per side.
 */
#include "ui/unitSettings.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace TSettings {

QImage IconPicture(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, side, side);
    QPainterPath shape;
    // The corner radius scales with the side: 8 px at side 48.
    shape.addRoundedRect(frame, side / 6.0, side / 6.0);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, SplashTopLeft);
    gradient.setColorAt(1, SplashBottomRight);
    painter.fillPath(shape, gradient);
    // The splash's faint diagonal stripes, where there is room for them.
    if (side >= 32) {
        painter.setClipPath(shape);
        painter.setPen(QPen(QColor(255, 255, 255, 60), side / 32.0));
        for (int step = 0; step < 3; ++step)
            painter.drawLine(QPointF(side * (-0.15 + step * 0.45), side), QPointF(side * (0.15 + step * 0.45), 0));
        painter.setClipping(false);
    }
    QFont font;
    font.setBold(true);
    // Integer arithmetic: side 16 gives 12 px, side 32 gives 24.
    font.setPixelSize(side * 3 / 4);
    painter.setFont(font);
    const QRect text(0, 0, side, side);
    // The shadow offset side / 24 would be 0 below side 24, so smaller icons skip the shadow.
    if (side >= 24) {
        const int shadow = side / 24;
        painter.setPen(QColor(0, 0, 0, 120));
        painter.drawText(text.translated(shadow, shadow), Qt::AlignCenter, QStringLiteral("P"));
    }
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignCenter, QStringLiteral("P"));
    return picture;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(IconPicture(side)));
    return icon;
}

} // namespace TSettings
