// The one model of the desktop app, on the main thread for the life of the
// process: the configured instances, the folders found in the backup folder,
// the last run of every instance, the schedules, and the operations that
// start, stop and finish backups. Background work (folder scans, the engine,
// connection tests) runs on its own threads and reaches the model only
// through a post to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <kelvar/managed_config.hpp>
#include <orlim/app_identity.hpp>
#include <orlim/http/http_session.hpp>
#include <orlim/uuid.hpp>
#include <veltocore/archive/decryption_key_provider.hpp>
#include <veltocore/archive/instance_descriptor.hpp>
#include <veltocore/instances/backup_interval.hpp>
#include <veltocore/engine/backup_job.hpp>
#include <veltocore/instances/credential_store.hpp>
#include <veltocore/instances/instance_config.hpp>
#include <veltocore/instances/instance_store.hpp>
#include <veltocore/requests/retry_policy.hpp>
#include <veltocore/instances/schedule_store.hpp>
#include <veltocore/archive/file_hasher.hpp>
#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reports/backup_location.hpp>
#include <veltocore/reports/report_context.hpp>
#include <veltocore/instances/scheduled_run.hpp>

#include "veltomodel/app_settings.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/backup_run.hpp"
#include "veltomodel/file_opener.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/observed.hpp"
#include "veltomodel/sleep_inhibitor.hpp"

namespace velto {

class AppModel {
public:
    // What the model talks to. Absent members get the app's own.
    struct Environment {
        Environment(MainThread& mainThread, kelvar::ManagedConfig& config) : mainThread(mainThread), config(config) {}

        MainThread& mainThread;
        kelvar::ManagedConfig& config;
        orlim::AppIdentity identity{"Velto", "com.norvane.velto", ""};
        // Organisation keys for sealed secrets; absent: the installed ones.
        std::shared_ptr<const DecryptionKeyProvider> keyProvider;
        // Absent: the process-wide session.
        std::shared_ptr<orlim::HttpSession> session;
        // Absent: logind.
        std::shared_ptr<SleepInhibitor> inhibitor;
        // Where simulations are written; empty: $XDG_CACHE_HOME/Velto.
        std::filesystem::path cacheDirectory;
        RetryPolicy retryPolicy{7, 1.0, 120.0};
        RetryPolicy downloadRetryPolicy{8, 2.0, 120.0};
        // Absent: a new curl session per download attempt.
        BackupJob::MakeDownloadConfiguration makeDownloadConfiguration;
        // Where mounts and disks are read to tell a synced or network folder;
        // absent: this machine's.
        std::optional<BackupLocation::System> locationSystem;
        // Opens reports; absent: reports are made readable but not shown.
        std::shared_ptr<FileOpener> opener;
        // The private folder for decrypted copies of sealed reports; empty:
        // BackupReports::defaultPrivateFolder().
        std::filesystem::path reportsFolder;
    };

    struct ConnectionResult {
        bool connected = false;
        std::string text;  // "Connected. Jamf Pro <version>." or the error
    };
    using ConnectionCallback = std::function<void(ConnectionResult)>;

    // Start-up: loads the instances and the schedules, selects the first
    // instance and starts a scan of the backup folder.
    explicit AppModel(Environment environment);
    // Stops every run as shutdown() does, then joins every background thread.
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    Observed<std::vector<InstanceConfig>> instances;
    Observed<std::vector<std::string>> managedWarnings;
    Observed<std::vector<InstanceDescriptor>> discovered;
    Observed<std::optional<BackupRun::SimulationOutcome>> presentedSimulation;
    // The latest run of each instance, by instance id; runs are replaced, never removed.
    Observed<std::map<orlim::Uuid, std::shared_ptr<BackupRun>>> runs;
    Observed<std::vector<ScheduledRun>> schedule;
    // Raised after every run and deletion: pages read the backup folder again.
    Observed<std::uint64_t> diskGeneration{0};
    Observed<std::optional<orlim::Uuid>> selection;
    Observed<std::optional<std::string>> reportProblem;
    // Why the last file, folder or report handed to the desktop was not
    // shown: nothing there, or nothing on this computer to open it.
    Observed<std::optional<std::string>> openProblem;

