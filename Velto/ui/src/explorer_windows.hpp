// The Backup Explorer's windows: one per distinct target, an existing one
// brought to the front when its target is opened again. The targets of the
// open windows are saved at quit and reopened at launch.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace velto::ui {

class ExplorerWindows {
public:
    static constexpr QSize kDefaultSize{1180, 760};
    using Factory = std::function<QWidget*()>;

    ExplorerWindows() = default;
    ExplorerWindows(const ExplorerWindows&) = delete;
    ExplorerWindows& operator=(const ExplorerWindows&) = delete;
    ~ExplorerWindows();

    // `key` is the target's stored form; `make` is called only when no window
    // shows that target yet.
    QWidget* open(const std::string& key, const Factory& make);
    QWidget* window(const std::string& key) const;
    // The Backup menu of `window` chose the target stored as `key`. When
    // another window shows it already, that one comes to the front, `window`
    // keeps its target and the answer is false; otherwise `window` is kept
    // under `key` from now on.
    bool retarget(const QWidget* window, const std::string& key);
    // Stored forms of the windows still open, in the order they were opened.
    std::vector<std::string> openTargets() const;
    void closeAll();

    // One stored form per line of a JSON array; a file that cannot be read
    // gives none. Saving never throws: losing the list only loses restoring.
    static void save(const std::filesystem::path& file, const std::vector<std::string>& targets);
    static std::vector<std::string> load(const std::filesystem::path& file);

private:
    std::vector<std::pair<std::string, QPointer<QWidget>>> m_windows;
};

}  // namespace velto::ui
