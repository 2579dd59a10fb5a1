// Tooltips for text that comes from a server, a backup or a shared folder.
// Qt shows a tooltip that looks like markup as rich text (and loads its
// images), so such text is handed over escaped. Main thread only.
#pragma once

#include <string>

#include <QString>

class QWidget;

namespace velto::ui {

// The tooltip that shows `text` character for character; empty for empty.
QString plainToolTip(const QString& text);
QString plainToolTip(const std::string& text);
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QWidget* widget, const std::string& text);

}  // namespace velto::ui
