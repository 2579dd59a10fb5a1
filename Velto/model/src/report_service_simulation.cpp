/*
 * Writes a simulation's two PDF reports, a summary and a security report, on a background job into
 * a per-instance reports folder. Each report is rendered and written by writeReport, which turns a
 * failure into no path, so one failed report leaves the other in place. The outcome gets both
 * paths, or none, and is handed to done by the job's continuation.
 */
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/atomic_write.hpp>
#include <veltocore/audit/audit_log.hpp>
#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reports/backup_reports.hpp>

#include "veltomodel/report_service.hpp"

namespace velto {

namespace {

// The written file, or nothing: a failed write leaves that report out
// without stopping the other.
std::optional<std::filesystem::path> writeReport(const std::filesystem::path& target,
                                                 const std::function<std::string()>& render) {
    try {
        // Rendering happens inside the try, so a rendering exception is caught too, not just a
        // write error.
        atomicWrite(render(), target);
        return target;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path ReportService::simulationReportFolder(const InstanceConfig& config) const {
    // For example the slug "main" gives <userSupportDirectory>/Reports/main.
    return m_environment.identity.userSupportDirectory() / "Reports" / config.descriptor().slug;
}

void ReportService::writeSimulationReports(const InstanceConfig& config, const std::shared_ptr<BackupRun>& record,
                                           const std::filesystem::path& instanceFolder,
                                           std::shared_ptr<const std::filesystem::path> simulationFolder,
                                           BackupRun::SimulationOutcome outcome,
                                           std::function<void(BackupRun::SimulationOutcome)> done) {
    ReportContext context = reportContext(config, record.get(), std::nullopt);
    const std::filesystem::path reports = simulationReportFolder(config);
    m_jobs.launch([instanceFolder, simulationFolder = std::move(simulationFolder), reports,
                   outcome = std::move(outcome), context = std::move(context),
                   done = std::move(done)](std::stop_token) mutable -> BackgroundJobs::Continuation {
        const std::string backupID = outcome.manifest.backupID;
        // The simulated data of this run lies in a subfolder named after the backup ID.
        const std::filesystem::path simulated = *simulationFolder / backupID;
        const BackupRepository repository(instanceFolder);
        // For backup ID "b1" the files are simulation-b1.pdf and simulation-b1-security.pdf.
        outcome.report = writeReport(reports / ("simulation-" + backupID + ".pdf"), [&] {
            return BackupReports::simulationReport(BackupReader(repository, outcome.manifest, simulated),
                                                   outcome.bytesToDownload, context);
        });
        outcome.securityReport = writeReport(reports / ("simulation-" + backupID + "-security.pdf"), [&] {
            return BackupReports::securityReport(outcome.manifest, AuditLog::readContents(simulated), instanceFolder,
                                                 context, true);
        });
        // Both reports have read the simulated data by now, so the job drops its reference; the
        // folder's shared pointer frees it when the last holder lets go.
        simulationFolder.reset();
        return [outcome, done] { done(outcome); };
    });
}

}  // namespace velto
