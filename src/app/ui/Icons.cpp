/*
 * Paints the icons with QPainter in fixed design units, 64 for the program icon and 24 for the
 * switch, and scales the painter to the pixel size wanted. The two public functions run the
 * matching drawing routine once per size and collect the results in a QIcon, so small sizes are
 * drawn afresh and not shrunk from a large picture.
 */
#include "app/ui/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qp::ui {

namespace {

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, so it must be cleared; transparency also keeps the
    // corners around the shapes see-through.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// An arrow from `from` to `to` with a head at `to`, in a box of 64 units.
void arrow(QPainter &p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // Points from the tip back towards the tail. For (14,22) to (50,22) it is -1, so the tip lies
    // at x = 48 and the base at x = 38, from y = 14 to 30. The head follows the x direction only,
    // so this suits horizontal arrows.
    const qreal dir = to.x() > from.x() ? -1.0 : 1.0;
    QPainterPath head;
    head.moveTo(to + QPointF(dir * 2.0, 0));
    head.lineTo(to + QPointF(dir * 12.0, -8.0));
    head.lineTo(to + QPointF(dir * 12.0, 8.0));
    head.closeSubpath();
    // Takes its colour from the current pen, so the caller must set the pen before drawing.
    p.fillPath(head, p.pen().color());
}

QPixmap programPixmap(int size)
{
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in 64ths of the icon: at 16 pixels the factor is 0.25, and the
    // 6-unit arrow line becomes 1.5 pixels wide.
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(0x2f, 0x7f, 0xd0));
    fill.setColorAt(1, QColor(0x14, 0x47, 0x8a));
    p.setPen(QPen(QColor(0x0e, 0x33, 0x66), 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
    // Two systems trading data: one arrow each way.
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    arrow(p, QPointF(14, 22), QPointF(50, 22));
    p.setPen(QPen(QColor(0xff, 0xd0, 0x4a), 6, Qt::SolidLine, Qt::RoundCap));
    arrow(p, QPointF(50, 42), QPointF(14, 42));
    return pixmap;
}

QPixmap switchPixmap(int index, int size)
{
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    // Only 0 gives the green disc with the tick; every other index gives the red one with the
    // cross.
    const bool on = index == 0;
    p.setPen(QPen(on ? QColor(0x1c, 0x6e, 0x27) : QColor(0x8e, 0x1b, 0x1b), 1.2));
    p.setBrush(on ? QColor(0x3c, 0xb0, 0x4a) : QColor(0xd8, 0x3a, 0x3a));
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (on) {
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
    } else {
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    }
    return pixmap;
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(programPixmap(size));
    return icon;
}

QIcon SwitchImage(int index)
{
    QIcon icon;
    for (const int size : {16, 24, 32})
        icon.addPixmap(switchPixmap(index, size));
    return icon;
}

} // namespace qp::ui
