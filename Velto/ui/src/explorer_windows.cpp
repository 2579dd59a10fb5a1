#include "explorer_windows.hpp"

#include <orlim/file_io.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/atomic_write.hpp>

namespace velto::ui {

namespace {

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

ExplorerWindows::~ExplorerWindows() { closeAll(); }

QWidget* ExplorerWindows::window(const std::string& key) const {
    for (const auto& [stored, window] : m_windows) {
        if (stored == key && window) return window;
    }
    return nullptr;
}

QWidget* ExplorerWindows::open(const std::string& key, const Factory& make) {
    std::erase_if(m_windows, [](const auto& entry) { return entry.second.isNull(); });
    if (QWidget* existing = window(key)) {
        bringToFront(existing);
        return existing;
    }
    QWidget* made = make();
    if (!made) return nullptr;
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->resize(kDefaultSize);
    m_windows.emplace_back(key, made);
    made->show();
    return made;
}

bool ExplorerWindows::retarget(const QWidget* window, const std::string& key) {
    if (QWidget* existing = this->window(key); existing && existing != window) {
        bringToFront(existing);
        return false;
    }
    for (auto& [stored, shown] : m_windows) {
        if (shown == window) stored = key;
    }
    return true;
}

std::vector<std::string> ExplorerWindows::openTargets() const {
    std::vector<std::string> keys;
    for (const auto& [stored, window] : m_windows) {
        if (window) keys.push_back(stored);
    }
    return keys;
}

void ExplorerWindows::closeAll() {
    for (auto& [stored, window] : m_windows) {
        if (window) delete window.data();
    }
    m_windows.clear();
}

void ExplorerWindows::save(const std::filesystem::path& file, const std::vector<std::string>& targets) {
    try {
        orlim::Json list = orlim::Json::array();
        for (const std::string& target : targets) list.push_back(target);
        std::filesystem::create_directories(file.parent_path());
        const std::string text = orlim::writeJson(list, orlim::JsonLayout::Pretty);
        atomicWrite(orlim::ByteView(text.data(), text.size()), file);
    } catch (const std::exception&) {
    }
}

std::vector<std::string> ExplorerWindows::load(const std::filesystem::path& file) {
    std::error_code error;
    const std::optional<std::string> text = orlim::fileio::readFile(file, error);
    const std::optional<orlim::Json> list = text ? orlim::tryParseJson(*text) : std::nullopt;
    std::vector<std::string> targets;
    if (!list || !list->is_array()) return targets;
    for (const orlim::Json& item : *list) {
        if (item.is_string()) targets.push_back(item.get<std::string>());
    }
    return targets;
}

}  // namespace velto::ui
