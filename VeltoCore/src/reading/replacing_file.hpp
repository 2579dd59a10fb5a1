// Exported files (orlim/fs/atomic_replace.hpp): written whole to a hidden
// temporary file beside the destination and renamed into place, so a name
// never holds a partial file, with the permissions the caller asks for less
// the umask, as any new file, and flushed to disk. Safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <orlim/fs/create_or_replace.hpp>

namespace velto::reading {

// Fills `destination` through `fill`, created with `mode` less the umask.
// The file is flushed before its rename and the folder after, or, given
// `deferred`, a file taking a free name is noted there for one later flush.
// `temporaryTag` names the first temporary file tried (see ReplaceOptions).
// On any failure the temporary file is removed, the destination keeps what
// it held, and the error (a filesystem_error for the file steps) is passed on.
void writeFile(const std::filesystem::path& destination, mode_t mode, const std::function<void(int fd)>& fill,
               orlim::fileio::DeferredFlush* deferred = nullptr, std::string_view temporaryTag = {});
// The same for the file `name` of the open folder `folder` (O_PATH will do;
// `folderPath` names it in errors), every step taken in that folder, and a
// file taking a free name always noted in `deferred`. `name` leaves room for
// the temporary file's affix (ObjectExporter::kMaxExportNameBytes).
void writeFileAt(int folder, const std::filesystem::path& folderPath, const std::string& name, mode_t mode,
                 const std::function<void(int fd)>& fill, orlim::fileio::DeferredFlush& deferred,
                 std::string_view temporaryTag);

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file);
// Copies a regular file's bytes into `fd` in the kernel where it can.
void copyContents(const std::filesystem::path& source, int fd, const std::filesystem::path& target);

}  // namespace velto::reading
