// Writing below a folder that others may write (an instance folder on a
// share): every step is taken in a folder held open, reached from the root
// as openFolderBeneath reaches it, so nothing is created, renamed or deleted
// through a link. Stateless; thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "orlim/file_io.hpp"
#include "orlim/fs/rename_no_replace.hpp"

namespace orlim::fileio {

// Opens the folder `relative` below `root`, making the missing ones one by
// one (0777 less the umask). A link, a file or anything else in a folder's
// place is refused (FileIoError::notRealFolder, its path in `refused`), never
// followed. Nothing, with `error` set, when it cannot.
FileDescriptor makeFoldersBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                  std::error_code& error, std::filesystem::path* refused = nullptr);

// Opens the file `name` of the open folder `folder` for reading, non-blocking,
// only when it is a regular file (a link, FIFO, device or folder is
// FileIoError::notRegularFile); its size goes to `size` when given.
FileDescriptor openRegularAt(int folder, const std::string& name, std::error_code& error, off_t* size = nullptr);

// Opens the file `name` of the open folder `folder` for appending, made when
// missing (0666 less the umask), and readable when asked, under the same
// rule: anything but a regular file is FileIoError::notRegularFile, and a
// FIFO is never waited for. The descriptor blocks again once checked.
FileDescriptor openAppendingAt(int folder, const std::string& name, bool readable, std::error_code& error,
                               off_t* size = nullptr);

// Creates a new hidden file ".<name>.<random>.<suffix>" in the open folder
// (O_EXCL, so never through a link planted there) with `mode` less the umask;
// its name goes to `created`. The first attempt's random part is
// `firstRandom` when given (a writer of many files then draws no randomness
// per file). Throws filesystem_error(failure, folderPath/…).
FileDescriptor createHiddenFileAt(int folder, const std::filesystem::path& folderPath, std::string_view name,
                                  std::string_view suffix, mode_t mode, std::string& created,
                                  const char* failure = "cannot create a temporary file",
                                  std::string_view firstRandom = {});

// Writes `name` of the open folder whole through `fill`: a hidden temporary
// file beside it (its first random part `temporaryTag` when given), then one
// rename over the name, so readers see the old file or the new one; a link
// at the name is replaced, never written through. With `durable` the file is
// on disk before the rename and the folder's entry after it. On failure the
// temporary file is removed and filesystem_error(failure step,
// folderPath/name, errno) is thrown.
void replaceFileAt(int folder, const std::filesystem::path& folderPath, const std::string& name, bool durable,
                   const std::function<void(int fd)>& fill, std::string_view temporaryTag = {});
void replaceFileAt(int folder, const std::filesystem::path& folderPath, const std::string& name, bool durable,
                   std::string_view data, std::string_view temporaryTag = {});

// Removes `name` of the open folder `folder` with everything below it. Each
// entry is removed in its folder as opened with O_NOFOLLOW: a link is
// removed, never followed, so a link swapped in anywhere below takes nothing
// outside with it. Returns 0 (also when nothing was at the name), or the
// errno of the first failure; what could be removed before it is gone.
// Folders nested deeper than kMaxRemovedDepth are refused (ENAMETOOLONG).
inline constexpr int kMaxRemovedDepth = 256;
int removeTreeAt(int folder, const std::string& name);

}  // namespace orlim::fileio
