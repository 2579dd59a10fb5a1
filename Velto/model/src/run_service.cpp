/*
 * Runs backups and simulations for instances: it starts them on demand or on schedule, and it
 * pauses, resumes, cancels and finishes them. startBackup publishes a run record and builds a job,
 * an engine and a sleep inhibition. It then launches the engine in a background job that posts
 * each event to the record. The job's continuation writes simulation or backup reports, and then
 * finish releases the inhibition, sets the final status and rescans instances. m_work holds each
 * run's engine, stop source and inhibition from start to finish; the destructor stops the timer
 * and releases any inhibition still held.
 */
#include "veltomodel/run_service.hpp"
#include "app_log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <kelvar/managed_config_keys.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <veltocore/requests/api_client_requesting.hpp>
#include <veltocore/engine/backup_engine.hpp>
#include <veltocore/requests/request_outcome.hpp>

#include "interrupted_backup_data.hpp"
#include "veltomodel/logind_sleep_inhibitor.hpp"

namespace velto {

namespace {

using kelvar::ManagedConfigKeys;

bool isCancellation(const std::exception_ptr& error) {
    try {
        // A direct orlim::Cancelled counts at once; any other error is left to
        // RequestOutcome::classify.
        std::rethrow_exception(error);
    } catch (const orlim::Cancelled&) {
        return true;
    } catch (...) {
    }
    return RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled;
}

// A new private folder for one simulation; never an existing one.
std::filesystem::path makeSimulationFolder(const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    std::filesystem::path folder = parent / ("velto-simulation-" + orlim::Uuid::random().string());
    // mkdir fails when the path already exists, so a folder is never reused, and 0700 keeps it to
    // this user.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::filesystem::filesystem_error("Cannot create the simulation folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    return folder;
}

}  // namespace

// What the model keeps of a run while its engine works.
struct RunService::RunWork {
    std::shared_ptr<BackupEngine> engine;
    std::stop_source stop;
    SleepInhibitor::Handle inhibition = SleepInhibitor::kNone;
    // True from acquire until release, so an inhibition is released once, by finish or by
    // releaseRuns, whichever comes first.
    bool inhibiting = false;
};

// A sleep inhibitor from the environment takes precedence; otherwise a LogindSleepInhibitor is
// made.
RunService::RunService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs,
                       InstanceService& instances, ReportService& reports)
    : m_environment(environment),
      m_settings(settings),
      m_jobs(jobs),
      m_instances(instances),
      m_reports(reports),
      m_scheduleStore(environment.identity.userSupportDirectory(), environment.mainThread.clock()),
      m_inhibitor(environment.inhibitor ? environment.inhibitor : std::make_shared<LogindSleepInhibitor>()) {}

RunService::~RunService() {
    // The timer stops first, so no schedule fires while runs are being released.
    stopSchedules();
    releaseRuns();
}

void RunService::start() {
    schedule.set(m_scheduleStore.load());
    m_timer = m_environment.mainThread.startTimer(kScheduleTick, true, [this] { fireDueSchedules(false); });
    // One check runs right away rather than after the first tick, passing true where the timer
    // passes false.
    fireDueSchedules(true);
}

void RunService::stopSchedules() {
    if (m_timer) {
        m_environment.mainThread.stopTimer(*m_timer);
        m_timer.reset();
    }
}

void RunService::releaseRuns() {
    for (auto& [id, work] : m_work) {
        if (work->inhibiting) {
            m_inhibitor->release(work->inhibition);
            work->inhibiting = false;
        }
    }
    m_work.clear();
}

std::shared_ptr<BackupRun> RunService::run(const orlim::Uuid& instanceID) const {
    auto found = runs->find(instanceID);
    // Null when this instance has no run record.
    return found == runs->end() ? nullptr : found->second;
}

