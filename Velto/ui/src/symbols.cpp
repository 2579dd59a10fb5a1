/*
 * Turns symbol names into images. A name maps to ":/symbols/<name>.svg" in this library's Qt
 * resources, and that SVG's "currentColor" is replaced by a tint's colour before QSvgRenderer
 * draws it. icon() prefers the desktop theme's icon for untinted names listed in themeNames(),
 * else builds an icon from 16, 32 and 64 pixel pixmaps. tintColor() gives fixed colours for green,
 * orange and red, and palette-based ones otherwise.
 */
#include "symbols.hpp"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

// The symbols are compiled into this static library; its resources must be
// registered by hand before the first lookup.
static void registerSymbolResources() { Q_INIT_RESOURCE(velto_ui); }

namespace velto::ui {
namespace {

// The theme names of the freedesktop icon naming specification for the
// symbols that have a close match.
const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names = {
        {"plus", "list-add"},
        {"minus", "list-remove"},
        {"folder", "folder"},
        {"externaldrive", "drive-harddisk"},
        {"icloud", "folder-remote"},
        {"doc.text", "text-x-generic"},
        {"trash", "edit-delete"},
        {"arrow.clockwise", "view-refresh"},
        {"info.circle", "dialog-information"},
        {"gearshape", "preferences-system"},
        {"magnifyingglass", "edit-find"},
        {"pencil", "document-edit"},
        {"play.fill", "media-playback-start"},
        {"pause.fill", "media-playback-pause"},
        {"stop.fill", "media-playback-stop"},
        {"square.and.arrow.down", "document-save"},
        {"square.and.arrow.up", "document-send"},
    };
    return names;
}

QString resourcePath(const QString& name) {
    // A function-local static runs the registration exactly once, on the first path lookup.
    static const bool registered = [] {
        registerSymbolResources();
        return true;
    }();
    (void)registered;
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

QByteArray tintedSvg(const QString& name, const QColor& color) {
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // A symbol that is not bundled gives empty bytes; the renderer is then invalid and the
        // pixmap stays transparent.
        return {};
    }
    QByteArray svg = file.readAll();
    // Every "currentColor" becomes the tint as "#rrggbb".
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

}  // namespace

QColor tintColor(Tint tint) {
    switch (tint) {
    case Tint::green: return QColor(0x28, 0xa7, 0x45);
    case Tint::orange: return QColor(0xe8, 0x8a, 0x00);
    case Tint::red: return QColor(0xd7, 0x2c, 0x2c);
    case Tint::secondary: {
        // The palette's placeholder colour is translucent; SVG colours are not.
        const QPalette palette = QApplication::palette();
        const QColor text = palette.color(QPalette::WindowText);
        const QColor window = palette.color(QPalette::Window);
        // Mixes text and window five to four per channel. Black text on a white window gives (0*5
        // + 255*4)/9 = 113 per channel.
        return QColor((text.red() * 5 + window.red() * 4) / 9, (text.green() * 5 + window.green() * 4) / 9,
                      (text.blue() * 5 + window.blue() * 4) / 9);
    }
    case Tint::accent: return QApplication::palette().color(QPalette::Highlight);
    // Tint::none falls through to the palette's plain text colour.
    case Tint::none: break;
    }
    return QApplication::palette().color(QPalette::WindowText);
}

// Both the window-text and text roles get the tint, and the foreground role is set to window text.
void setTextTint(QWidget* widget, Tint tint) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tintColor(tint));
    palette.setColor(QPalette::Text, tintColor(tint));
    widget->setPalette(palette);
    widget->setForegroundRole(QPalette::WindowText);
}

bool Symbols::has(const QString& name) { return QFile::exists(resourcePath(name)); }

QPixmap Symbols::pixmap(const QString& name, int size, Tint tint, qreal devicePixelRatio) {
    QSvgRenderer renderer(tintedSvg(name, tintColor(tint)));
    // The pixmap is sized in device pixels: size 22 at ratio 2 gives 44 by 44, which the ratio set
    // below lays out as 22.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon Symbols::icon(const QString& name, Tint tint) {
    if (tint == Tint::none) {
        const auto theme = themeNames().find(name);
        if (theme != themeNames().end() && QIcon::hasThemeIcon(*theme)) {
            return QIcon::fromTheme(*theme);
        }
    }
    QIcon icon;
    // The three sizes are drawn at ratio 1.0; the icon picks among them by the size asked for.
    for (int size : {16, 32, 64}) {
        icon.addPixmap(pixmap(name, size, tint));
    }
    return icon;
}

}  // namespace velto::ui
