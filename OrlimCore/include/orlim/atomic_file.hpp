// Whole-file writes that readers see complete or not at all, with the
// permission bits the caller chooses, for libraries that have no archive of
// their own to write through. Stateless; thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace orlim::fileio {

// Writes `data` to `target`: a hidden temporary file ".tmp.XXXXXX" in the
// target's folder (which must exist), created exclusively with `mode` whatever
// the umask, then rename(2) over the target. A file already at `target` is
// replaced whole and keeps its content when any step fails; the temporary
// file is removed then. Not flushed to disk. Throws
// std::filesystem::filesystem_error naming the failing step.
void writeFileAtomically(const std::filesystem::path& target, std::string_view data, mode_t mode = 0600);

}  // namespace orlim::fileio
