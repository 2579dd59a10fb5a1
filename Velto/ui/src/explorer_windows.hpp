// The Backup Explorer's windows: one per distinct target, an existing one
// brought to the front when its target is opened again. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <veltomodel/explorer_target.hpp>

namespace velto::ui {

class ExplorerWindows {
public:
    static constexpr QSize kDefaultSize{1180, 760};
    using Factory = std::function<QWidget*()>;

    ExplorerWindows() = default;
    ExplorerWindows(const ExplorerWindows&) = delete;
    ExplorerWindows& operator=(const ExplorerWindows&) = delete;
    ~ExplorerWindows();

    // `make` is called only when no window shows `target` yet.
    QWidget* open(const ExplorerTarget& target, const Factory& make);
    QWidget* window(const ExplorerTarget& target) const;
    // The Backup menu of `window` chose `target`. When another window shows
    // it already, that one comes to the front, `window` keeps its target and
    // the answer is false; otherwise `window` is kept under `target` from now on.
    bool retarget(const QWidget* window, const ExplorerTarget& target);
    // The targets of the windows still open, in the order they were opened.
    std::vector<ExplorerTarget> openTargets() const;
    void closeAll();

private:
    std::vector<std::pair<ExplorerTarget, QPointer<QWidget>>> m_windows;
};

}  // namespace velto::ui
