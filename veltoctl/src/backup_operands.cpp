#include "backup_operands.hpp"

#include "command_failure.hpp"

namespace velto::cli {

std::filesystem::path instanceFolder(const Arguments& arguments) {
    std::optional<std::string> folder = arguments.operand(0);
    if (!folder) {
        fail("instance folder required");
    }
    return std::filesystem::path(*folder);
}

BackupManifest chosenBackup(const BackupRepository& repository, const Arguments& arguments) {
    std::optional<std::string> backupID = arguments.operand(1);
    std::optional<BackupManifest> manifest = backupID ? repository.manifest(*backupID) : repository.latestComplete();
    if (!manifest) {
        fail("no such backup");
    }
    return std::move(*manifest);
}

}  // namespace velto::cli
