/*
 * Builds plain-text labels, escaped tooltips and titles with doubled ampersands. Each std::string
 * overload converts from UTF-8 and calls the QString overload.
 */
#include "kit/plain_text.hpp"

#include <QLabel>
#include <QWidget>

namespace velto::ui {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* plainLabel(const std::string& text, QWidget* parent) { return plainLabel(QString::fromStdString(text), parent); }

QString plainToolTip(const QString& text) {
    // Empty text stays empty, so no tooltip appears instead of an empty paragraph.
    if (text.isEmpty()) return {};
    // Escaped inside a paragraph, so Qt takes it as rich text it cannot
    // misread; line breaks stay line breaks.
    return "<p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p>";
}

QString plainToolTip(const std::string& text) { return plainToolTip(QString::fromStdString(text)); }

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTip(text)); }

void setPlainToolTip(QWidget* widget, const std::string& text) { widget->setToolTip(plainToolTip(text)); }

// Each '&' is doubled so Qt shows a literal ampersand: "R&D" becomes "R&&D", and no shortcut is
// made.
QString plainTitle(const QString& text) { return QString(text).replace('&', "&&"); }

QString plainTitle(const std::string& text) { return plainTitle(QString::fromStdString(text)); }

}  // namespace velto::ui
