// The reports of a backup: the backup report, the security report and the
// simulation report as PDF bytes, and the two report files of a backup
// folder, stored sealed when the backup is encrypted. Stateless; every
// operation may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reports/report_context.hpp"

namespace velto {

struct BackupReports {
    BackupReports() = delete;

    // The action log lists at most this many rows; the rest are counted.
    static constexpr std::size_t kActionLogLimit = 3000;

    // The renderers read what they can and show the rest as missing; they
    // throw only PDFWriterError, when a font is missing or the PDF surface
    // fails.
    static std::string backupReport(const BackupReader& reader, const ReportContext& context);
    // `audit` as AuditLog::readContents gives it: a missing log, unreadable
    // lines or fewer requests than the manifest counts leave the run's
    // read-only access unconfirmed.
    static std::string securityReport(const BackupManifest& manifest, const AuditLog::Contents& audit,
                                      const std::filesystem::path& folder, const ReportContext& context,
                                      bool simulation);
    static std::string simulationReport(const BackupReader& reader, std::int64_t bytesToDownload,
                                        const ReportContext& context);

    // A request target with its numeric, UUID and package file name parts
    // replaced by "{id}" and "{file}".
    static std::string endpointTemplate(std::string_view target);

    // Renders and stores both reports of a complete backup, sealed (".enc")
    // when the backup is encrypted, and records the writing in its audit log.
    // Returns notes for the user, empty when both were written. Never throws.
    static std::vector<std::string> writeReports(const BackupRepository& repository, std::string_view backupID,
                                                 const ReportContext& context);
    // The same for only those of the two reports the backup's folder lacks
    // (plain or sealed): a report that exists, with the context of the run
    // that made it, is never replaced. Nothing is written or recorded when
    // both exist. Callers serialise writers of one backup. Never throws.
    static std::vector<std::string> writeMissingReports(const BackupRepository& repository,
                                                        std::string_view backupID, const ReportContext& context);
    // "<folder>/<name>" or "<folder>/<name>.enc" exists.
    static bool hasReport(std::string_view name, const std::filesystem::path& folder);
    // Where the report reads as a plain PDF: the plain file in place, or a
    // decrypted copy "<instance slug>-<backup ID>-<name>" in `privateFolder`.
    // The folder is created 0700 when missing and used only when it is a
    // real folder owned by this user that no one else may enter; the copy is
    // created 0600 and renamed into place. Nothing when there is no readable
    // copy. Never throws.
    static std::optional<std::filesystem::path> readableReport(std::string_view name,
                                                               const std::filesystem::path& folder,
                                                               const BackupRepository& repository,
                                                               const std::filesystem::path& privateFolder);
    // $XDG_RUNTIME_DIR/Velto-Reports, else $XDG_CACHE_HOME (or ~/.cache)/Velto-Reports.
    static std::optional<std::filesystem::path> defaultPrivateFolder();

private:
    static std::vector<std::string> writeReportFiles(const BackupRepository& repository, std::string_view backupID,
                                                     const ReportContext& context, bool backup, bool security);
};

}  // namespace velto
