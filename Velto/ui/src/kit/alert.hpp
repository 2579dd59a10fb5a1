// The views' message boxes, made from the model's texts: always plain text,
// window-modal over the window of their parent, and deleted once closed
// unless kept for reuse. Main thread only.
#pragma once

#include <functional>

#include <QString>

class QMessageBox;
class QWidget;

namespace velto {
struct InstancePageAlert;
}

namespace velto::ui {

struct Alert {
    enum class Icon { none, information, warning };

    Icon icon = Icon::none;
    QString title;        // in the title bar
    QString text;         // the message
    QString informative;  // under the message; none when empty
    QString accept;       // none when empty
    bool destructive = false;
    QString cancel = "OK";
    QString objectName;
    bool deleteOnClose = true;

    // A question of the model: its title as the window's title and the
    // message's headline, its message under it; a destructive one is a
    // warning, the others information.
    static Alert of(const InstancePageAlert& alert);
    // A message with OK alone.
    static Alert message(Icon icon, const QString& title, const QString& text, const QString& objectName);

    // The box, not yet shown. `answered` gets true when the accept button
    // closed it, false for any other way; once per closing.
    QMessageBox* make(QWidget* parent, std::function<void(bool accepted)> answered = {}) const;
    // The box, shown.
    QMessageBox* open(QWidget* parent, std::function<void(bool accepted)> answered = {}) const;
};

}  // namespace velto::ui
