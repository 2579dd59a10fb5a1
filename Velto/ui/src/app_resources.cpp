/*
 * Finds files shipped beside the program by trying two share/velto folders relative to the
 * executable's folder. It tries the installed layout (one level up) first, then a folder under the
 * executable's own folder. It opens a found file through a FileOpener. When no file is found, it
 * returns a message the user can read. It also tells whether the administrators' folder exists.
 */
#include "app_resources.hpp"

#include <system_error>

#include <QCoreApplication>

#include <veltomodel/file_opener.hpp>

namespace velto::ui {

AppResources::AppResources(std::filesystem::path executableFolder, std::filesystem::path adminFolder)
    : m_executableFolder(std::move(executableFolder)), m_adminFolder(std::move(adminFolder)) {}

AppResources AppResources::forRunningApp() {
    return AppResources(QCoreApplication::applicationDirPath().toStdString());
}

// The error_code overload makes an unreadable or missing folder count as absent; it does not
// throw.
bool AppResources::hasAdminFolder() const {
    std::error_code error;
    return std::filesystem::exists(m_adminFolder, error);
}

std::optional<std::filesystem::path> AppResources::file(const std::string& name, const std::string& extension) const {
    const std::string fileName = name + "." + extension;
    for (const std::filesystem::path& folder :
         {m_executableFolder / ".." / "share" / "velto", m_executableFolder / "share" / "velto"}) {
        std::error_code error;
        // weakly_canonical resolves the "..", so the returned path is absolute-looking and clean.
        // The first folder that holds a regular file wins.
        const std::filesystem::path candidate = std::filesystem::weakly_canonical(folder / fileName, error);
        if (!error && std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AppResources::openLegal(FileOpener& opener, const std::string& name,
                                                   const std::string& extension) const {
    const auto path = file(name, extension);
    if (!path) {
        // The message names only the installed location. For example,
        // "/opt/velto/bin/../share/velto" is normalised to "/opt/velto/share/velto".
        return name + "." + extension + " is not installed with this copy of Velto: it belongs in " +
               (m_executableFolder / ".." / "share" / "velto").lexically_normal().string() + ".";
    }
    opener.open(path->string());
    return std::nullopt;
}

}  // namespace velto::ui
