#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <orlim/byte_count.hpp>

#include "veltocore/reading/backup_reader.hpp"

#include "backup_operands.hpp"
#include "commands.hpp"
#include "key_files.hpp"
#include "terminal_text.hpp"

namespace velto::cli {

int listCommand(const Arguments& arguments, std::ostream& out) {
    const BackupRepository repository(instanceFolder(arguments), kLockVersion);
    const std::vector<BackupRepository::CompleteBackup> backups = repository.completeBackupFolders();
    // Manifests are plain: every backup is listed, and only the encrypted
    // ones are marked when no key opens them.
    std::optional<std::string> locked;
    if (std::any_of(backups.begin(), backups.end(),
                    [](const BackupRepository::CompleteBackup& b) { return b.manifest.encryption.has_value(); })) {
        locked = unlockFailure(repository.instanceDirectory(), arguments.option("--key"));
    }
    for (const BackupRepository::CompleteBackup& backup : backups) {
        const BackupManifest& manifest = backup.manifest;
        out << terminalSafe(manifest.backupID) << "  " << BackupManifest::rawValue(manifest.status) << "  "
            << manifest.totals.objects << " objects (" << manifest.totals.newOrChangedObjects << " new/changed)  "
            << manifest.totals.files << " files  Jamf Pro "
            << (manifest.jamfProVersion ? terminalSafe(BackupReader::shownText(*manifest.jamfProVersion)) : "?")
            << (locked && manifest.encryption ? "  locked: encrypted, no key opens it" : "");
        // A copy under another name, which no reader opens and retention
        // leaves alone.
        if (backup.isStrayCopy()) out << "  stray copy in folder " << terminalSafe(backup.folder);
        out << '\n';
    }
    for (const std::string& backupID : repository.partialBackupIDs()) {
        out << terminalSafe(backupID) << "  interrupted (resumes on the next run)\n";
    }
    for (const auto& [folder, reason] : repository.refusedBackups()) {
        out << terminalSafe(folder) << "  not read: " << reason << '\n';
    }
    out << "disk usage: " << orlim::formatByteCount(repository.diskUsage()) << '\n';
    if (locked) {
        // What opens the locked ones; the list itself succeeded.
        out << "locked backups: " << *locked << '\n';
    }
    return 0;
}

}  // namespace velto::cli
