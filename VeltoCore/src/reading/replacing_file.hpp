// Exported files replaced whole (orlim/fs/atomic_replace.hpp), with the
// permissions the caller asks for less the umask, as any new file, flushed to
// disk before and after the rename. Safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace velto::reading {

// Fills a temporary file created with `mode` less the umask through `fill`,
// flushes it and renames it over `destination`, then flushes the folder.
// On any failure the temporary file is removed, the destination untouched,
// and the error (a filesystem_error for the file steps) passed on.
void replaceFile(const std::filesystem::path& destination, mode_t mode, const std::function<void(int fd)>& fill);

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file);
// Copies a regular file's bytes into `fd` in the kernel where it can.
void copyContents(const std::filesystem::path& source, int fd, const std::filesystem::path& target);

}  // namespace velto::reading
