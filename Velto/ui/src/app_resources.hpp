// Where the app finds what it ships beside the program (the licence and the
// notices, in <prefix>/share/velto, found from the executable's folder, also
// in the build tree) and the administrators' folder of guides and profiles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velto {
class FileOpener;
}

namespace velto::ui {

class AppResources {
public:
    static constexpr const char* kAdminFolder = "/usr/share/velto";

    AppResources(std::filesystem::path executableFolder, std::filesystem::path adminFolder = kAdminFolder);
    // From the running program's location.
    static AppResources forRunningApp();

    const std::filesystem::path& adminFolder() const { return m_adminFolder; }
    bool hasAdminFolder() const;
    // The shipped file "<name>.<extension>", or nothing when it is missing.
    std::optional<std::filesystem::path> file(const std::string& name, const std::string& extension) const;
    // Opens the file in the default viewer for its type. A missing file
    // opens nothing and gives why, for the user.
    std::optional<std::string> openLegal(FileOpener& opener, const std::string& name,
                                         const std::string& extension) const;

private:
    std::filesystem::path m_executableFolder;
    std::filesystem::path m_adminFolder;
};

}  // namespace velto::ui
