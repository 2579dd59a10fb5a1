/*
 * Shows a small symbol pixmap beside plain, word-wrapping text in a single row with no margins.
 * The constructor builds both labels and the layout, then paintSymbol sizes the symbol from the
 * text font's metrics; setTextFont calls it again so the symbol keeps pace with font changes.
 * Height-for-width is passed on to the text label, so long text grows the widget downward instead
 * of widening it.
 */
#include "dormik/symbol_label.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace dormik {

SymbolLabel::SymbolLabel(Symbol symbol, const QColor& symbolColor, const QString& text, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolColor(symbolColor), m_icon(new QLabel(this)), m_text(new QLabel(text, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_icon->setObjectName("symbol");
    m_text->setObjectName("text");
    // Plain text, so any markup in the caller's text is shown literally rather than rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag, layouts would never ask heightForWidth, and wrapped text could be clipped
    // to one line.
    policy.setHeightForWidth(true);
    m_text->setSizePolicy(policy);
    setSizePolicy(policy);
    // Top alignment keeps the symbol level with the first line when the text wraps onto several.
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    setAccessibleName(text);
    paintSymbol();
}

QString SymbolLabel::text() const {
    return m_text->text();
}

void SymbolLabel::setTextFont(const QFont& font) {
    m_text->setFont(font);
    paintSymbol();
}

void SymbolLabel::setTextColor(const QColor& color) {
    QPalette palette = m_text->palette();
    // Only the Active and Inactive groups are set, so the Disabled group keeps its own colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
    }
    m_text->setPalette(palette);
}

void SymbolLabel::setWordWrap(bool wrap) {
    m_text->setWordWrap(wrap);
}

bool SymbolLabel::hasHeightForWidth() const {
    // Unwrapped text has one fixed height, so height-for-width applies only while wrapping is on.
    return m_text->wordWrap();
}

// The wrapped text's own height, so a long warning takes no more room than
// its lines need.
int SymbolLabel::heightForWidth(int width) const {
    // The text gets what is left after the symbol and the gap; for example, 300 - 14 - 5 gives
    // 281.
    const int textWidth = width - m_icon->width() - layout()->spacing();
    // The inner max keeps the width passed on at least 1 when the widget is narrower than the
    // symbol; the outer max keeps one short line from being shorter than the symbol.
    return std::max(m_icon->height(), m_text->heightForWidth(std::max(1, textWidth)));
}

void SymbolLabel::paintSymbol() {
    const QFontMetrics metrics(m_text->font());
    // The symbol is slightly taller than the ascent; with ascent 12 and descent 4 it is 12 + 2 =
    // 14 pixels.
    const int size = metrics.ascent() + metrics.descent() / 2;
    m_icon->setPixmap(symbolPixmap(m_symbol, m_symbolColor, size, devicePixelRatioF()));
    // The box is one text line tall, so the centred pixmap lines up with the first line of text.
    m_icon->setFixedSize(size, metrics.height());
    m_icon->setAlignment(Qt::AlignCenter);
}

}  // namespace dormik
