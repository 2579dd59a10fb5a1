#include "orlim/fs/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orlim::fileio {

void writeAll(int fd, std::string_view data, const std::filesystem::path& pathForErrors, const char* failure) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error(failure, pathForErrors,
                                                    std::error_code(errno, std::system_category()));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace orlim::fileio
