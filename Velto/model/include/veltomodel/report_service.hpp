// Reports as the app shows them: written after a run, opened (a sealed one
// from a private decrypted copy), files handed to the desktop, and the
// problems left for an alert. Main thread only; file work runs on the jobs.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/instances/instance_config.hpp>
#include <veltocore/reports/report_context.hpp>

#include "veltomodel/app_environment.hpp"
#include "veltomodel/app_settings.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/backup_run.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class ReportService {
public:
    // `jobs` may be constructed after the service, as long as it is before
    // the first operation.
    ReportService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs);
    ReportService(const ReportService&) = delete;
    ReportService& operator=(const ReportService&) = delete;

    Observed<std::optional<std::string>> reportProblem;
    // Why the last file, folder or report handed to the desktop was not
    // shown: nothing there, or nothing on this computer to open it.
    Observed<std::optional<std::string>> openProblem;

    // Opens one report of a backup with the desktop's viewer, writing the
    // reports first when the backup has none; a sealed report is opened from
    // a decrypted copy in the private reports folder. Presses for one backup
    // run one after another. Returns at once; problems go to reportProblem.
    void openReport(const std::string& name, const std::string& backupID, const InstanceConfig& instance);
    // Hands a file to its default app; a missing file or no opener is
    // said in openProblem.
    void openFile(const std::filesystem::path& file);
    // Shows files or folders selected in the file manager; when none of
    // them exists, or without an opener, says why in openProblem.
    void showItems(const std::vector<std::filesystem::path>& items);
    // The texts of openProblem.
    static std::string nothingThere(const std::filesystem::path& item);
    static constexpr const char* kNoOpener =
        "Nothing on this computer opens files and folders: install a file manager and xdg-utils (xdg-open).";
    static constexpr const char* kSealedReportMessage =
        "The report can't be opened: the backup is encrypted and the organisation key is not installed on this "
        "Mac.";

    // The private folder of decrypted report copies, or nothing when no
    // place for it is known.
    std::optional<std::filesystem::path> reportsTemporaryFolder() const;
    // Removes what the private folder holds, and only when it is still a
    // folder of this user that no one else may enter. Never throws.
    void clearDecryptedReports() const;

    // Where the instance's client secret comes from, for the reports.
    std::string credentialSource(const InstanceConfig& instance) const;
    // Who made a backup and where, for its reports: the run's notes when a
    // run is given.
    ReportContext reportContext(const InstanceConfig& instance, const BackupRun* run,
                                std::optional<BackupRepository::CleanupResult> retention) const;

    // Writes the reports of a backup that succeeded on a background thread;
    // on the main thread, puts the problems in the run's notes, marks its
    // reports ready when there were none, then calls `done`.
    void writeBackupReports(const InstanceConfig& instance, const std::shared_ptr<BackupRun>& run,
                            const std::filesystem::path& instanceFolder, const BackupManifest& manifest,
                            std::function<void()> done);
    // Writes a simulation's report pair under <support folder>/Reports/<slug>
    // on a background thread and hands `done` the outcome naming them; a
    // report that cannot be written is left out. The simulated folder goes
    // with the last holder of `simulationFolder`.
    void writeSimulationReports(const InstanceConfig& instance, const std::shared_ptr<BackupRun>& run,
                                const std::filesystem::path& instanceFolder,
                                std::shared_ptr<const std::filesystem::path> simulationFolder,
                                BackupRun::SimulationOutcome outcome,
                                std::function<void(BackupRun::SimulationOutcome)> done);

private:
    std::filesystem::path simulationReportFolder(const InstanceConfig& instance) const;

    const AppEnvironment& m_environment;
    const AppSettings& m_settings;
    BackgroundJobs& m_jobs;
    // Report presses by backup: the front one runs, so two never write the
    // same backup's reports at once.
    std::map<std::string, std::deque<std::function<void()>>> m_reportPresses;
};

}  // namespace velto
