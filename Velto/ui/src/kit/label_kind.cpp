/*
 * Maps each LabelKind to a font or a colour. For the size kinds, labelFont scales the given base
 * font by a fixed factor and weight; the two code kinds swap in the system fixed-width font
 * instead. labelColor and setLabelKind handle the two colour kinds through the palette's
 * placeholder role or a red tint. setLabelKind works on the widget's present font, so a list of
 * kinds is applied in order, and two size kinds compound.
 */
#include "kit/label_kind.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

// At 1.0 the point size is not touched; otherwise a 12 pt base at 1.35 becomes 16.2 pt. The weight
// is always set, and for callout and caption that is the base's own weight.
QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    if (factor != 1.0) font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Starts from the system fixed-width font rather than base, so base's size carries over only when
// factor differs from 1.0. On a 12 pt base, codeCaption gives 10.2 pt, while code keeps the fixed
// font's own size.
QFont fixed(const QFont& base, double factor) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (factor != 1.0) font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

}  // namespace

QFont labelFont(LabelKind kind, const QFont& base) {
    switch (kind) {
        case LabelKind::largeTitle: return scaled(base, 1.5, QFont::DemiBold);
        case LabelKind::title: return scaled(base, 1.35, QFont::DemiBold);
        case LabelKind::sheetTitle: return scaled(base, 1.2, QFont::DemiBold);
        case LabelKind::boxTitle: return scaled(base, 1.05, QFont::Bold);
        case LabelKind::headline: return scaled(base, 1.0, QFont::Bold);
        case LabelKind::groupHeader: return scaled(base, 0.9, QFont::Bold);
        case LabelKind::emphasis: return scaled(base, 1.0, QFont::Medium);
        case LabelKind::callout: return scaled(base, 0.95, base.weight());
        case LabelKind::caption: return scaled(base, 0.85, base.weight());
        case LabelKind::code: return fixed(base, 1.0);
        case LabelKind::codeCaption: return fixed(base, 0.85);
        // Colour kinds fall through and return base unchanged, since they set a role or tint
        // instead of a font.
        case LabelKind::secondary:
        case LabelKind::error: break;
    }
    return base;
}

QColor labelColor(LabelKind kind, const QPalette& palette) {
    switch (kind) {
        case LabelKind::secondary: return palette.color(QPalette::PlaceholderText);
        case LabelKind::error: return tintColor(Tint::red);
        // Every size kind takes the palette's window text colour.
        default: return palette.color(QPalette::WindowText);
    }
}

void setLabelKind(QWidget* widget, LabelKind kind) {
    switch (kind) {
        // Colour kinds change only the foreground and leave the font; size kinds replace the font
        // with one derived from the widget's current font.
        case LabelKind::secondary: widget->setForegroundRole(QPalette::PlaceholderText); break;
        case LabelKind::error: setTextTint(widget, Tint::red); break;
        default: widget->setFont(labelFont(kind, widget->font())); break;
    }
}

// Applied in list order, so {caption, secondary} sets both the font and the colour.
void setLabelKind(QWidget* widget, std::initializer_list<LabelKind> kinds) {
    for (LabelKind kind : kinds) setLabelKind(widget, kind);
}

QLabel* plainLabel(const QString& text, std::initializer_list<LabelKind> kinds, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    setLabelKind(label, kinds);
    return label;
}

}  // namespace velto::ui
