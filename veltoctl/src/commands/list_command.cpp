#include <orlim/byte_count.hpp>

#include "backup_operands.hpp"
#include "commands.hpp"
#include "terminal_text.hpp"

namespace velto::cli {

int listCommand(const Arguments& arguments, std::ostream& out) {
    const BackupRepository repository(instanceFolder(arguments), kLockVersion);
    for (const BackupManifest& manifest : repository.completeBackups()) {
        out << terminalSafe(manifest.backupID) << "  " << BackupManifest::rawValue(manifest.status) << "  "
            << manifest.totals.objects << " objects (" << manifest.totals.newOrChangedObjects << " new/changed)  "
            << manifest.totals.files << " files  Jamf Pro "
            << (manifest.jamfProVersion ? terminalSafe(*manifest.jamfProVersion) : "?") << '\n';
    }
    for (const std::string& backupID : repository.partialBackupIDs()) {
        out << terminalSafe(backupID) << "  interrupted (resumes on the next run)\n";
    }
    for (const auto& [folder, reason] : repository.refusedBackups()) {
        out << terminalSafe(folder) << "  not read: " << reason << '\n';
    }
    out << "disk usage: " << orlim::formatByteCount(repository.diskUsage()) << '\n';
    return 0;
}

}  // namespace velto::cli