std::filesystem::path RunService::cacheDirectory() const {
    if (!m_environment.cacheDirectory.empty()) {
        return m_environment.cacheDirectory;
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // XDG_CACHE_HOME counts only when it is absolute. Otherwise HOME/.cache is used, e.g.
    // HOME=/home/ann with name "Velto" gives /home/ann/.cache/Velto. With HOME unset the path is
    // relative.
    if (cache && *cache == '/') {
        return std::filesystem::path(cache) / m_environment.identity.name;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".cache" / m_environment.identity.name;
}

std::optional<std::filesystem::path> RunService::stagingDirectory(const std::filesystem::path& root) const {
    // A synced or network folder gets the backup whole, built locally first.
    const auto& system = m_environment.locationSystem;
    const BackupLocation::Kind kind = system ? BackupLocation::kind(root, *system) : BackupLocation::kind(root);
    // Only cloud, synced and network kinds get a staging folder; any other location is written in
    // place.
    if (kind == BackupLocation::Kind::iCloud || kind == BackupLocation::Kind::cloudStorage ||
        kind == BackupLocation::Kind::network) {
        return m_environment.identity.userSupportDirectory() / "Staging";
    }
    return std::nullopt;
}

std::optional<BackupJob> RunService::makeJob(const InstanceConfig& config, BackupRun& run, bool simulate) {
    std::shared_ptr<brevor::APIClient> client;
    try {
        client = m_instances.credentials().makeClient(config);
    } catch (const std::exception& e) {
        // Failures set the run's failed status and return nothing; the record is already
        // published, so the failure shows.
        run.status.set(BackupRun::Status::failed(e.what()));
        return std::nullopt;
    }
    auto download = m_environment.makeDownloadConfiguration;
    if (!download) {
        // With no factory from the environment, each download uses a new curl session.
        download = [] { return std::make_shared<orlim::CurlHttpSession>(); };
    }
    BackupJob job(config.descriptor(), std::make_shared<APIClientRequesting>(client), m_settings.backupOptions(config),
                  m_settings.backupRoot(), m_environment.identity.appVersion(), m_environment.retryPolicy,
                  m_environment.downloadRetryPolicy, download);
    const kelvar::ManagedConfig& settings = m_environment.config;
    job.retention = RetentionPolicy{settings.get(ManagedConfigKeys::retentionCount),
                                    settings.get(ManagedConfigKeys::retentionDays)};
    job.packLooseObjects = true;
    job.encrypt = settings.get(ManagedConfigKeys::encryptBackups);
    job.encryptionKeys = m_environment.keyProvider;
    const std::string keyID = settings.get(ManagedConfigKeys::encryptionKeyID);
    // An empty key ID leaves encryptionKeyID unset.
    if (!keyID.empty()) {
        job.encryptionKeyID = keyID;
    }
    // Staging applies only to real backups; a simulation gets its own new folder under the cache
    // directory instead.
    if (!simulate) {
        job.stagingDirectory = stagingDirectory(job.root);
        if (job.stagingDirectory) {
            const auto& system = m_environment.locationSystem;
            const std::string where =
                system ? BackupLocation::describe(job.root, *system) : BackupLocation::describe(job.root);
            run.appendNote("The backup is prepared on this Mac and moved into the " + where +
                           " folder when it is complete.");
        }
    }
    if (simulate) {
        try {
            job.simulationDirectory = makeSimulationFolder(cacheDirectory());
        } catch (const std::exception& e) {
            run.status.set(BackupRun::Status::failed(e.what()));
            return std::nullopt;
        }
    }
    return job;
}

void RunService::startBackup(const InstanceConfig& config, bool startedLate, bool simulate) {
    // Does nothing when managed settings forbid backups or this instance already has an active
    // run.
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    if (auto active = run(config.id); active && active->status->isActive()) {
        return;
    }
    auto record = std::make_shared<BackupRun>(config.id, startedLate, simulate, m_environment.mainThread.now());
    record->createReports = m_environment.config.get(ManagedConfigKeys::createReports);
    // The record is published before the job is built, so a failure at makeJob stays visible.
    runs.modify([&](auto& map) { map[config.id] = record; });

    std::optional<BackupJob> job = makeJob(config, *record, simulate);
    if (!job) {
        return;
    }
    auto work = std::make_shared<RunWork>();
    work->engine = std::make_shared<BackupEngine>(std::move(*job), BackupEngine::Environment{&m_environment.mainThread.clock()});
    record->setEngine(work->engine);
    // Acquired before the job starts and released in finish or releaseRuns.
    work->inhibition = m_inhibitor->acquire("Velto backup of " + config.name);
    work->inhibiting = true;
    m_work[record->id] = work;

    // The stop source is kept so cancel can stop this job.
    work->stop = m_jobs.launch(
        [this, poster = m_jobs.poster(), record, engine = work->engine, simulate,
         config](std::stop_token stop) -> BackgroundJobs::Continuation {
            // Events reach the run in the engine's order, each by a post, so
            // all are applied before the result that is posted last.
            auto onEvent = [poster, record](const BackupEvent& event) {
                // Each event is posted to the main thread before it is applied to the record.
                poster([record, event] { record->apply(event); });
            };
            std::exception_ptr error;
            std::optional<BackupManifest> manifest;
            std::optional<BackupRun::SimulationOutcome> outcome;
            try {
                if (simulate) {
                    SimulationResult result = engine->simulate(onEvent, stop);
                    manifest = result.manifest;
                    outcome = BackupRun::SimulationOutcome{orlim::Uuid::random(), result.manifest,
                                                           result.bytesToDownload, std::nullopt, std::nullopt};
                } else {
                    manifest = engine->run(true, onEvent, stop);
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::shared_ptr<const std::filesystem::path> simulationFolder;
            if (simulate) {
                // The folder is wrapped so it is removed when its last holder goes. Without an
                // outcome it is dropped here, so a failed simulation's data goes at once.
                simulationFolder = removedWhenDone(*engine->job().simulationDirectory);
                if (!outcome) {
                    simulationFolder.reset();
                }
            }
            const std::filesystem::path instanceFolder = engine->job().root / config.descriptor().slug;
            // Only a failed real backup can report kept data, and only when InterruptedBackupData
            // says so for this job.
            const bool kept = error && !simulate && InterruptedBackupData::keptFor(engine->job());
            return [this, record, error, manifest, outcome, config, instanceFolder, simulationFolder, kept] {
                record->keptFetchedData.set(kept);
                // An outcome exists only for a successful simulation. That path finishes through
                // the simulation reports, everything else through finishWithReports.
                if (outcome) {
                    m_reports.writeSimulationReports(config, record, instanceFolder, simulationFolder, *outcome,
                                                     [this, record](BackupRun::SimulationOutcome written) {
                                                         record->simulation.set(written);
                                                         presentedSimulation.set(written);
                                                         // A simulation that reaches here finishes without an
                                                         // error and with its written outcome's manifest.
                                                         finish(record, nullptr, written.manifest);
                                                     });
                } else {
                    finishWithReports(config, record, instanceFolder, error, manifest);
                }
            };
        });
}

void RunService::finishWithReports(const InstanceConfig& config, const std::shared_ptr<BackupRun>& record,
                                   const std::filesystem::path& instanceFolder, std::exception_ptr error,
                                   const std::optional<BackupManifest>& manifest) {
    // Reports are skipped on error, without a manifest, for simulations, or when managed settings
    // turn them off; the run then finishes at once.
    if (error || !manifest || record->isSimulation || !record->createReports) {
        finish(record, error, manifest);
        return;
    }
    m_reports.writeBackupReports(config, record, instanceFolder, *manifest,
                                 [this, record, manifest] { finish(record, nullptr, manifest); });
}

std::shared_ptr<const std::filesystem::path> RunService::removedWhenDone(std::filesystem::path folder) {
    // The deleter removes the folder and all its contents, ignoring errors, when the last copy of
    // the pointer goes.
    return std::shared_ptr<const std::filesystem::path>(new std::filesystem::path(std::move(folder)),
                                                        [](const std::filesystem::path* path) {
                                                            std::error_code ignored;
                                                            std::filesystem::remove_all(*path, ignored);
                                                            delete path;
                                                        });
}

void RunService::finish(const std::shared_ptr<BackupRun>& record, std::exception_ptr error,
                      const std::optional<BackupManifest>& manifest) {
    record->clearRetryLine();
    // The run's work entry is dropped, releasing its inhibition first if it still holds one.
    if (auto found = m_work.find(record->id); found != m_work.end()) {
        if (found->second->inhibiting) {
            m_inhibitor->release(found->second->inhibition);
            found->second->inhibiting = false;
        }
        m_work.erase(found);
    }
    if (error) {
        // A cancellation ends as cancelled; any other error ends as failed, with its message also
        // written to the app log.
        if (isCancellation(error)) {
            record->status.set(BackupRun::Status::of(BackupRun::Status::Kind::cancelled));
        } else {
            const std::string message = errorDescription(error);
            record->status.set(BackupRun::Status::failed(message));
            appLog().error("backup failed: " + message);
        }
    } else if (manifest) {
        // With neither an error nor a manifest the status is left as it was.
        record->status.set(BackupRun::Status::finished(*manifest));
    }
    // Disk contents may have changed, so the generation is raised and instances are rescanned on
    // every finish.
    m_instances.raiseDiskGeneration();
    m_instances.rescan();
}

void RunService::pause(BackupRun& record) {
    // Pauses only a running run that has an engine; resume below only undoes a pause.
    if (record.engine() && record.status->kind == BackupRun::Status::Kind::running) {
        record.engine()->gate()->pause();
        record.status.set(BackupRun::Status::of(BackupRun::Status::Kind::paused));
    }
}

void RunService::resume(BackupRun& record) {
    if (record.engine() && record.status->kind == BackupRun::Status::Kind::paused) {
        record.engine()->gate()->resume();
        record.status.set(BackupRun::Status::of(BackupRun::Status::Kind::running));
    }
}

void RunService::cancel(BackupRun& record) {
    // A paused engine wakes on its stop token.
    if (auto found = m_work.find(record.id); found != m_work.end()) {
        // A run without a work entry, already finished or never started, is left alone.
        found->second->stop.request_stop();
    }
}

}  // namespace velto
