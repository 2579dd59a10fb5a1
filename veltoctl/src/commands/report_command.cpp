/*
 * Builds the backup and security PDF reports for one chosen backup after it was made. The command
 * picks a backup, opens a reader on it and fills a report context with this host and the tool's
 * name. With --out it writes both PDFs into that folder and prints their paths. Otherwise the
 * report module writes them into the backup's own folder, and the run fails with every problem it
 * returns. Each failure leaves through fail, so the dispatcher prints it.
 */
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "backup_operands.hpp"
#include "command_failure.hpp"
#include "commands.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto::cli {
namespace fs = std::filesystem;

namespace {

// A missing client ID shows as "unknown", not as an empty field. The credential source states that
// the report came later, not from the backup run.
ReportContext laterReportContext(const BackupManifest& manifest) {
    ReportContext context;
    context.host = BackupLock::currentHost();
    context.veltoVersion = "veltoctl";
    context.clientID = manifest.instance.clientID.empty() ? "unknown" : manifest.instance.clientID;
    context.credentialSource = "— (report created later with veltoctl)";
    return context;
}

// A report of an encrypted backup is a decrypted copy: the user's alone.
void writeReplacing(const std::string& pdf, const fs::path& target, bool decrypted) {
    try {
        // Mode 0600 keeps a decrypted report to its owner. With 0666 a plain report follows the
        // umask, so umask 022 gives 0644. Any write error becomes one failure line.
        atomicWriteDurably(orlim::ByteView(pdf), target, decrypted ? 0600 : 0666);
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

// Plain PDFs in a folder of the user's choice; the backup's own folder and
// audit log stay as they are.
void writeInto(const fs::path& out, const BackupReader& reader, const ReportContext& context, std::ostream& output) {
    std::error_code error;
    // Creates every missing parent, so a nested --out folder works, and an existing folder is no
    // error. A path below a regular file fails here with the system's reason.
    fs::create_directories(out, error);
    if (error) fail(out.string() + ": " + error.message());

    const fs::path backupReport = out / BackupFormat::reportFile;
    const bool decrypted = reader.manifest().encryption.has_value();
    writeReplacing(BackupReports::backupReport(reader, context), backupReport, decrypted);
    const AuditLog::Contents audit = AuditLog::readContents(reader.directory());
    const fs::path securityReport = out / BackupFormat::securityReportFile;
    writeReplacing(BackupReports::securityReport(reader.manifest(), audit, reader.repository().instanceDirectory(),
                                                 context, false),
                   securityReport, decrypted);
    output << backupReport.string() << '\n' << securityReport.string() << '\n';
}

}  // namespace

int reportCommand(const Arguments& arguments, std::ostream& output) {
    const BackupRepository repository(instanceFolder(arguments), kLockVersion);
    const BackupManifest manifest = chosenBackup(repository, arguments);
    std::optional<BackupReader> reader;
    // Whatever opening throws, the command says only that there is no such backup.
    try {
        reader = BackupReader::open(repository, manifest.backupID);
    } catch (const std::exception&) {
    }
    if (!reader) fail("no such backup");
    const ReportContext context = laterReportContext(manifest);

    if (const auto out = arguments.option("--out")) {
        try {
            writeInto(*out, *reader, context, output);
        } catch (const CommandFailure&) {
            throw;
        } catch (const std::exception& error) {
            fail(error.what());
        }
        return 0;
    }

    const std::vector<std::string> problems = BackupReports::writeReports(repository, manifest.backupID, context);
    if (!problems.empty()) {
        std::string joined;
        // One problem per line with no trailing break: two problems a and b give "a\nb".
        for (const std::string& problem : problems) joined += (joined.empty() ? "" : "\n") + problem;
        fail(joined);
    }
    output << "reports written to " << reader->directory().string()
           << (manifest.encryption ? " (encrypted, *.enc)" : "") << '\n';
    return 0;
}

}  // namespace velto::cli
