// Shows a window that may be hidden or behind others, raised and active.
// Main thread only.
#pragma once

class QWidget;

namespace velto::ui {

void bringToFront(QWidget* window);

}  // namespace velto::ui
