/*
 * Shows, raises and activates the window, in that order.
 */
#include "kit/bring_to_front.hpp"

#include <QWidget>

namespace velto::ui {

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace velto::ui
