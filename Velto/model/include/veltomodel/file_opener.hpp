// Hands files, folders and links to the desktop: the default application
// opens them, or the file manager shows them selected. The toolkit layer
// gives the one the app uses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velto {

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // A file or folder path, or a link such as "https://…".
    virtual void open(const std::string& target) = 0;
    virtual void showItems(const std::vector<std::filesystem::path>& items) = 0;
};

}  // namespace velto
