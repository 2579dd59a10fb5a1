// The body of a one-file multipart/form-data upload, assembled on disk so a
// file of any size is streamed and never held in memory. The file is private
// to the user (0600) and removed when the object goes. Not shared between threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevor::detail {

class MultipartBodyFile {
public:
    static constexpr std::size_t kChunkSize = 4 * 1024 * 1024;

    // Writes "--boundary", the part's two header lines, the source's bytes and
    // the closing delimiter into a new file in `directory`. Throws
    // APIError::transport when the file cannot be created, and
    // std::filesystem::filesystem_error when the source cannot be opened or
    // read or a write fails; nothing is left behind then.
    MultipartBodyFile(const std::filesystem::path& directory, const std::filesystem::path& source,
                      std::string_view fieldName, std::string_view boundary);
    ~MultipartBodyFile();
    MultipartBodyFile(const MultipartBodyFile&) = delete;
    MultipartBodyFile& operator=(const MultipartBodyFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // A name for a quoted header parameter: '"', CR and LF become %22, %0D
    // and %0A, so a name can neither end the quotes nor add a header line.
    static std::string escapeName(std::string_view name);

private:
    std::filesystem::path m_path;
};

}  // namespace brevor::detail
