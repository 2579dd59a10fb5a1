/*
 * Writes a backup's PDF reports into its backup folder and makes stored reports readable.
 * writeReportFiles opens the backup and gets a cipher when the backup is encrypted. It records any
 * retention deletions and the report write in the folder's audit log, then renders and stores the
 * backup report and the security report through store, which seals them when there is a cipher.
 * Failures come back as readable notes, not exceptions. readableReport returns a plain report in
 * place or decrypts a sealed one into a private folder, and defaultPrivateFolder picks that folder
 * from the environment.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include <orlim/file_io.hpp>
#include <orlim/fs/private_folder.hpp>
#include <orlim/uuid.hpp>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto {

namespace {

// Renders one report and stores it, sealed when there is a cipher; the
// error's text when either fails.
template <class Render>
std::optional<std::string> store(const std::filesystem::path& folder, std::string_view name,
                                 const std::optional<BackupCipher>& cipher, Render render) {
    try {
        // The folder is opened relative to its backup root first, so a folder that cannot be
        // opened there stops the write before anything is rendered.
        const std::filesystem::path root = archive::rootOfBackupFolder(folder);
        std::error_code error;
        if (!archive::openFolderInside(root, folder, error).valid()) {
            // A link in place of the backup folder would take the report out of the instance folder.
            throw std::filesystem::filesystem_error("write report", folder, error);
        }
        // Rendering runs only after the folder check; its exceptions become text through the catch
        // below like any other error.
        const std::string pdf = render();
        // Written in the folder as opened, never through a link.
        if (cipher) {
            // Sealed output is stored under the name plus the encrypted suffix, so plain and
            // sealed reports never share a file name.
            const orlim::Bytes sealed = cipher->seal(pdf);
            archive::writeInside(root, folder / (std::string(name) + std::string(BackupFormat::encryptedSuffix)),
                                 std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
        } else {
            archive::writeInside(root, folder / std::string(name), pdf);
        }
        return std::nullopt;
    } catch (...) {
        return errorDescription(std::current_exception());
    }
}

// An audit entry stamped by the context clock with kind local and outcome ok; callers overwrite
// outcome and detail when something fails.
AuditEntry localEntry(const ReportContext& context, std::string method, std::string target) {
    AuditEntry entry;
    entry.time = context.clock->now();
    entry.kind = AuditEntry::Kind::local;
    entry.method = std::move(method);
    entry.target = std::move(target);
    entry.outcome = "ok";
    return entry;
}

// The private folder, created 0700 when missing, opened only when it is a
// real folder of ours that no one else may enter; nothing otherwise.
orlim::fileio::FileDescriptor openPrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Parents are created on a best-effort basis and the error is ignored, since openPrivateFolder
    // alone decides whether the folder can be used.
    std::filesystem::create_directories(folder.parent_path(), ignored);
    return orlim::fileio::openPrivateFolder(folder, ignored);
}

// Writes data to a hidden temporary name made unique by a random UUID, then renames it to name, so
// the final name never holds a half-written copy. On any failure it removes the temporary file and
// returns false.
bool writePrivateCopy(int folder, const std::string& name, std::string_view data) {
    const std::string temporary = "." + name + "." + orlim::Uuid::random().string() + ".tmp";
    orlim::fileio::FileDescriptor fd(
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    bool written = true;
    try {
        orlim::fileio::writeAll(fd.get(), data, temporary);
    } catch (const std::exception&) {
        written = false;
    }
    // The result of close is checked too, because a write error may only show up there; written
    // stays false if either step failed.
    written = fd.close() == 0 && written;
    if (!written || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// A path with a trailing separator has an empty filename, so the parent's name is used: "/a/b/"
// gives "b".
std::string lastComponent(const std::filesystem::path& path) {
    auto name = path.filename();
    if (name.empty()) name = path.parent_path().filename();
    return name.string();
}

}  // namespace

std::vector<std::string> BackupReports::writeReports(const BackupRepository& repository, std::string_view backupID,
                                                     const ReportContext& context) {
    return writeReportFiles(repository, backupID, context, true, true);
}

// Writes only the reports that have neither a plain nor a sealed file. An unknown ID, reported by
// invalid_argument, becomes a single note, and a backup that already has both reports gives no
// notes.
std::vector<std::string> BackupReports::writeMissingReports(const BackupRepository& repository,
                                                            std::string_view backupID, const ReportContext& context) {
    std::filesystem::path folder;
    try {
        folder = repository.backupDirectory(backupID);
    } catch (const std::invalid_argument&) {
        return {"Backup " + std::string(backupID) + " not found"};
    }
    const bool backup = !hasReport(BackupFormat::reportFile, folder);
    const bool security = !hasReport(BackupFormat::securityReportFile, folder);
    if (!backup && !security) return {};
    return writeReportFiles(repository, backupID, context, backup, security);
}

// Returns one note per failure; an empty list means that no step reported a failure.
std::vector<std::string> BackupReports::writeReportFiles(const BackupRepository& repository, std::string_view backupID,
                                                         const ReportContext& context, bool backup, bool security) {
    std::optional<BackupReader> reader;
    try {
        // Any exception while opening is swallowed and treated like a missing backup.
        reader = BackupReader::open(repository, backupID, context.locale);
    } catch (...) {
    }
    if (!reader) return {"Backup " + std::string(backupID) + " not found"};
    const auto folder = reader->directory();
    std::optional<BackupCipher> cipher;
    if (reader->isEncrypted()) {
        cipher = BackupEncryption::cipher(repository.instanceDirectory());
        // Returning here writes no report and no audit entry.
        if (!cipher) return {"Reports not created: the backup is encrypted and the organisation key is not on this Mac"};
    }

    std::vector<std::string> notes;
    AuditLog audit(folder);
    if (context.retention && !context.retention->removedBackups.empty()) {
        const auto& retention = *context.retention;
        std::string target;
        // The removed IDs are joined with ", " into a single DELETE target.
        for (const auto& id : retention.removedBackups) target += (target.empty() ? "" : ", ") + id;
        auto entry = localEntry(context, "DELETE", target);
        entry.bytes = retention.bytesFreed;
        entry.detail = "retention: " + std::to_string(retention.removedObjects) + " objects, " +
                       std::to_string(retention.removedFiles) + " files no longer used";
        audit.record(entry);
    }

    std::optional<std::string> backupError;
    if (backup) {
        // The backup report is stored before the WRITE entry is built, so that its failure can be
        // folded into that entry.
        backupError = store(folder, BackupFormat::reportFile, cipher, [&] { return backupReport(*reader, context); });
        if (backupError) notes.push_back("Backup report: " + *backupError);
    }
    std::string written;
    if (backup) written = std::string(BackupFormat::reportFile);
    // The target names each requested file, both joined with ", " when both are written.
    if (security) written += (written.empty() ? "" : ", ") + std::string(BackupFormat::securityReportFile);
    // Recorded before the security report is rendered, so that it lists its own writing.
    auto write = localEntry(context, "WRITE", written);
    if (cipher) write.detail = "encrypted (.enc)";
    // A failed backup report marks the whole WRITE entry as failed and appends the error after any
    // encryption detail.
    if (backupError) {
        write.outcome = "failed";
        write.detail = (write.detail ? *write.detail + "; " : "") + std::string(BackupFormat::reportFile) + ": " +
                       *backupError;
    }
    audit.record(write);
    // Closed before the security report is rendered, because that report reads the log's contents
    // back from the folder.
    audit.close();
    if (const auto refused = audit.refused()) notes.push_back("Audit log not written: " + *refused);

    if (!security) return notes;
    const auto securityError = store(folder, BackupFormat::securityReportFile, cipher, [&] {
        return securityReport(reader->manifest(), AuditLog::readContents(folder), repository.instanceDirectory(),
                              context, false);
    });
    // A failed security report adds a separate failed entry, so the log then holds both the
    // earlier WRITE entry and this one.
    if (securityError) {
        notes.push_back("Security report: " + *securityError);
        auto failed = localEntry(context, "WRITE", std::string(BackupFormat::securityReportFile));
        failed.outcome = "failed";
        failed.detail = *securityError;
        audit.record(failed);
        audit.close();
    }
    return notes;
}

// Either the plain name or the name with the encrypted suffix counts as present.
bool BackupReports::hasReport(std::string_view name, const std::filesystem::path& folder) {
    return orlim::fileio::exists(folder / std::string(name)) ||
           orlim::fileio::exists(folder / (std::string(name) + std::string(BackupFormat::encryptedSuffix)));
}

// Returns the plain report in place when it opens inside the backup root. Otherwise it reads the
// sealed file, decrypts it with the instance cipher and writes the result to the private folder as
// instance-backup-name: an instance folder Main, a backup folder 42 and report.pdf give
// Main-42-report.pdf. Every failure, including an exception, gives nullopt.
std::optional<std::filesystem::path> BackupReports::readableReport(std::string_view name,
                                                                   const std::filesystem::path& folder,
                                                                   const BackupRepository& repository,
                                                                   const std::filesystem::path& privateFolder) {
    try {
        const auto plain = folder / std::string(name);
        std::error_code error;
        const auto root = archive::rootOfBackupFolder(folder);
        if (archive::openInside(root, plain, error).valid()) return plain;
        const auto sealed =
            archive::readInside(root, folder / (std::string(name) + std::string(BackupFormat::encryptedSuffix)));
        if (!sealed) return std::nullopt;
        const auto cipher = BackupEncryption::cipher(repository.instanceDirectory());
        if (!cipher) return std::nullopt;
        const auto pdf = cipher->open(*sealed);
        const orlim::fileio::FileDescriptor directory = openPrivateFolder(privateFolder);
        if (directory.get() < 0) return std::nullopt;
        const std::string copy =
            lastComponent(repository.instanceDirectory()) + "-" + lastComponent(folder) + "-" + std::string(name);
        if (!writePrivateCopy(directory.get(), copy,
                              std::string_view(reinterpret_cast<const char*>(pdf.data()), pdf.size()))) {
            return std::nullopt;
        }
        return privateFolder / copy;
    } catch (...) {
        return std::nullopt;
    }
}

// Tries XDG_RUNTIME_DIR, then XDG_CACHE_HOME, then HOME/.cache, each only when it is set to an
// absolute path, and appends the Velto-Reports folder; unset, empty or relative values are
// skipped.
std::optional<std::filesystem::path> BackupReports::defaultPrivateFolder() {
    constexpr const char* kFolder = "Velto-Reports";
    const auto absolute = [](const char* variable) -> std::optional<std::filesystem::path> {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] != '/') return std::nullopt;
        return std::filesystem::path(value);
    };
    if (auto runtime = absolute("XDG_RUNTIME_DIR")) return *runtime / kFolder;
    if (auto cache = absolute("XDG_CACHE_HOME")) return *cache / kFolder;
    if (auto home = absolute("HOME")) return *home / ".cache" / kFolder;
    return std::nullopt;
}

}  // namespace velto
