// Keeps what the model asked the desktop to open or show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "veltomodel/file_opener.hpp"

namespace velto::testing {

class RecordingFileOpener final : public FileOpener {
public:
    void open(const std::string& target) override { opened.push_back(target); }
    void showItems(const std::vector<std::filesystem::path>& items) override { shown.push_back(items); }

    std::vector<std::string> opened;
    std::vector<std::vector<std::filesystem::path>> shown;
};

}  // namespace velto::testing
