/*
 * Builds the context that reports share: host, app version, client ID, where the credential comes
 * from, run notes and retention. It also writes a backup's reports on a background job.
 * writeBackupReports reads the context on the calling thread, then writes in the job; its
 * continuation adds any problems to the run's notes, sets reportsReady and calls done.
 */
#include "veltomodel/report_service.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/secret_envelope.hpp>
#include <veltocore/reports/backup_reports.hpp>

namespace velto {

namespace {

std::string shortUserName() {
    // Prefers the password database entry for the effective user, then the USER environment
    // variable, then an empty name.
    if (const passwd* entry = getpwuid(geteuid())) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

}  // namespace

ReportService::ReportService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs)
    : m_environment(environment), m_settings(settings), m_jobs(jobs) {}

std::string ReportService::credentialSource(const InstanceConfig& config) const {
    // Three cases: with no managed secret the keychain is named; otherwise the text depends on
    // whether the secret is an envelope.
    if (!config.managedSecret) {
        return "Login keychain of " + shortUserName();
    }
    if (SecretEnvelope::isEnvelope(*config.managedSecret)) {
        return "MDM profile, encrypted (VELTO-ENC, decrypted only for the token request)";
    }
    return "MDM profile, NOT encrypted";
}

ReportContext ReportService::reportContext(const InstanceConfig& config, const BackupRun* record,
                                           std::optional<BackupRepository::CleanupResult> retention) const {
    ReportContext context;
    context.host = BackupLock::currentHost();
    context.veltoVersion = m_environment.identity.appVersion();
    context.clientID = config.clientID;
    context.credentialSource = credentialSource(config);
    // Notes are included only when a run record is given; openReport passes none.
    if (record) {
        context.notes = record->notes.get();
    }
    context.retention = std::move(retention);
    return context;
}

void ReportService::writeBackupReports(const InstanceConfig& config, const std::shared_ptr<BackupRun>& record,
                                       const std::filesystem::path& instanceFolder, const BackupManifest& manifest,
                                       std::function<void()> done) {
    // The record's notes and cleanup result are read here, before the job starts, not from the
    // background thread.
    ReportContext context = reportContext(config, record.get(), record->cleanup.get());
    m_jobs.launch([record, instanceFolder, backupID = manifest.backupID, context = std::move(context),
                   done = std::move(done)](std::stop_token) -> BackgroundJobs::Continuation {
        const std::vector<std::string> problems =
            BackupReports::writeReports(BackupRepository(instanceFolder), backupID, context);
        return [record, problems, done] {
            for (const std::string& problem : problems) {
                record->appendNote(problem);
            }
            // Reports count as ready only when no problem came back; done runs in either case.
            record->reportsReady.set(problems.empty());
            done();
        };
    });
}

}  // namespace velto
