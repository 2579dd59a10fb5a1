// Writing every byte to a descriptor, however many write(2) calls it takes.
// Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

namespace orlim::fileio {

// Retries short and interrupted writes. Throws
// filesystem_error(failure, pathForErrors, errno).
void writeAll(int fd, std::string_view data, const std::filesystem::path& pathForErrors, const char* failure);

// Copies what is left to read of `from` to `to` through a buffer. Throws
// filesystem_error(readFailure, source, errno) or (writeFailure, target, errno).
void copyAll(int from, int to, const std::filesystem::path& source, const std::filesystem::path& target,
             const char* readFailure, const char* writeFailure);

}  // namespace orlim::fileio
