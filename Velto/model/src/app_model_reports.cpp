/*
 * Writes the reports of a finished backup. The writing runs as a background job, and its returned
 * continuation adds each problem as a run note, sets reportsReady, then finishes the run.
 */
#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/reports/backup_reports.hpp>

#include "veltomodel/app_model.hpp"

namespace velto {

// The retention result comes from the caller, and notes are copied only when a run record is
// given.
ReportContext AppModel::reportContext(const InstanceConfig& config, const BackupRun* record,
                                      std::optional<BackupRepository::CleanupResult> retention) const {
    ReportContext context;
    context.host = BackupLock::currentHost();
    context.veltoVersion = m_environment.identity.appVersion();
    context.clientID = config.clientID;
    context.credentialSource = credentialSource(config);
    if (record) {
        context.notes = record->notes.get();
    }
    context.retention = std::move(retention);
    return context;
}

void AppModel::finishWithReports(const InstanceConfig& config, const std::shared_ptr<BackupRun>& record,
                                 const std::filesystem::path& instanceFolder, std::exception_ptr error,
                                 const std::optional<BackupManifest>& manifest) {
    // A failed run, a run without a manifest, a simulation, or a run that did not ask for reports
    // finishes at once without reports.
    if (error || !manifest || record->isSimulation || !record->createReports) {
        finish(record, error, manifest);
        return;
    }
    // The context is built before the launch, so the job works only on its captured copies, and
    // the record is used again only in the continuation.
    ReportContext context = reportContext(config, record.get(), record->cleanup.get());
    m_jobs.launch([this, record, instanceFolder, manifest,
                   context = std::move(context)](std::stop_token) -> BackgroundJobs::Continuation {
        const std::vector<std::string> problems =
            BackupReports::writeReports(BackupRepository(instanceFolder), manifest->backupID, context);
        // reportsReady is true only when no problem occurred, and the run finishes without an
        // error either way, so a report failure never fails the backup.
        return [this, record, manifest, problems] {
            for (const std::string& problem : problems) {
                record->appendNote(problem);
            }
            record->reportsReady.set(problems.empty());
            finish(record, nullptr, manifest);
        };
    });
}

}  // namespace velto
