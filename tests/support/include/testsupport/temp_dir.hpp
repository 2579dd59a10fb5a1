// A temporary folder removed with everything in it when the object goes.
// Not shared between threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;
    // Reads a whole file; empty when it does not exist.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path m_path;
};

}  // namespace velto::testing
