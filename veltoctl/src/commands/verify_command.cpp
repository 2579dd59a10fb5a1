#include "backup_operands.hpp"
#include "commands.hpp"
#include "terminal_text.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_verifier.hpp"

namespace velto::cli {

namespace {

std::string problemLine(const BackupVerifier::Problem& problem) {
    using Kind = BackupVerifier::Problem::Kind;
    const std::string section = terminalSafe(problem.section);
    const std::string where = section + "/" + terminalSafe(problem.item);
    switch (problem.kind) {
    case Kind::indexMissing:
        return "✗ " + section + ": index missing";
    case Kind::objectMissing:
        return "✗ " + where + ": object " + terminalSafe(problem.object) + " missing";
    case Kind::objectCorrupt:
        return "✗ " + where + ": object " + terminalSafe(problem.object) + " corrupt";
    case Kind::fileMissing:
        return "✗ file " + terminalSafe(problem.fileName) + ": " + terminalSafe(problem.sha256) + " missing";
    case Kind::fileCorrupt:
        return "✗ file " + terminalSafe(problem.fileName) + ": corrupt";
    case Kind::packRefused:
        return "✗ pack " + terminalSafe(problem.fileName) + ": " + problem.reason + ", none of its objects read";
    }
    return {};
}

}  // namespace

int verifyCommand(const Arguments& arguments, std::ostream& out) {
    const BackupRepository repository(instanceFolder(arguments), kLockVersion);
    const BackupManifest manifest = chosenBackup(repository, arguments);
    std::int64_t unread = 0;
    if (!arguments.operand(1)) {
        // The newest backup is the newest one read: a backup folder that
        // could not be read, newer or not, is never passed over in silence.
        for (const auto& [folder, reason] : repository.unreadBackups()) {
            if (folder.ends_with(BackupFormat::partialSuffix)) continue;
            out << "✗ " << terminalSafe(folder) << " not read: " << reason << std::endl;
            ++unread;
        }
    }
    const BackupVerifier::Result result =
        BackupVerifier::verify(repository, manifest, [&](const BackupVerifier::Problem& problem) {
            // Each problem shows as it is found, however long the rest takes.
            out << problemLine(problem) << std::endl;
        });
    // What was checked and what could not be read are told apart: an unread
    // folder is no problem of the backup that was checked.
    const std::string backupID = terminalSafe(manifest.backupID);
    if (result.problems > 0) {
        out << result.problems << " problem(s) in " << backupID << '\n';
    } else {
        out << "✓ " << backupID << ": " << result.examined << " objects and files intact\n";
    }
    if (unread > 0) {
        out << unread << (unread == 1 ? " backup folder not read\n" : " backup folders not read\n");
    }
    return result.problems + unread > 0 ? 1 : 0;
}

}  // namespace velto::cli
