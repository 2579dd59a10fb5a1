// Files, folders and links handed to the desktop: the default application
// opens them; items are shown selected through the file manager's D-Bus
// interface, else their folder is opened.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <veltomodel/file_opener.hpp>

namespace velto::ui {

class DesktopFileOpener final : public FileOpener {
public:
    // Told, on the main thread, why something was not opened: no
    // application on this computer takes it.
    using Failed = std::function<void(const std::string& why)>;

    void setFailureHandler(Failed failed) { *m_failed = std::move(failed); }
    void open(const std::string& target) override;
    void showItems(const std::vector<std::filesystem::path>& items) override;

    static std::string noApplicationFor(const std::string& target);

private:
    void fail(const std::string& target) const;

    // Shared with the file manager's late answer.
    std::shared_ptr<Failed> m_failed = std::make_shared<Failed>();
};

}  // namespace velto::ui