    const AppSettings& settings() const { return m_settings; }
    const CredentialStore& credentials() const { return m_credentials; }
    const InstanceStore& instanceStore() const { return m_instanceStore; }
    const ScheduleStore& scheduleStore() const { return m_scheduleStore; }

    // Reads the managed and the user's instances again, then rescans.
    void reloadInstances();
    // A background scan whose result replaces `discovered`, unless a scan
    // started later was applied first.
    void rescanBackupFolder();
    // After a settings change, on the main thread: a new backup folder
    // raises diskGeneration, so every page reads its instance folder in the
    // new place, and is scanned.
    void followBackupFolder();

    std::optional<InstanceConfig> instance(const std::optional<orlim::Uuid>& id) const;
    std::optional<InstanceConfig> discoveredInstance(const std::optional<orlim::Uuid>& id) const;
    std::shared_ptr<BackupRun> run(const orlim::Uuid& instanceID) const;

    // Stores a user instance (and a non-empty secret in the keyring), reloads
    // and selects it. Throws the keyring's or the store's error.
    void save(const InstanceConfig& instance, const std::optional<std::string>& secret);
    // Forgets a user instance, its secret and its schedules; managed ones stay.
    void remove(const InstanceConfig& instance);
    // Asks the server for its version with the typed secret, when one is
    // given, else the stored one; the result arrives on the main thread.
    void testConnection(const InstanceConfig& instance, const std::optional<std::string>& secret,
                        ConnectionCallback done);

    // Starts a backup or a simulation unless backups are off or a run of the
    // instance is active; returns at once.
    void startBackup(const InstanceConfig& instance, bool startedLate, bool simulate);
    // Pause and Resume of the instance page: the engine waits at its gate.
    void pause(BackupRun& run);
    void resume(BackupRun& run);
    // Stops a run; it ends cancelled, its partial backup kept for the next run.
    void cancel(BackupRun& run);
    // The scheduled runs of one instance, in the order of `schedule`.
    std::vector<ScheduledRun> scheduledRuns(const orlim::Uuid& instanceID) const;
    // Appends a one-off run (nothing where backups are off) and saves.
    void addSchedule(orlim::SysTime date, const InstanceConfig& instance);
    void removeSchedule(const ScheduledRun& run);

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

    // Deletes one backup through the folder's lock on a background thread,
    // then raises diskGeneration. While a live run holds the lock nothing is
    // deleted and the lock's text goes to reportProblem (ownRunHoldsLockMessage
    // when the run is this app's own); other errors (a backup already gone)
    // are not shown. Nothing where backups are off.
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

    // Opens one report of a backup with the desktop's viewer, writing the
    // reports first when the backup has none; a sealed report is opened from
    // a decrypted copy in the private reports folder. Returns at once;
    // problems go to reportProblem.
    void openReport(const std::string& name, const std::string& backupID, const InstanceConfig& instance);
    // Hands a file to its default app; a missing file or no opener is
    // said in openProblem.
    void openFile(const std::filesystem::path& file);
    // The private folder of decrypted report copies, or nothing when no
    // place for it is known.
    std::optional<std::filesystem::path> reportsTemporaryFolder() const;
    // Removes what the private folder holds, and only when it is still a
    // folder of this user that no one else may enter. Never throws.
    void clearDecryptedReports() const;
    static constexpr const char* kSealedReportMessage =
        "The report can't be opened: the backup is encrypted and the organisation key is not installed on this "
        "Mac.";

    // Where the instance's client secret comes from, for the reports.
    std::string credentialSource(const InstanceConfig& instance) const;
    // Who made a backup and where, for its reports: the run's notes when a
    // run is given.
    ReportContext reportContext(const InstanceConfig& instance, const BackupRun* run,
                                std::optional<BackupRepository::CleanupResult> retention) const;

