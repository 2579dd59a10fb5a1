// The operands every backup command shares: the instance folder first, then,
// for verify and report, an optional backup ID.
#pragma once

#include <filesystem>

#include "arguments.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"

namespace velto::cli {

// The lock's version text of the tool's own destructive operations.
inline constexpr const char* kLockVersion = "veltoctl";

// The first operand as a folder; fails with "instance folder required".
std::filesystem::path instanceFolder(const Arguments& arguments);
// The first operand, which must be an existing instance folder (one holding
// "instance.json" or a "backups" folder): a mistyped path must not become a
// new, empty instance folder. Fails with "<path> is not an instance folder".
std::filesystem::path existingInstanceFolder(const Arguments& arguments);
// The manifest of the backup the second operand names, else the newest
// complete backup; fails with "no such backup", naming the backup folder and
// why when it was refused (a link or FIFO in place). An encrypted backup is
// unlocked for the rest of the run (unlockIfRequested, with "--key"); a plain
// one needs no key, even in a folder whose later backups are encrypted.
BackupManifest chosenBackup(const BackupRepository& repository, const Arguments& arguments);

}  // namespace velto::cli
