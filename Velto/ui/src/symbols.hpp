// The app's symbols by their names ("checkmark.circle", "lock.fill"): the
// desktop's icon theme where it has a match, else the SVG bundled with the
// app. A tinted symbol is always the bundled one, drawn in that colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace velto::ui {

enum class Tint { none, green, orange, red, secondary, accent };

QColor tintColor(Tint tint);
// Draws the widget's text (a label's, a button's) in the tint.
void setTextTint(QWidget* widget, Tint tint);

class Symbols {
public:
    static QIcon icon(const QString& name, Tint tint = Tint::none);
    static QPixmap pixmap(const QString& name, int size, Tint tint = Tint::none, qreal devicePixelRatio = 1.0);
    // True when the app bundles the symbol (every name the views use).
    static bool has(const QString& name);
};

}  // namespace velto::ui
