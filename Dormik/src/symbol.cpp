/*
 * Draws each Symbol with QPainter on a 24-unit square grid, and symbolPixmap scales that grid to
 * the requested pixel size, so no shape's coordinates depend on the output size. draw picks one
 * helper per symbol, and some helpers are shared: the lock also sits inside the shield, and the
 * exclamation stroke appears in both the circle and the triangle. symbolIcon keeps a 1x and a 2x
 * rendering, and QIcon picks between them.
 */
#include "dormik/symbol.hpp"

#include <QPainter>
#include <QPainterPath>

namespace dormik {

namespace {

// Every shape is drawn on a 24 x 24 grid and scaled to the pixmap.
void drawExclamation(QPainter& painter, const QColor& color, double top, double bottom, double dotY) {
    // A round-capped stroke from top to bottom, then a filled dot of radius 1.5 at dotY below it.
    QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(12, top), QPointF(12, bottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, dotY), 1.5, 1.5);
}

void drawLock(QPainter& painter, const QColor& color, const QRectF& body) {
    // The shackle follows the body's width: for the lockFill body, 15 wide with its top at 10.5,
    // the shackle box is 9.3 wide and 12.09 tall, starts at y 2.6 and is centred on x 12.
    const double shackleWidth = body.width() * 0.62;
    QRectF shackle(body.center().x() - shackleWidth / 2, body.top() - shackleWidth * 0.85, shackleWidth,
                   shackleWidth * 1.3);
    painter.setPen(QPen(color, body.width() * 0.16));
    painter.setBrush(Qt::NoBrush);
    // The upper half of the ellipse (angles are in sixteenths of a degree); the two lines carry
    // its ends down to the body's top.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(body, body.width() * 0.14, body.width() * 0.14);
}

void drawGear(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Eight teeth 45 degrees apart, each drawn in a frame rotated about the centre; save and
    // restore undo the translate and rotate before the next tooth.
    for (int tooth = 0; tooth < 8; ++tooth) {
        painter.save();
        painter.translate(12, 12);
        painter.rotate(tooth * 45.0);
        painter.drawRoundedRect(QRectF(-2.2, -11, 4.4, 5), 1, 1);
        painter.restore();
    }
    // Two circles in one path: under the path's default odd-even fill the inner circle stays
    // empty, which leaves a ring.
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 7.6, 7.6);
    ring.addEllipse(QPointF(12, 12), 3.2, 3.2);
    painter.drawPath(ring);
}

void drawChecklist(QPainter& painter, const QColor& color) {
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    for (int row = 0; row < 3; ++row) {
        const double y = 5 + row * 7;
        QPainterPath check;
        check.moveTo(2.5, y);
        check.lineTo(4.5, y + 2);
        check.lineTo(8, y - 2);
        painter.drawPath(check);
        painter.drawLine(QPointF(11, y), QPointF(21.5, y));
    }
}

void drawGlobe(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // A narrower ellipse of the same height draws the meridians; the three horizontal lines are
    // the equator and two parallels.
    painter.drawEllipse(QPointF(12, 12), 4.2, 9.5);
    painter.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
    painter.drawLine(QPointF(4, 7), QPointF(20, 7));
    painter.drawLine(QPointF(4, 17), QPointF(20, 17));
}

void drawShield(QPainter& painter, const QColor& color) {
    QPainterPath shield;
    shield.moveTo(12, 1.5);
    shield.lineTo(20.5, 4.5);
    // Two cubic curves form the lower sides and meet at the point (12, 22.5); closeSubpath joins
    // the left side back to the apex.
    shield.cubicTo(20.5, 14, 17, 19.5, 12, 22.5);
    shield.cubicTo(7, 19.5, 3.5, 14, 3.5, 4.5);
    shield.closeSubpath();
    painter.setPen(QPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shield);
    drawLock(painter, color, QRectF(8.5, 11, 7, 5.5));
}

void drawEye(QPainter& painter, const QColor& color) {
    QPainterPath outline;
    outline.moveTo(1.5, 12);
    // Two quadratic curves, pulled up and down through (12, 1) and (12, 23), make the almond
    // outline; the filled circle is the pupil.
    outline.quadTo(12, 1, 22.5, 12);
    outline.quadTo(12, 23, 1.5, 12);
    painter.setPen(QPen(color, 1.7));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, 12), 3.6, 3.6);
}

void draw(QPainter& painter, Symbol symbol, const QColor& color) {
    switch (symbol) {
    case Symbol::checkmarkCircleFill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 12), 11, 11);
        QPainterPath check;
        check.moveTo(6.8, 12.4);
        check.lineTo(10.4, 16);
        check.lineTo(17.2, 8.4);
        // The check is stroked in white over the filled circle, whatever colour the symbol has.
        painter.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
        break;
    }
    case Symbol::exclamationmarkCircle:
        painter.setPen(QPen(color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(12, 12), 10, 10);
        drawExclamation(painter, color, 6.5, 13, 17);
        break;
    case Symbol::exclamationmarkTriangle: {
        QPainterPath triangle;
        triangle.moveTo(12, 2);
        triangle.lineTo(22.5, 21);
        triangle.lineTo(1.5, 21);
        triangle.closeSubpath();
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);
        drawExclamation(painter, color, 8.5, 14, 17.6);
        break;
    }
    case Symbol::lockFill:
        drawLock(painter, color, QRectF(4.5, 10.5, 15, 11.5));
        break;
    case Symbol::eye:
        drawEye(painter, color);
        break;
    case Symbol::gearshape:
        drawGear(painter, color);
        break;
    case Symbol::checklist:
        drawChecklist(painter, color);
        break;
    case Symbol::network:
        drawGlobe(painter, color);
        break;
    case Symbol::lockShield:
        drawShield(painter, color);
        break;
    }
}

}  // namespace

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int points, qreal devicePixelRatio) {
    // The pixel size is rounded from points times ratio: 11 points at 1.5 gives 17 pixels, and the
    // painter is scaled by 17/24 so the grid fills the pixmap. The ratio is set only after
    // painting, so drawing works in raw pixels and the pixmap then reports its size in points.
    const int pixels = static_cast<int>(points * devicePixelRatio + 0.5);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixels / 24.0, pixels / 24.0);
    draw(painter, symbol, color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(Symbol symbol, const QColor& color, int points) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, color, points, 1.0));
    icon.addPixmap(symbolPixmap(symbol, color, points, 2.0));
    return icon;
}

}  // namespace dormik
