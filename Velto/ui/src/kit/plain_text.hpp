// Text that comes from a server, a backup or a shared folder, shown as it
// is: labels that never read it as markup, tooltips escaped so Qt cannot
// take them for rich text (and load their images), menu and button texts
// whose "&" marks no shortcut. Main thread only.
#pragma once

#include <string>

#include <QString>

class QLabel;
class QWidget;

namespace velto::ui {

// The model's UTF-8 text as Qt holds it.
inline QString qt(const std::string& text) { return QString::fromStdString(text); }

// A plain-text label.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainLabel(const std::string& text, QWidget* parent = nullptr);

// The tooltip that shows `text` character for character; empty for empty.
QString plainToolTip(const QString& text);
QString plainToolTip(const std::string& text);
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QWidget* widget, const std::string& text);

// A menu item's, button's or group box's title shown as it is.
QString plainTitle(const QString& text);
QString plainTitle(const std::string& text);

}  // namespace velto::ui
