/*
 * Keeps target–window pairs in opening order, each window held by a QPointer that becomes null
 * once the window closes and deletes itself. open prunes closed entries, reuses a window that
 * already shows the target, or builds one from the factory. retarget re-files a window whose
 * Backup menu chose another target.
 */
#include "explorer_windows.hpp"

#include "kit/bring_to_front.hpp"

namespace velto::ui {

ExplorerWindows::~ExplorerWindows() { closeAll(); }

QWidget* ExplorerWindows::window(const ExplorerTarget& target) const {
    for (const auto& [stored, window] : m_windows) {
        if (stored == target && window) return window;
    }
    return nullptr;
}

QWidget* ExplorerWindows::open(const ExplorerTarget& target, const Factory& make) {
    // Pruning first keeps closed windows from piling up in the list and from being matched again.
    std::erase_if(m_windows, [](const auto& entry) { return entry.second.isNull(); });
    if (QWidget* existing = window(target)) {
        bringToFront(existing);
        return existing;
    }
    QWidget* made = make();
    if (!made) return nullptr;
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->resize(kDefaultSize);
    m_windows.emplace_back(target, made);
    made->show();
    return made;
}

bool ExplorerWindows::retarget(const QWidget* window, const ExplorerTarget& target) {
    // A window that retargets to the target it already shows finds itself here, so the answer is
    // true.
    if (QWidget* existing = this->window(target); existing && existing != window) {
        bringToFront(existing);
        return false;
    }
    for (auto& [stored, shown] : m_windows) {
        if (shown == window) stored = target;
    }
    return true;
}

std::vector<ExplorerTarget> ExplorerWindows::openTargets() const {
    std::vector<ExplorerTarget> targets;
    for (const auto& [stored, window] : m_windows) {
        if (window) targets.push_back(stored);
    }
    return targets;
}

void ExplorerWindows::closeAll() {
    for (auto& [stored, window] : m_windows) {
        // Deleting through data() closes windows that are still alive. Windows that already closed
        // are null and are skipped.
        if (window) delete window.data();
    }
    m_windows.clear();
}

}  // namespace velto::ui
