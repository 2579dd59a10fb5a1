// Files, folders and links handed to the desktop: the default application
// opens them; items are shown selected through the file manager's D-Bus
// interface, else their folder is opened.
#pragma once

#include <veltomodel/file_opener.hpp>

namespace velto::ui {

class DesktopFileOpener final : public FileOpener {
public:
    void open(const std::string& target) override;
    void showItems(const std::vector<std::filesystem::path>& items) override;
};

}  // namespace velto::ui
