// The observable state of one backup or simulation run of one instance, as
// the app shows it while the run goes on and after it ended. The model makes
// and changes it on the main thread only; the engine's events reach it only
// through apply().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>
#include <veltocore/archive/backup_manifest.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/section_summary.hpp>
#include <veltocore/engine/backup_event.hpp>
#include <veltocore/catalog/section_definition.hpp>

#include "veltomodel/observed.hpp"

namespace velto {

class BackupEngine;

class BackupRun {
public:
    struct Status {
        enum class Kind { connecting, running, paused, finished, failed, skipped, cancelled };

        Kind kind = Kind::connecting;
        std::optional<BackupManifest> manifest;  // finished
        std::string message;                     // failed, skipped

        static Status finished(BackupManifest manifest) { return {Kind::finished, std::move(manifest), {}}; }
        static Status failed(std::string message) { return {Kind::failed, std::nullopt, std::move(message)}; }
        static Status skipped(std::string reason) { return {Kind::skipped, std::nullopt, std::move(reason)}; }
        static Status of(Kind kind) { return {kind, std::nullopt, {}}; }

        // Connecting, running and paused: such a run blocks a second start.
        bool isActive() const {
            return kind == Kind::connecting || kind == Kind::running || kind == Kind::paused;
        }
        friend bool operator==(const Status&, const Status&) = default;
    };

    // Deliberately without equality: every write notifies.
    struct SimulationOutcome {
        orlim::Uuid id = orlim::Uuid::random();
        BackupManifest manifest;
        std::int64_t bytesToDownload = 0;
        std::optional<std::filesystem::path> report;
        std::optional<std::filesystem::path> securityReport;
    };

    struct Progress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    static constexpr std::size_t kMaxNotes = 200;

    BackupRun(orlim::Uuid instanceID, bool startedLate, bool isSimulation, orlim::SysTime startedAt);
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;

    const orlim::Uuid id = orlim::Uuid::random();
    const orlim::Uuid instanceID;
    const orlim::SysTime startedAt;
    const bool startedLate;
    const bool isSimulation;
    // CreateReports as it stood when the run started: switching it during the
    // run changes the next run only. Set once, on the main thread, at the start.
    bool createReports = true;

    Observed<Status> status{Status::of(Status::Kind::connecting)};
    Observed<std::optional<SimulationOutcome>> simulation;
    Observed<bool> reportsReady{false};
    Observed<std::optional<std::string>> backupID;
    Observed<bool> resumed{false};
    Observed<std::vector<SectionDefinition>> sections;
    Observed<std::map<std::string, SectionSummary>> summaries;
    Observed<std::optional<SectionDefinition>> current;
    Observed<std::map<std::string, Progress>> progress;
    Observed<std::int64_t> bytesExpected{0};
    Observed<std::int64_t> bytesDone{0};
    Observed<std::vector<std::string>> notes;
    Observed<std::optional<BackupRepository::CleanupResult>> cleanup;
    // Set when a backup failed: the interrupted backup the next run continues
    // holds data read from Jamf Pro.
    Observed<bool> keptFetchedData{false};

    // Folds one engine event into the run; events arrive one at a time, in
    // the engine's order.
    void apply(const BackupEvent& event);
    // Finished sections plus the current one's share, over all sections; 0
    // before the sections are known, never above 1.
    double fraction() const;

    // Appends without trimming (retention note, report problems).
    void appendNote(std::string note);
    // Drops the retry notices that are the newest notes: once the run has
    // ended they speak of a wait that is over.
    void clearRetryLine();

    // Kept by the model while the run is under way.
    const std::shared_ptr<BackupEngine>& engine() const { return m_engine; }
    void setEngine(std::shared_ptr<BackupEngine> engine) { m_engine = std::move(engine); }

private:
    std::shared_ptr<BackupEngine> m_engine;
    std::size_t m_trailingRetries = 0;  // retry notices at the end of `notes`
};

}  // namespace velto
