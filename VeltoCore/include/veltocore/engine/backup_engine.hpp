// One backup run of one instance, from taking the folder's lock to retention,
// resumable after an interruption, and its rehearsal as a simulation. One
// engine makes one run, on one thread; its pause gate may be used from any
// thread meanwhile. The static operations are the run's fixed-point helpers
// (privileges, run order, the resume bookkeeping of summaries.json and the
// journal, publishing a staged backup); they share no state and are safe
// from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/journal_entry.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/archive/partial_backup_state.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/engine/backup_event.hpp"
#include "veltocore/engine/backup_job.hpp"
#include "veltocore/requests/jamf_requesting.hpp"
#include "veltocore/requests/pause_gate.hpp"
#include "veltocore/catalog/section_definition.hpp"
#include "veltocore/engine/simulation_result.hpp"

namespace velto {

class WorkerPool;

class BackupEngine {
public:
    // Receives every event of the run, from the run's thread and from worker
    // threads (retry notes, progress); must not throw.
    using EventHandler = BackupEventSink;

    // The clock that stamps the run: backup IDs, start and finish, the lock.
    struct Environment {
        const orlim::Clock* clock = &orlim::SystemClock::instance();
    };

    explicit BackupEngine(BackupJob job);
    BackupEngine(BackupJob job, Environment environment);
    BackupEngine(const BackupEngine&) = delete;
    BackupEngine& operator=(const BackupEngine&) = delete;

    const BackupJob& job() const { return m_job; }
    // The run's pause switch: every request and download waits here while
    // it is closed.
    const std::shared_ptr<PauseGate>& gate() const { return m_gate; }

    // Makes one backup into root/<slug>/backups/<ID> and returns its
    // manifest. With `resumeInterrupted` the instance's newest interrupted
    // backup is continued when its encryption matches this run's and its
    // parent is still the instance's newest complete backup (a staged one reads
    // again the items whose stored objects or files are gone, and runs again
    // the finished sections that name them); otherwise leftovers
    // are removed and a new backup starts, with an ID later than every
    // backup's in the folder. Throws BackupEngineError (cannot connect,
    // locked), orlim::Cancelled once `stop` is requested,
    // BackupEncryptionError::damaged before anything is written when the data
    // key encryption.json unlocks does not open the folder's sealed backups,
    // and every file-system, archive or encryption error of its own kind (one
    // raised inside a section says "Section <title>: " first). The lock is
    // released on every way out; a cancelled or failed run leaves its work
    // folder for the next run to resume, and never records a section as
    // finished that it did not finish. The job must not be a simulation
    // (std::logic_error).
    BackupManifest run(bool resumeInterrupted, const EventHandler& onEvent, std::stop_token stop = {});

    // Rehearses a run: reads everything, compares with the newest complete
    // backup and writes the manifest, all below the job's simulation folder;
    // the instance folder is only read and no lock is taken. Throws as run.
    // The job must be a simulation (std::logic_error).
    SimulationResult simulate(const EventHandler& onEvent, std::stop_token stop = {});

    // The state of the newest interrupted backup in a staging folder, when it
    // may be resumed: its parent is still `latest`, the newest complete
    // backup. With `ownership`, only the instance's own interrupted backups
    // are looked at (the staging folder is named by the host, as the
    // instance folder is), and the newest of them only when
    // Ownership::mayContinue. Never throws.
    static std::optional<PartialBackupState> resumableStaged(
        const std::filesystem::path& staging, const std::optional<std::string>& latest,
        const BackupRepository::Ownership* ownership = nullptr);

    // The interrupted backup that the next run of an instance continues,
    // and the folder it waits in: the one resumableStaged gives of the
    // instance's staging folder `staging` (S/<slug>), else the instance's
    // resumable one in the instance folder (Ownership::resumable); either
    // only when it is sealed as `encrypted` says the run's backups are.
    // Nothing when the next run starts a new backup. The one answer for the
    // run, the instance page's note and what a failed run says it kept.
    // Never throws.
    struct Continued {
        PartialBackupState state;
        std::filesystem::path folder;
    };
    static std::optional<Continued> continuedBackup(const BackupRepository& repository,
                                                    const BackupRepository::Ownership& ownership,
                                                    const std::optional<std::filesystem::path>& staging,
                                                    bool encrypted);

