/*
 * Builds the note widget and maps the model's tones to tints; setNote shows, hides and refills the
 * widget only when the note differs from the one it holds.
 */
#include "instance_page_note.hpp"

#include <QHBoxLayout>

#include "kit/plain_text.hpp"

namespace velto::ui {

Tint tintOf(SectionLine::Tone tone) {
    switch (tone) {
        case SectionLine::Tone::green: return Tint::green;
        case SectionLine::Tone::orange: return Tint::orange;
        case SectionLine::Tone::red: return Tint::red;
        case SectionLine::Tone::secondary: return Tint::secondary;
    }
    // Reached only for a tone outside the four listed values, which then gets no tint.
    return Tint::none;
}

InstancePageNote::InstancePageNote(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = plainLabel(QString(), this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text, 1);
    // Starts hidden, so a note that never gets a value takes no room on the page.
    hide();
}

void InstancePageNote::setNote(const std::optional<InstancePageNotes::Note>& note) {
    // An equal note returns at once, so repeated refreshes with the same note reload neither the
    // pixmap nor the text.
    if (note == m_note) {
        return;
    }
    m_note = note;
    setVisible(note.has_value());
    if (!note) {
        return;
    }
    m_symbolName = QString::fromStdString(note->symbol);
    m_icon->setPixmap(Symbols::pixmap(m_symbolName, 16, tintOf(note->tone), devicePixelRatioF()));
    m_text->setText(QString::fromStdString(note->text));
    setTextTint(m_text, tintOf(note->tone));
}

}  // namespace velto::ui
