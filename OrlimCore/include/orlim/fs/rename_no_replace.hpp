// Renames that never replace what is already at the target, and moving a
// file aside under a name of its own. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orlim::fileio {

// Renames `from` to `to` unless something (a link included) is at `to`.
// Returns 0, EEXIST when `to` is taken, or the errno of the failure. On a
// file system that cannot refuse in one step, looks first and then renames.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// The same inside one open folder (AT_FDCWD: as renameNoReplace), or from
// one open folder into another.
int renameNoReplaceAt(int folder, const std::string& from, const std::string& to);
int renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// Moves `file` to `base`, or "<base>-2", "<base>-3"… when taken: a name that
// exists is never replaced. Returns the new name, or nothing when `file` is
// already gone. Throws filesystem_error("move aside", file, …).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& base);

}  // namespace orlim::fileio