    // Quitting: stops all background work and waits up to `wait` for it;
    // what has not returned by then no longer touches the model, and the
    // destructor joins it.
    void shutdown(std::chrono::milliseconds wait = std::chrono::seconds(5));

    // Threads the model started that have not ended yet, and a wait of at
    // most `wait` for them all to end; true when none is left.
    std::size_t pendingBackgroundWork() const;
    bool waitForBackgroundWork(std::chrono::milliseconds wait);

    // Posts to the main thread from any thread; dropped once the model is gone.
    using Post = BackgroundJobs::Post;
    // Runs `work` on a background thread counted by pendingBackgroundWork(),
    // for views that read files; what it posts runs on the main thread.
    void runInBackground(std::function<void(const Post&)> work);
    // The time of the model's main-thread clock.
    orlim::SysTime now() const;
    // Shows files or folders selected in the file manager; when none of
    // them exists, or without an opener, says why in openProblem.
    void showItems(const std::vector<std::filesystem::path>& items);
    // The texts of openProblem.
    static std::string nothingThere(const std::filesystem::path& item);
    static constexpr const char* kNoOpener =
        "Nothing on this computer opens files and folders: install a file manager and xdg-utils (xdg-open).";

private:
    struct RunWork;

    void finish(const std::shared_ptr<BackupRun>& run, std::exception_ptr error,
                const std::optional<BackupManifest>& manifest);
    // Writes the reports of a backup that succeeded, when the settings ask
    // for them, on a background thread; finishes the run after.
    void finishWithReports(const InstanceConfig& instance, const std::shared_ptr<BackupRun>& run,
                           const std::filesystem::path& instanceFolder, std::exception_ptr error,
                           const std::optional<BackupManifest>& manifest);
    // Writes the simulation's report pair on a background thread, then
    // presents the outcome and finishes the run. The folder goes with the
    // last holder of `simulationFolder`.
    void finishSimulation(const InstanceConfig& instance, const std::shared_ptr<BackupRun>& run,
                          const std::filesystem::path& instanceFolder,
                          std::shared_ptr<const std::filesystem::path> simulationFolder,
                          BackupRun::SimulationOutcome outcome);
    static std::shared_ptr<const std::filesystem::path> removedWhenDone(std::filesystem::path folder);
    // <support folder>/Reports/<slug>, where simulation reports stay.
    std::filesystem::path simulationReportFolder(const InstanceConfig& instance) const;
    std::optional<BackupJob> makeJob(const InstanceConfig& instance, BackupRun& run, bool simulate);
    std::filesystem::path cacheDirectory() const;
    void fireDueSchedules(bool atLaunch);
    void handleDueRun(const InstanceConfig& instance, bool startedLate);
    void recordSkipped(const InstanceConfig& instance, bool startedLate, std::string reason);
    void saveSchedule();

    Environment m_environment;
    AppSettings m_settings;
    CredentialStore m_credentials;
    InstanceStore m_instanceStore;
    ScheduleStore m_scheduleStore;
    std::shared_ptr<SleepInhibitor> m_inhibitor;
    std::map<orlim::Uuid, std::shared_ptr<RunWork>> m_work;  // by run id, while it runs
    std::optional<MainThread::TimerID> m_timer;
    std::uint64_t m_scanStarted = 0;
    std::uint64_t m_scanApplied = 0;
    std::filesystem::path m_backupRoot;  // the backup folder pages last read
    std::optional<kelvar::ManagedConfig::CallbackID> m_configCallback;
    // Report presses by backup: the front one runs, so two never write the
    // same backup's reports at once.
    std::map<std::string, std::deque<std::function<void()>>> m_reportPresses;
    // Last, so its threads are joined before the rest of the model goes.
    BackgroundJobs m_jobs;
};

}  // namespace velto
