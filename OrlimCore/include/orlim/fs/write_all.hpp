// Writing every byte to a descriptor, however many write(2) calls it takes.
// Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

namespace orlim::fileio {

// Retries short and interrupted writes. Throws
// filesystem_error(failure, pathForErrors, errno).
void writeAll(int fd, std::string_view data, const std::filesystem::path& pathForErrors, const char* failure);

}  // namespace orlim::fileio
