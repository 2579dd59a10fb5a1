// What one run of BackupEngine carries from step to step: the folder, its
// lock and cipher, the backup being made, the request machinery and what the
// sections have produced so far. Lives on the run's thread for one call of
// execute; the lock is released and the audit log closed on every way out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/partial_backup_state.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto {

struct BackupEngine::Run {
    // Released last, after everything below that may still write.
    struct Resources {
        std::shared_ptr<BackupLock::Holder> holder;
        std::shared_ptr<AuditLog> audit;

        Resources() = default;
        Resources(const Resources&) = delete;
        Resources& operator=(const Resources&) = delete;
        ~Resources() {
            if (audit) audit->close();
            if (holder) holder->release();
        }
    };

    Run(const BackupJob& job, const EventHandler& onEvent, const orlim::Clock& clock)
        : clock(clock),
          onEvent(onEvent),
          simulation(job.isSimulation()),
          repository(BackupRepository::inRoot(job.root, job.instance.slug, job.veltoVersion)),
          instance(repository.instanceDirectory()) {
        if (job.stagingDirectory && !simulation) staging = *job.stagingDirectory / job.instance.slug;
    }

    Resources resources;
    const orlim::Clock& clock;
    const EventHandler& onEvent;
    const bool simulation;
    const BackupRepository repository;
    const std::filesystem::path instance;

    std::optional<BackupCipher> cipher;
    std::optional<std::filesystem::path> staging;  // S: the instance's own staging folder
    // Which backups of the folder are this instance's, as the folder was
    // before the run wrote instance.json.
    std::optional<BackupRepository::Ownership> ownership;
    std::optional<std::string> latest;             // this instance's newest complete backup
    std::optional<PartialBackupState> state;
    bool resumed = false;
    // When this attempt began; a resumed backup counts only its attempts' time.
    orlim::SysTime attemptStartedAt;
    std::int64_t attemptSeconds() const {
        return std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(clock.now() - attemptStartedAt).count());
    }
    std::filesystem::path work;  // W
    std::optional<std::filesystem::path> overlay;

    std::shared_ptr<RequestPipeline> pipeline;
    std::shared_ptr<BackupJournal> journal;
    std::optional<RunContext> context;
    std::int64_t baseRequests = 0;

    std::optional<std::string> version;
    std::optional<std::vector<std::string>> privileges;
    std::vector<SectionDefinition> sections;
    std::map<std::string, SectionSummary> summaries;

    bool hasCipher() const { return cipher.has_value(); }
    const std::string& backupID() const { return state->backupID; }
    // Every request of this backup, over all its attempts.
    std::int64_t requests() const { return baseRequests + pipeline->requestCount(); }

    void send(const BackupEvent& event) const {
        if (onEvent) onEvent(event);
    }

    // One of the run's own audit entries.
    void note(std::string method, std::string target, std::optional<std::int64_t> bytes, std::string detail) const {
        AuditEntry entry;
        entry.time = clock.now();
        entry.kind = AuditEntry::Kind::local;
        entry.method = std::move(method);
        entry.target = std::move(target);
        entry.outcome = "ok";
        entry.bytes = bytes;
        entry.detail = std::move(detail);
        resources.audit->record(entry);
    }
};

}  // namespace velto
