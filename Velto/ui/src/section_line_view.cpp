/*
 * Draws one SectionLine as a row of three parts: a tinted symbol, the title, and a right-aligned
 * detail that wraps. The line's help text becomes the row's tooltip. tint maps the line's tone to
 * a Tint of the same name. The row's font is set smaller before the child labels are made, so they
 * inherit it.
 */
#include "section_line_view.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace velto::ui {

// Each Tone case returns its same-named Tint; Tint::none is returned only for a value outside
// those four cases.
Tint SectionLineView::tint(SectionLine::Tone tone) {
    switch (tone) {
        case SectionLine::Tone::green:
            return Tint::green;
        case SectionLine::Tone::orange:
            return Tint::orange;
        case SectionLine::Tone::red:
            return Tint::red;
        case SectionLine::Tone::secondary:
            return Tint::secondary;
    }
    return Tint::none;
}

SectionLineView::SectionLineView(const SectionLine& line, QWidget* parent) : QWidget(parent) {
    QFont caption = font();
    // Scales the widget's font to 85 percent, so 13 points becomes 11.05; it is set before the
    // labels exist so they inherit it.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
    setToolTip(QString::fromStdString(line.helpText));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(
        Symbols::pixmap(QString::fromStdString(line.symbol), 12, tint(line.tone), devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_title = new QLabel(QString::fromStdString(line.title), this);
    // Plain text keeps any markup characters in a title from being read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title, 0, Qt::AlignTop);
    m_detail = new QLabel(QString::fromStdString(line.detail), this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_detail->setWordWrap(true);
    // The detail takes the stretch and wraps, so a long detail grows downward while the title
    // keeps its width.
    layout->addWidget(m_detail, 1, Qt::AlignTop);
}

}  // namespace velto::ui
