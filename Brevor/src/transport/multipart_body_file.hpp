// The body of a one-file multipart/form-data upload, assembled on disk so a
// file of any size is streamed and never held in memory. The copy is private
// to the user (0600) and removed when the object goes. While it is sent, a
// thread of its own copies the file into it, so copying and sending overlap;
// `read` never gets ahead of the copy. `read` is for one thread at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace brevor::detail {

class MultipartBodyFile {
public:
    static constexpr std::size_t kChunkSize = 4 * 1024 * 1024;

    // Opens the source, which must be a regular file (a FIFO or a device may
    // never end), creates the copy in `directory` with "--boundary" and the
    // part's two header lines, and starts copying the source's bytes and the
    // closing delimiter after them. Throws APIError::transport when the copy
    // cannot be created, and std::filesystem::filesystem_error when the source
    // cannot be opened or is not a regular file; nothing is left behind then.
    MultipartBodyFile(const std::filesystem::path& directory, const std::filesystem::path& source,
                      std::string_view fieldName, std::string_view boundary);
    // Stops the copy and removes the file.
    ~MultipartBodyFile();
    MultipartBodyFile(const MultipartBodyFile&) = delete;
    MultipartBodyFile& operator=(const MultipartBodyFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The whole body's length, fixed when the source was opened.
    std::uint64_t size() const { return m_size; }

    // The next bytes of the body, up to `capacity`, once the copy holds them;
    // 0 at the end. Throws std::filesystem::filesystem_error when the copy
    // failed: the source could not be read, or ended before the length it
    // had when it was opened.
    std::size_t read(char* buffer, std::size_t capacity);

    // A name for a quoted header parameter: '"', CR and LF become %22, %0D
    // and %0A, so a name can neither end the quotes nor add a header line.
    static std::string escapeName(std::string_view name);

private:
    void copy(int source, std::uint64_t sourceSize, std::string tail);

    std::filesystem::path m_path;
    std::filesystem::path m_source;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_sent = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_written = 0;  // bytes of the body in the file so far
    std::optional<std::filesystem::filesystem_error> m_failure;
    bool m_stop = false;
    std::thread m_copier;
};

}  // namespace brevor::detail
