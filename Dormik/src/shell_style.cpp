/*
 * Derives the shared fonts and text colours from the application font and a palette. Sizes are
 * rounded to whole pixels, and the secondary and tertiary colours are mixes of the palette's
 * window text and window background. Labels receive these colours through their own palette, set
 * for the active and inactive groups only.
 */
#include "dormik/shell_style.hpp"

#include <QApplication>
#include <QLabel>

namespace dormik {

QFont fontOfSize(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Pixel size rather than point size, so one point is one device-independent pixel; 10.5 rounds
    // to 11.
    font.setPixelSize(static_cast<int>(points + 0.5));
    font.setWeight(weight);
    return font;
}

QFont captionFont() {
    return fontOfSize(11);
}

namespace {

// share is the text's weight in each channel: black text on white at 0.62 gives 255 × 0.38 + 0.5 =
// 97.4, so 97.
QColor blended(const QPalette& palette, double share) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    auto mix = [share](int a, int b) { return static_cast<int>(a * share + b * (1 - share) + 0.5); };
    return QColor(mix(text.red(), back.red()), mix(text.green(), back.green()), mix(text.blue(), back.blue()));
}

// Only the enabled looks: a disabled label keeps the style's disabled colour.
void paintText(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    label->setPalette(palette);
}

}  // namespace

QColor secondaryTextColor(const QPalette& palette) {
    return blended(palette, 0.62);
}

QColor tertiaryTextColor(const QPalette& palette) {
    return blended(palette, 0.45);
}

void setSecondary(QLabel* label) {
    paintText(label, secondaryTextColor(label->palette()));
}

void setTertiary(QLabel* label) {
    paintText(label, tertiaryTextColor(label->palette()));
}

QLabel* makeCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont());
    setSecondary(label);
    return label;
}

}  // namespace dormik
