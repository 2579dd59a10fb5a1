/*
 * Runs two background file jobs for an instance: deleting one backup from its folder, and
 * downloading one package file from a backup. Both jobs exit at once when backups are switched off
 * in the managed config. Each job does its work inside m_jobs.launch and returns a continuation,
 * and only that continuation touches service state or calls the caller back. Errors are caught
 * inside the job and turned into a problem report, a log line or an exception handed to the
 * callback, so none escapes the worker.
 */
#include "veltomodel/run_service.hpp"
#include "app_log.hpp"

#include <atomic>

#include <kelvar/managed_config_keys.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/requests/api_client_requesting.hpp>
#include <veltocore/archive/backup_engine_error.hpp>
#include <veltocore/reading/package_download.hpp>

namespace velto {

using kelvar::ManagedConfigKeys;

// Builds the user-facing text for a lock held by this same app, showing the start time in
// abbreviated date and short time styles.
std::string RunService::ownRunHoldsLockMessage(orlim::SysTime since) {
    return "This app has been backing up this instance into the same folder since " +
           orlim::formatDate(since, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened) +
           ". Try again when that backup has finished.";
}

// Deletes one backup on a background job. In explore-only mode it returns without any report or
// callback.
void RunService::deleteBackup(const std::string& backupID, const InstanceConfig& config) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    // The instance's backup folder is the backup root joined with the descriptor's slug.
    const std::filesystem::path folder = m_settings.backupRoot() / config.descriptor().slug;
    // The clock is captured by pointer so the job can use the main-thread clock without copying
    // it.
    const orlim::Clock* clock = &m_environment.mainThread.clock();
    m_jobs.launch([this, folder, clock, backupID](std::stop_token) -> BackgroundJobs::Continuation {
        std::optional<std::string> problem;
        try {
            // Takes the folder's lock itself, so garbage is never collected
            // under a live run.
            BackupRepository(folder, "Velto", *clock).deleteBackup(backupID);
        } catch (const BackupEngineError& e) {
            // Only a lock conflict becomes a visible problem; other engine errors leave problem
            // empty.
            if (e.kind() == BackupEngineError::Kind::locked) {
                const auto holder = BackupLock::current(folder);
                // The friendlier message is used only when the lock belongs to this process and
                // the error carries a start time; any other holder gets the engine's own text.
                problem = holder && holder->isOwnedByThisProcess() && e.since() ? ownRunHoldsLockMessage(*e.since())
                                                                                 : std::string(e.what());
            }
        } catch (const std::exception& e) {
            // Unexpected failures are only logged, so the user sees no problem for them.
            appLog().info("deleting backup " + backupID + ": " + e.what());
        }
        // The continuation always bumps the disk generation, even after a failure, so views reread
        // the folder.
        return [this, problem] {
            if (problem) {
                m_reports.reportProblem.set(problem);
            }
            m_instances.raiseDiskGeneration();
        };
    });
}

// Downloads one package file to a path and reports the digests or an error through done.
void RunService::downloadPackage(const std::string& fileName, const InstanceConfig& config,
                               std::shared_ptr<const BackupReader> reader, const std::filesystem::path& to,
                               std::function<void(std::int64_t)> progress, DownloadCallback done,
                               std::stop_token stop) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        // Explore-only mode still answers the caller, with no digests and a cancellation error.
        done(std::nullopt, std::make_exception_ptr(orlim::Cancelled()));
        return;
    }
    std::shared_ptr<APIClientRequesting> client;
    // The API client is built before the job starts; if building fails, done is called right away
    // with that exception.
    try {
        client = std::make_shared<APIClientRequesting>(m_instances.credentials().makeClient(config));
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    PackageDownload::Options options;
    options.policy = m_environment.downloadRetryPolicy;
    options.makeConfiguration = m_environment.makeDownloadConfiguration;
    m_jobs.launch([fileName, client, reader, mountPath = config.fileShareMountPath, to, progress, options,
                   done = std::move(done), callerStop = stop](std::stop_token ownStop) -> BackgroundJobs::Continuation {
        // Stopped by the caller, or by the model at quit.
        std::stop_source stopSource;
        // Both stop callbacks forward into one stop source, so fetch sees a single token that
        // fires on either request.
        std::stop_callback byCaller(callerStop, [&] { stopSource.request_stop(); });
        std::stop_callback byModel(ownStop, [&] { stopSource.request_stop(); });
        const std::stop_token stop = stopSource.get_token();
        std::optional<FileHasher::Digests> digests;
        std::exception_ptr error;
        // The progress callback gets the bytes written so far.
        auto written = std::make_shared<std::atomic<std::int64_t>>(0);
        try {
            digests = PackageDownload::fetch(
                fileName, *client, *reader, mountPath, to,
                [written, progress](std::int64_t delta) {
                    // A missing progress callback is allowed; the total still advances.
                    if (progress) progress(*written += delta);
                },
                stop, options);
        } catch (...) {
            error = std::current_exception();
        }
        // done runs from the continuation, not inside the job, carrying either the digests or the
        // caught exception.
        return [done, digests, error] { done(digests, error); };
    });
}

}  // namespace velto
