// The hidden temporary files of section exports: how an export names them,
// holds them while it writes, and how a later export removes those that a
// killed one left. Internal to VeltoCore; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::reading {

// A fresh tag for one export's temporary files: eight upper-case hexadecimal
// digits and a hyphen, followed by the count of the file.
std::string exportTemporaryTagPrefix();

// ".<name>.<tag>.tmp" with a tag as above: the name of a section export's
// temporary file.
bool isExportTemporaryName(std::string_view name);

// Locks the temporary file open as `fd` until the returned descriptor is
// closed (after the rename), so no other export takes it for a leftover.
int holdExportTemporary(int fd);

// Removes from `folder` (not below it) the regular files named as an
// export's temporaries that no export holds and nothing wrote for a minute;
// never follows a link. Best effort: what cannot be examined stays.
void removeExportLeftovers(const std::filesystem::path& folder);

}  // namespace velto::reading
