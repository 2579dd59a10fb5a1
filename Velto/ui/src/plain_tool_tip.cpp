#include "plain_tool_tip.hpp"

#include <QWidget>

namespace velto::ui {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // Escaped inside a paragraph, so Qt takes it as rich text it cannot
    // misread; line breaks stay line breaks.
    return "<p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p>";
}

QString plainToolTip(const std::string& text) { return plainToolTip(QString::fromStdString(text)); }

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTip(text)); }

void setPlainToolTip(QWidget* widget, const std::string& text) { widget->setToolTip(plainToolTip(text)); }

}  // namespace velto::ui
