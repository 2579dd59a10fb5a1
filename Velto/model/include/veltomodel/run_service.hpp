// Backups and simulations: the latest run per instance, schedules, the
// minimum interval, run control, deleting backups and fetching missing
// packages. Main thread only; engines run on the model's background jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <orlim/uuid.hpp>
#include <veltocore/archive/file_hasher.hpp>
#include <veltocore/instances/backup_interval.hpp>
#include <veltocore/engine/backup_job.hpp>
#include <veltocore/instances/instance_config.hpp>
#include <veltocore/instances/schedule_store.hpp>
#include <veltocore/instances/scheduled_run.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "veltomodel/app_environment.hpp"
#include "veltomodel/app_settings.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/backup_run.hpp"
#include "veltomodel/instance_service.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/observed.hpp"
#include "veltomodel/report_service.hpp"
#include "veltomodel/sleep_inhibitor.hpp"

namespace velto {

// Owns the schedule store, the sleep inhibitor and the live engines; what the
// engines report is applied on the main thread.
class RunService {
public:
    // Reads nothing yet: start() loads the schedules. `jobs` may be
    // constructed after the service, as long as it is before start().
    RunService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs,
               InstanceService& instances, ReportService& reports);
    ~RunService();
    RunService(const RunService&) = delete;
    RunService& operator=(const RunService&) = delete;

    // The latest run of each instance, by instance id; runs are replaced, never removed.
    Observed<std::map<orlim::Uuid, std::shared_ptr<BackupRun>>> runs;
    Observed<std::vector<ScheduledRun>> schedule;
    Observed<std::optional<BackupRun::SimulationOutcome>> presentedSimulation;

    const ScheduleStore& scheduleStore() const { return m_scheduleStore; }

    // Loads the schedules, starts their timer and starts what fell due while
    // the app was closed, as late runs.
    void start();
    // At quit, before the jobs are stopped: no schedule fires any more.
    void stopSchedules();
    // At quit, once the jobs are stopped: every inhibition is released and
    // the engines are forgotten; what they still post is never applied.
    void releaseRuns();

    std::shared_ptr<BackupRun> run(const orlim::Uuid& instanceID) const;

    // Starts a backup or a simulation unless backups are off or a run of the
    // instance is active; returns at once.
    void startBackup(const InstanceConfig& instance, bool startedLate, bool simulate);
    // Pause and Resume of the instance page: the engine waits at its gate.
    void pause(BackupRun& run);
    void resume(BackupRun& run);
    // Stops a run through its stop token; it ends cancelled, its partial
    // backup kept for the next run.
    void cancel(BackupRun& run);

    // The scheduled runs of one instance, in the order of `schedule`.
    std::vector<ScheduledRun> scheduledRuns(const orlim::Uuid& instanceID) const;
    // Appends a one-off run (nothing where backups are off) and saves.
    void addSchedule(orlim::SysTime date, const InstanceConfig& instance);
    void removeSchedule(const ScheduledRun& run);
    // Drops every scheduled run of an instance and saves.
    void removeSchedules(const orlim::Uuid& instanceID);

    // Whether the minimum time since the newest complete backup has passed;
    // the folder is read on a background thread unless there is no minimum.
    using IntervalCallback = std::function<void(BackupInterval::Decision)>;
    void intervalDecision(const InstanceConfig& instance, IntervalCallback done);
    static std::string tooSoonMessage(orlim::SysTime last, orlim::SysTime next, std::int64_t hours,
                                      orlim::SysTime now);

    // "Back Up Now": a minimum the organisation forces refuses the start, one
    // the user chose asks first.
    struct ManualStart {
        enum class Kind { allowed, refused, ask };
        Kind kind = Kind::allowed;
        std::string message;  // the too-soon text
    };
    void checkManualStart(const InstanceConfig& instance, std::function<void(ManualStart)> done);

    static constexpr std::chrono::seconds kScheduleTick{20};
    static constexpr std::chrono::seconds kLateAfter{120};

    // Where a backup into `root` is built before it is published: this Mac's
    // staging folder when `root` lies in a synced cloud folder or on a
    // network share, else nothing. Reads the mount table; safe from any
    // thread.
    std::optional<std::filesystem::path> stagingDirectory(const std::filesystem::path& root) const;

    // Deletes one backup through the folder's lock on a background thread,
    // then raises the disk generation. While a live run holds the lock
    // nothing is deleted and the lock's text goes to the reports' problem
    // (ownRunHoldsLockMessage when the run is this app's own); other errors
    // (a backup already gone) are not shown. Nothing where backups are off.
    void deleteBackup(const std::string& backupID, const InstanceConfig& instance);
    // "This app has been backing up this instance into the same folder since
    // <date and time>. Try again when that backup has finished."
    static std::string ownRunHoldsLockMessage(orlim::SysTime since);

    // Fetches a package file a backup lacks into `to`; the digests or the
    // error arrive on the main thread. Where backups are off it ends with
    // orlim::Cancelled before anything is sent, and so does a stop of `stop`.
    // `progress` gets the bytes received so far, on the transfer's thread.
    using DownloadCallback = std::function<void(std::optional<FileHasher::Digests>, std::exception_ptr)>;
    void downloadPackage(const std::string& fileName, const InstanceConfig& instance,
                         std::shared_ptr<const BackupReader> reader, const std::filesystem::path& to,
                         std::function<void(std::int64_t)> progress, DownloadCallback done,
                         std::stop_token stop = {});

private:
    struct RunWork;

    void finish(const std::shared_ptr<BackupRun>& run, std::exception_ptr error,
                const std::optional<BackupManifest>& manifest);
    // Writes the reports of a backup that succeeded, when the run asks for
    // them; finishes the run after.
    void finishWithReports(const InstanceConfig& instance, const std::shared_ptr<BackupRun>& run,
                           const std::filesystem::path& instanceFolder, std::exception_ptr error,
                           const std::optional<BackupManifest>& manifest);
    static std::shared_ptr<const std::filesystem::path> removedWhenDone(std::filesystem::path folder);
    std::optional<BackupJob> makeJob(const InstanceConfig& instance, BackupRun& run, bool simulate);
    std::filesystem::path cacheDirectory() const;
    void fireDueSchedules(bool atLaunch);
    void handleDueRun(const InstanceConfig& instance, bool startedLate);
    void recordSkipped(const InstanceConfig& instance, bool startedLate, std::string reason);
    void saveSchedule();

    const AppEnvironment& m_environment;
    const AppSettings& m_settings;
    BackgroundJobs& m_jobs;
    InstanceService& m_instances;
    ReportService& m_reports;
    ScheduleStore m_scheduleStore;
    std::shared_ptr<SleepInhibitor> m_inhibitor;
    std::map<orlim::Uuid, std::shared_ptr<RunWork>> m_work;  // by run id, while it runs
    std::optional<MainThread::TimerID> m_timer;
};

}  // namespace velto
