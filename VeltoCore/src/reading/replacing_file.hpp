// Exported files (orlim/fs/create_or_replace.hpp): a new one written where it
// is named, one already there replaced whole, with the permissions the caller
// asks for less the umask, as any new file, and flushed to disk. Safe from
// any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <orlim/fs/create_or_replace.hpp>

namespace velto::reading {

// Fills `destination` through `fill`, created with `mode` less the umask when
// the name is free, else through a temporary file renamed over it. A new
// file is flushed with its folder, or noted in `deferred` for one later
// flush; a replacement is flushed before and after its rename. On any
// failure a new file is removed, a replaced one keeps what it held, and the
// error (a filesystem_error for the file steps) is passed on.
void writeFile(const std::filesystem::path& destination, mode_t mode, const std::function<void(int fd)>& fill,
               orlim::fileio::DeferredFlush* deferred = nullptr);

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file);
// Copies a regular file's bytes into `fd` in the kernel where it can.
void copyContents(const std::filesystem::path& source, int fd, const std::filesystem::path& target);

}  // namespace velto::reading
