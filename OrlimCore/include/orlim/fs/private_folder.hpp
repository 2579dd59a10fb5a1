// Folders only this user may enter: made 0700 (the umask may narrow that,
// never widen it) and checked on what was opened. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <system_error>

#include "orlim/file_io.hpp"

namespace orlim::fileio {

// Makes the missing folders of `folder`, `folder` included, one by one and
// outermost first, each 0700, so none is ever wider for a moment; folders that
// exist are left as they are. Throws filesystem_error("create folder", …).
void makeMissingFolders(const std::filesystem::path& folder);

// Makes `folder` private: its missing parents as makeMissingFolders, the
// folder itself 0700, or an existing folder of this user narrowed to the
// user alone. Throws filesystem_error: ENOTDIR for something else in its
// place, EACCES for another user's folder.
void makePrivateFolder(const std::filesystem::path& folder);

// Opens `folder`, made 0700 when missing (its parent must exist), only when
// it is a real folder of this user that no one else may enter: a link in its
// place is refused, never followed. Nothing, with `error` set (to
// FileIoError::notPrivateFolder when something else is there), otherwise.
FileDescriptor openPrivateFolder(const std::filesystem::path& folder, std::error_code& error);

}  // namespace orlim::fileio