    // Section id -> item id -> the item an interrupted attempt finished.
    using JournaledItems = std::map<std::string, std::map<std::string, IndexItem>>;

    struct PackageFileCounts {
        std::int64_t files = 0;            // items whose file has a SHA-256
        std::int64_t filesDownloaded = 0;  // items whose file was downloaded in this run
        bool operator==(const PackageFileCounts&) const = default;
    };

    static constexpr const char* kSummariesFile = "summaries.json";

    // The API role's privileges from "api/v1/auth" (account.privileges, else
    // the top-level privileges), sorted by code point. Sent through `client`
    // (the run's pipeline) like every other request. Nothing when the request
    // fails, the body is not JSON or neither list names anything; never throws.
    static std::optional<std::vector<std::string>> readPrivileges(JamfRequesting& client, std::stop_token stop);

    // Every other kind first, then the device sections, then the package
    // binaries; otherwise the input order is kept.
    static std::vector<SectionDefinition> runOrder(const std::vector<SectionDefinition>& sections);

    // The summaries recorded in <directory>/summaries.json by id (the later of
    // two with one id wins); empty when the file is missing or damaged.
    static std::map<std::string, SectionSummary> loadSummaries(const std::filesystem::path& directory);
    // Writes the summaries of the sections in `order`, in that order,
    // atomically to <directory>/summaries.json. Throws the encoding or
    // file-system error.
    static void saveSummaries(const std::map<std::string, SectionSummary>& summaries,
                              const std::vector<SectionDefinition>& order, const std::filesystem::path& directory);

    // The journal's entries by section and item id; the last entry of an item wins.
    static JournaledItems groupJournal(const std::vector<JournalEntry>& entries);

    // Copies a complete backup built in `staged` into the instance folder:
    // into backups/<backupID>.partial (replacing a leftover of an earlier
    // attempt) with manifest.json copied last, then one rename to
    // backups/<backupID>. A folder there without manifest.json is never taken
    // for a finished backup, so a failure at any step leaves nothing that
    // looks complete. Throws the first file-system error; what was copied
    // stays in the .partial folder. `staged` is left as it is.
    static void publishBackup(const std::filesystem::path& staged, const BackupRepository& repository,
                              const std::string& backupID);

    // The two package-file totals of a manifest from the backup's
    // "packageFiles" index; both 0 without one.
    static PackageFileCounts packageFileCounts(const std::optional<SectionIndex>& packageFiles);

private:
    struct Run;

    SimulationResult execute(bool resumeInterrupted, const EventHandler& onEvent, std::stop_token stop);
    // The run's steps, in the order execute takes them.
    void lockAndDescribe(Run& run) const;
    void openEncryption(Run& run) const;
    void chooseBackup(Run& run, bool resumeInterrupted) const;
    void openWorkFolder(Run& run) const;
    void buildContext(Run& run) const;
    void forgetSweptItems(Run& run) const;
    void readServer(Run& run, std::stop_token stop) const;
    void runSections(Run& run, std::stop_token stop) const;
    void runSection(Run& run, const SectionDefinition& section, WorkerPool& workers, std::stop_token stop) const;
    BackupManifest writeManifest(Run& run) const;
    SimulationResult finishSimulation(Run& run, BackupManifest manifest) const;
    std::filesystem::path publish(Run& run, const BackupManifest& manifest) const;
    void packLooseObjects(Run& run) const;
    void applyRetention(Run& run) const;

    const BackupJob m_job;
    const std::shared_ptr<PauseGate> m_gate;
    const Environment m_environment;
};

}  // namespace velto
