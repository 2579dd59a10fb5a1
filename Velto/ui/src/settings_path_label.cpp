/*
 * Keeps the whole path in m_fullText and shows a copy shortened in the middle to the label's
 * current width. The copy is redone on every resize and on every setFullText.
 */
#include "settings_path_label.hpp"

#include <QResizeEvent>

#include "kit/plain_text.hpp"

namespace velto::ui {

SettingsPathLabel::SettingsPathLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored horizontal policy lets the layout make the label narrower than the path, so the
    // text is elided and the window does not grow.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SettingsPathLabel::setFullText(const QString& text) {
    m_fullText = text;
    setPlainToolTip(this, text);
    elide();
}

QSize SettingsPathLabel::minimumSizeHint() const {
    return QSize(60, QLabel::minimumSizeHint().height());
}

QSize SettingsPathLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(m_fullText), QLabel::sizeHint().height());
}

void SettingsPathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void SettingsPathLabel::elide() {
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

}  // namespace velto::ui
