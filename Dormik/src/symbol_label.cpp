#include "dormik/symbol_label.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace dormik {

SymbolLabel::SymbolLabel(Symbol symbol, const QColor& symbolColor, const QString& text, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolColor(symbolColor), m_icon(new QLabel(this)), m_text(new QLabel(text, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_icon->setObjectName("symbol");
    m_text->setObjectName("text");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
}

void SymbolLabel::setWordWrap(bool wrap) {
    m_text->setWordWrap(wrap);
}

void SymbolLabel::paintSymbol() {
    const QFontMetrics metrics(m_text->font());
    const int size = metrics.ascent();
    m_icon->setPixmap(symbolPixmap(m_symbol, m_symbolColor, size, devicePixelRatioF()));
    m_icon->setFixedSize(size, metrics.height());
    m_icon->setAlignment(Qt::AlignCenter);
}

}  // namespace dormik
