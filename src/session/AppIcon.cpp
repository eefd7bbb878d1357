/*
 * Draws the program's pictures with QPainter, placing shapes by fractions of the requested size so
 * that one outline serves any size. ApplicationIcon collects ApplicationEmblem at seven sizes;
 * KeyPicture is drawn separately.
 */
#include "session/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace vx {

namespace {

// Starts at the top centre and runs clockwise; the second curve mirrors the first about x = 0.50,
// so a change to one side needs its counterpart on the other.
QPainterPath shieldPath(qreal s)
{
    QPainterPath p;
    p.moveTo(0.50 * s, 0.04 * s);
    p.lineTo(0.90 * s, 0.17 * s);
    p.cubicTo(0.90 * s, 0.55 * s, 0.78 * s, 0.80 * s, 0.50 * s, 0.96 * s);
    p.cubicTo(0.22 * s, 0.80 * s, 0.10 * s, 0.55 * s, 0.10 * s, 0.17 * s);
    p.closeSubpath();
    return p;
}

} // namespace

QPixmap ApplicationEmblem(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(52, 120, 200));
    fill.setColorAt(1, QColor(20, 62, 130));
    // The outline scales with the size but stays at least one pixel wide: size 16 gives 0.5,
    // raised to 1, while 256 gives 8.
    p.setPen(QPen(QColor(12, 40, 90), qMax<qreal>(1.0, s / 32)));
    p.setBrush(fill);
    p.drawPath(shieldPath(s));

    // A crate seen from the front, standing for the inventory.
    const QRectF crate(0.30 * s, 0.26 * s, 0.40 * s, 0.30 * s);
    p.setPen(QPen(QColor(20, 62, 130), qMax<qreal>(1.0, s / 40)));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(crate);
    p.drawLine(crate.topLeft(), crate.bottomRight());
    p.drawLine(crate.topRight(), crate.bottomLeft());

    // The V below it.
    QPainterPath v;
    v.moveTo(0.33 * s, 0.62 * s);
    v.lineTo(0.50 * s, 0.86 * s);
    v.lineTo(0.67 * s, 0.62 * s);
    p.setPen(
        QPen(QColor(255, 214, 90), qMax<qreal>(1.5, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
    return pm;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ApplicationEmblem(size));
    return icon;
}

QPixmap KeyPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor brass(214, 168, 52), edge(120, 88, 20);
    p.setPen(QPen(edge, qMax<qreal>(1.0, s / 24)));
    p.setBrush(brass);

    // Bow with its hole, then the shank and two bits, drawn as one outline so that they join cleanly.
    QPainterPath key;
    key.addEllipse(QRectF(0.06 * s, 0.30 * s, 0.40 * s, 0.40 * s));
    key.addRect(QRectF(0.42 * s, 0.45 * s, 0.52 * s, 0.10 * s));
    key.addRect(QRectF(0.78 * s, 0.55 * s, 0.08 * s, 0.16 * s));
    key.addRect(QRectF(0.64 * s, 0.55 * s, 0.08 * s, 0.12 * s));
    // The bow reaches x = 0.46 and the shank starts at 0.42; the default odd-even rule would leave
    // part of that overlap empty.
    key.setFillRule(Qt::WindingFill);
    p.drawPath(key.simplified());
    p.setBrush(Qt::white);
    // Shares the bow's centre at (0.26, 0.50); it is painted white, so the hole is not transparent
    // like the ground.
    p.drawEllipse(QRectF(0.17 * s, 0.41 * s, 0.18 * s, 0.18 * s));
    return pm;
}

} // namespace vx
