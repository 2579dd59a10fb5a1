// Folders only this user can enter, for exports whose files hold credentials
// (script contents, profile payloads). Stateless; thread-safe.
#pragma once

#include <filesystem>

namespace brevor {

// Creates `folder` with mode 0700, and its missing parents with 0700 too. An
// existing folder is accepted when it is a real folder (not a link) owned by
// this user; any group or other access it had is removed. Throws
// std::filesystem::filesystem_error: ENOTDIR when a file or a link is in the
// way, EACCES for a folder of another user.
void makePrivateFolder(const std::filesystem::path& folder);

}  // namespace brevor
