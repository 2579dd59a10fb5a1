// The status and tab symbols of the app, drawn as vector shapes so they look
// the same on every desktop theme and on the offscreen platform. Main thread
// only (they paint QPixmaps).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace dormik {

enum class Symbol {
    checkmarkCircleFill,
    exclamationmarkCircle,
    exclamationmarkTriangle,
    lockFill,
    eye,
    gearshape,
    checklist,
    network,
    lockShield,
};

// A square pixmap of `points` size, drawn for the given pixel ratio.
QPixmap symbolPixmap(Symbol symbol, const QColor& color, int points, qreal devicePixelRatio = 1.0);
// The same as an icon with 1x and 2x pixmaps.
QIcon symbolIcon(Symbol symbol, const QColor& color, int points);

}  // namespace dormik
