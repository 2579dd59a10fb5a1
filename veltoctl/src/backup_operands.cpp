/*
 * Turns a command's operands into the instance folder and the backup they name: the folder comes
 * from the first operand, the backup from the second or else the newest complete one. An encrypted
 * backup is unlocked before its manifest is returned. Every failure goes through fail(), so it
 * reaches the user as a CommandFailure message.
 */
#include "backup_operands.hpp"

#include <system_error>

#include "veltocore/archive/backup_format.hpp"

#include "command_failure.hpp"
#include "key_files.hpp"
#include "terminal_text.hpp"

namespace velto::cli {

std::filesystem::path instanceFolder(const Arguments& arguments) {
    std::optional<std::string> folder = arguments.operand(0);
    if (!folder) {
        fail("instance folder required");
    }
    return std::filesystem::path(*folder);
}

std::filesystem::path existingInstanceFolder(const Arguments& arguments) {
    const std::filesystem::path folder = instanceFolder(arguments);
    std::error_code error;
    // The error_code overloads turn any filesystem error into false rather than an exception, so
    // an unreadable path is simply not an instance.
    const bool isInstance = std::filesystem::is_directory(folder, error) &&
                            (std::filesystem::is_regular_file(folder / BackupFormat::instanceFile, error) ||
                             std::filesystem::is_directory(folder / BackupFormat::backupsFolder, error));
    if (!isInstance) {
        fail(folder.string() + " is not an instance folder (it holds neither " +
             std::string(BackupFormat::instanceFile) + " nor a " + std::string(BackupFormat::backupsFolder) +
             " folder)");
    }
    return folder;
}

BackupManifest chosenBackup(const BackupRepository& repository, const Arguments& arguments) {
    std::optional<std::string> backupID = arguments.operand(1);
    std::optional<BackupManifest> manifest = backupID ? repository.manifest(*backupID) : repository.latestComplete();
    if (!manifest) {
        // A folder refused (a link, a FIFO) or whose manifest does not decode
        // is named.
        for (const auto& [folder, reason] : repository.unreadBackups()) {
            // With an ID, only a refused folder of that exact name explains the miss; without one,
            // the first refused folder that is not partial is named.
            if (backupID ? folder == *backupID : !folder.ends_with(BackupFormat::partialSuffix)) {
                fail("no such backup (" + terminalSafe(folder) + " not read: " + reason + ")");
            }
        }
        fail("no such backup");
    }
    // Checked on the chosen manifest alone, not on the folder's other backups.
    if (manifest->encryption) {
        unlockIfRequested(repository.instanceDirectory(), arguments.option("--key"));
    }
    return std::move(*manifest);
}

}  // namespace velto::cli
