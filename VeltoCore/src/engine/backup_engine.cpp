// One backup run of an instance, from the lock to retention, and its second
// mode, the simulation.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_journal.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"
#include "veltocore/archive/pack_store.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/engine/backup_engine_error.hpp"
#include "veltocore/engine/request_outcome.hpp"
#include "veltocore/engine/section_catalog.hpp"
#include "veltocore/engine/section_runner.hpp"
#include "veltocore/engine/worker_pool.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

orlim::CategoryLogger& engineLog() {
    static orlim::CategoryLogger log("engine");
    return log;
}

// The backup folder's state when the run began: ids already taken there.
std::optional<std::string> newestID(const std::vector<std::string>& ids) {
    std::optional<std::string> newest;
    for (const auto& id : ids) {
        if (BackupFormat::isBackupID(id) && (!newest || id > *newest)) newest = id;
    }
    return newest;
}

std::vector<std::string> childNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

BackupEngine::BackupEngine(BackupJob job) : BackupEngine(std::move(job), Environment()) {}

BackupEngine::BackupEngine(BackupJob job, Environment environment)
    : m_job(std::move(job)), m_gate(std::make_shared<PauseGate>()), m_environment(environment) {}

std::optional<PartialBackupState> BackupEngine::resumableStaged(const fs::path& staging,
                                                                const std::optional<std::string>& latest) {
    std::vector<std::string> partials;
    for (auto& name : childNames(staging)) {
        if (name.ends_with(BackupFormat::partialSuffix)) partials.push_back(std::move(name));
    }
    if (partials.empty()) return std::nullopt;
    std::sort(partials.begin(), partials.end(), std::greater<>());
    auto state = PartialBackupState::load(staging / partials.front());
    if (!state || state->parentBackupID != latest) return std::nullopt;
    return state;
}

BackupManifest BackupEngine::run(bool resumeInterrupted, const EventHandler& onEvent, std::stop_token stop) {
    if (m_job.isSimulation()) throw std::logic_error("BackupEngine::run was given a simulation job");
    return execute(resumeInterrupted, onEvent, stop).manifest;
}

SimulationResult BackupEngine::simulate(const EventHandler& onEvent, std::stop_token stop) {
    if (!m_job.isSimulation()) throw std::logic_error("BackupEngine::simulate was given a job without a simulation folder");
    return execute(false, onEvent, stop);
}

namespace {

// An ID strictly later than every one already taken: two runs within one
// second would otherwise share one, and the second would publish over the
// first.
std::string chooseBackupID(orlim::SysTime now, const std::vector<std::string>& taken) {
    std::string id = BackupFormat::backupID(now);
    if (auto newest = newestID(taken); newest && *newest >= id) {
        id = BackupFormat::backupID(*BackupFormat::dateFromBackupID(*newest) + std::chrono::seconds(1));
    }
    return id;
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// What a run holds from start to end, released on every way out.
struct RunResources {
    std::shared_ptr<BackupLock::Holder> holder;
    std::shared_ptr<AuditLog> audit;

    ~RunResources() {
        if (audit) audit->close();
        if (holder) holder->release();
    }
};

}  // namespace

SimulationResult BackupEngine::execute(bool resumeInterrupted, const EventHandler& onEvent, std::stop_token stop) {
    const orlim::Clock& clock = *m_environment.clock;
    const bool simulation = m_job.isSimulation();
    BackupRepository repository = BackupRepository::inRoot(m_job.root, m_job.instance.slug, m_job.veltoVersion);
    const fs::path instance = repository.instanceDirectory();
    RunResources resources;

    if (!simulation) {
        fs::create_directories(repository.backupsDirectory());
        std::error_code ignored;
        fs::permissions(instance, fs::perms::owner_all, fs::perm_options::replace, ignored);
        resources.holder = BackupLock::acquire(instance, m_job.veltoVersion, clock.now(), clock);
        repository.writeDescriptor(m_job.instance);
    }

    // Encryption.
    std::optional<BackupCipher> cipher;
    if (m_job.encrypt) {
        std::shared_ptr<const DecryptionKeyProvider> keys = m_job.encryptionKeys;
        if (!keys) keys = std::make_shared<KeychainIdentityKeyProvider>();
        if (!simulation) {
            cipher = BackupEncryption::prepare(instance, *keys, m_job.encryptionKeyID, clock);
        } else if (BackupEncryption::isEncrypted(instance)) {
            cipher = BackupEncryption::unlock(instance, *keys);
        }
    }
    const bool hasCipher = cipher.has_value();

    std::optional<fs::path> staging;
    if (m_job.stagingDirectory && !simulation) staging = *m_job.stagingDirectory / m_job.instance.slug;

    // Choosing the backup: resume the newest interrupted one, or start anew.
    const std::vector<BackupManifest> complete = repository.completeBackups();
    const std::optional<std::string> latest =
        complete.empty() ? std::nullopt : std::optional<std::string>(complete.front().backupID);
    std::optional<PartialBackupState> state;
    if (staging && resumeInterrupted) {
        auto candidate = resumableStaged(*staging, latest);
        if (candidate && candidate->encrypted.value_or(false) == hasCipher) state = std::move(candidate);
    }
    const std::vector<std::string> partials = repository.partialBackupIDs();
    if (!state && !simulation && resumeInterrupted && !partials.empty()) {
        auto candidate = PartialBackupState::load(repository.partialDirectory(partials.front()));
        if (candidate && candidate->encrypted.value_or(false) == hasCipher) state = std::move(candidate);
    }
    bool resumed = false;
    if (state) {
        state->options = m_job.options;
        resumed = true;
    } else {
        std::vector<std::string> taken = partials;
        if (latest) taken.push_back(*latest);
        if (!simulation) {
            for (const auto& id : partials) removeQuietly(repository.partialDirectory(id));
        }
        if (staging) {
            for (auto name : childNames(*staging)) {
                if (name.ends_with(BackupFormat::partialSuffix)) {
                    taken.push_back(name.substr(0, name.size() - BackupFormat::partialSuffix.size()));
                }
            }
            removeQuietly(*staging);
        }
        if (simulation) {
            for (auto& name : childNames(*m_job.simulationDirectory)) taken.push_back(std::move(name));
        }
        const orlim::SysTime now = clock.now();
        state = PartialBackupState(chooseBackupID(now, taken), now, latest, m_job.options, 0);
        state->encrypted = hasCipher;
    }
    const std::string backupID = state->backupID;

    // The work folder.
    fs::path work;
    if (simulation) {
        work = *m_job.simulationDirectory / backupID;
    } else if (staging) {
        work = *staging / (backupID + std::string(BackupFormat::partialSuffix));
    } else {
        work = repository.partialDirectory(backupID);
    }
    fs::create_directories(work / BackupFormat::sectionsFolder);
    state->save(work);

    auto audit = std::make_shared<AuditLog>(work);
    resources.audit = audit;
    auto local = [&](std::string method, std::string target, std::optional<std::int64_t> bytes, std::string detail) {
        AuditEntry entry;
        entry.time = clock.now();
        entry.kind = AuditEntry::Kind::local;
        entry.method = std::move(method);
        entry.target = std::move(target);
        entry.outcome = "ok";
        entry.bytes = bytes;
        entry.detail = std::move(detail);
        audit->record(entry);
    };
    if (resources.holder) {
        const BackupLock& lock = resources.holder->lock();
        local("LOCK", std::string(BackupFormat::lockFile), std::nullopt,
              lock.user + " on " + lock.host + ", Velto " + lock.veltoVersion);
    }
    local(resumed ? "RESUME" : "START", backupID, std::nullopt,
          simulation ? std::string("simulation, nothing is written to the backup folder")
                     : "backup into " + instance.string());

    // The request machinery.
    auto limiter = std::make_shared<RequestLimiter>(m_job.options.maxConcurrentRequests, m_job.options.maxRequestsPerSecond);
    auto pipeline = std::make_shared<RequestPipeline>(
        m_job.client, limiter, m_gate, m_job.retryPolicy, audit, [onEvent](const std::string& notice) {
            if (onEvent) onEvent(BackupEvent::Note{notice});
        });
    auto journal = std::make_shared<BackupJournal>(work, cipher);

    std::optional<fs::path> overlay;
    if (simulation) overlay = *m_job.simulationDirectory / "overlay";
    if (staging) overlay = *staging / "overlay";
    ObjectStore store(instance, overlay, cipher);

    const std::optional<std::string> parentID = state->parentBackupID;
    bool parentEncrypted = false;
    if (parentID) {
        if (auto parent = repository.manifest(*parentID)) parentEncrypted = parent->encryption.has_value();
    }

    RunContext context{m_job,
                       store,
                       repository,
                       pipeline,
                       journal,
                       work,
                       parentID,
                       groupJournal(BackupJournal::read(work, [&cipher] { return cipher; })),
                       FileDownloader(m_gate, m_job.downloadRetryPolicy, m_job.makeDownloadConfiguration),
                       std::make_shared<RunContext::Counter>(0),
                       std::make_shared<RunContext::Counter>(0),
                       audit,
                       cipher,
                       parentEncrypted == hasCipher,
                       onEvent};
    auto send = [&onEvent](BackupEvent event) {
        if (onEvent) onEvent(event);
    };

    const std::int64_t baseRequests = state->requests;
    std::optional<std::string> version;
    std::optional<std::vector<std::string>> privileges;
    const std::vector<SectionDefinition> sections = runOrder(SectionCatalog::all());
    std::map<std::string, SectionSummary> summaries;
    // Threads for the sections' concurrent reads, kept for the whole run.
    WorkerPool workers;
    try {
        // The server's version; a server that cannot be reached ends the run here.
        try {
            const std::string body = pipeline->get("api/v1/jamf-pro-version", {}, stop);
            if (auto json = orlim::tryParseJson(body)) version = JSONTree(std::move(*json))["version"].string();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            switch (RequestOutcome::classify(error).kind) {
                case RequestOutcome::Kind::notPermitted:
                case RequestOutcome::Kind::notFound:
                    break;
                case RequestOutcome::Kind::cancelled:
                    throw;
                case RequestOutcome::Kind::retryable:
                case RequestOutcome::Kind::fatal:
                    throw BackupEngineError::cannotConnect(errorDescription(error));
            }
        }
        privileges = readPrivileges(*pipeline, stop);

        // The sections.
        send(BackupEvent::Started{backupID, resumed, state->parentBackupID, sections});
        summaries = loadSummaries(work);
        for (const auto& section : sections) {
            if (summaries.contains(section.id)) continue;
            orlim::throwIfCancelled(stop);
            SectionSummary summary;
            if (!m_job.options.isEnabled(section.id)) {
                summary.id = section.id;
                summary.title = section.title;
                summary.status = SectionSummary::Status::disabled;
            } else {
                send(BackupEvent::SectionStarted{section});
                summary = SectionRunner(section, context, &workers).run(stop);
                // A section that ended while the run was being cancelled may
                // have taken the cancellation for a failure of its own; it is
                // read again on resume rather than recorded as finished.
                orlim::throwIfCancelled(stop);
            }
            summaries[section.id] = summary;
            saveSummaries(summaries, sections, work);
            state->requests = baseRequests + pipeline->requestCount();
            state->save(work);
            if (resources.holder) resources.holder->refresh();
            send(BackupEvent::SectionFinished{summary});
        }
    } catch (...) {
        // The requests of an interrupted attempt belong to the backup's
        // total; without this the ones of the section that was running
        // would be lost from it.
        state->requests = baseRequests + pipeline->requestCount();
        try {
            state->save(work);
        } catch (...) {
        }
        throw;
    }
    journal->close();

    // The manifest, written last of the run's files.
    BackupManifest manifest;
    manifest.formatVersion = hasCipher ? BackupFormat::encryptedFormatVersion : BackupFormat::formatVersion;
    manifest.backupID = backupID;
    manifest.instance = m_job.instance;
    manifest.jamfProVersion = version;
    manifest.veltoVersion = m_job.veltoVersion;
    manifest.startedAt = state->startedAt;
    manifest.finishedAt = clock.now();
    manifest.parentBackupID = state->parentBackupID;
    manifest.privileges = privileges;
    manifest.options = m_job.options;
    manifest.status = BackupManifest::Status::complete;
    for (const auto& section : sections) {
        auto found = summaries.find(section.id);
        if (found == summaries.end()) continue;
        const SectionSummary& summary = found->second;
        using Status = SectionSummary::Status;
        if (summary.status == Status::partial || summary.status == Status::failed ||
            summary.status == Status::notPermitted) {
            manifest.status = BackupManifest::Status::completeWithWarnings;
        }
        manifest.totals.objects += summary.counts.total;
        manifest.totals.newOrChangedObjects += summary.counts.new_ + summary.counts.changed;
        manifest.sections.push_back(summary);
    }
    const PackageFileCounts fileCounts =
        packageFileCounts(BackupRepository::loadIndex(work, "packageFiles", [&cipher] { return cipher; }));
    manifest.totals.files = fileCounts.files;
    manifest.totals.filesDownloaded = fileCounts.filesDownloaded;
    manifest.totals.bytesDownloaded = context.bytes->value();
    manifest.totals.requests = baseRequests + pipeline->requestCount();
    if (hasCipher) {
        BackupManifest::EncryptionRef encryption;
        encryption.scheme = std::string(BackupCipher::scheme);
        if (auto info = BackupEncryption::info(instance)) {
            for (const auto& key : info->keys) encryption.keyIDs.push_back(key.keyID);
        }
        manifest.encryption = std::move(encryption);
    }
    manifest.writeTo(work);

    if (simulation) {
        local("SIMULATE", backupID, std::nullopt,
              std::to_string(manifest.totals.newOrChangedObjects) + " new or changed objects would be stored");
        engineLog().info("simulation of " + m_job.instance.slug + " finished: " +
                         std::to_string(manifest.totals.requests) + " requests");
        return {std::move(manifest), work, context.pendingBytes->value()};
    }

    // Finishing: the work folder stops being resumable, then is published.
    for (std::string_view name : {BackupFormat::journalFile, BackupFormat::stateFile, std::string_view(kSummariesFile)}) {
        std::error_code ignored;
        fs::remove(work / name, ignored);
    }
    local("WRITE", "backups/" + backupID, std::nullopt,
          std::to_string(manifest.totals.objects) + " objects (" + std::to_string(manifest.totals.newOrChangedObjects) +
              " new or changed), " + std::to_string(manifest.totals.filesDownloaded) + " files downloaded");
    const fs::path destination = repository.backupDirectory(backupID);
    if (!staging) {
        audit->close();
        fs::rename(work, destination);
    } else {
        const auto loose = PackStore::looseObjects(*overlay);
        const ObjectStore target(instance, std::nullopt, cipher);
        const std::string suffix = orlim::Uuid::random().string().substr(0, 8);
        const auto packed = PackStore::writePack(loose, target, backupID + "-" + lowercased(suffix), true);
        local("PUBLISH", "store/packs", std::nullopt,
              std::to_string(packed.size()) + " new objects packed from local staging into the backup folder");
        if (m_job.packLooseObjects) {
            try {
                const auto moved = repository.packLooseObjects(resources.holder.get());
                if (moved.objects > 0) {
                    local("PACK", "store/objects", moved.bytes,
                          std::to_string(moved.objects) + " loose objects moved into one pack");
                    send(BackupEvent::Note{"Moved " + std::to_string(moved.objects) +
                                           " single object files into one pack file (fewer files for the sync service)."});
                }
            } catch (...) {
                // The backup is whole without it; the next staged run tries again.
            }
        }
        audit->close();
        publishBackup(work, repository, backupID);
        removeQuietly(*staging);
    }
    engineLog().info("backup " + backupID + " of " + m_job.instance.slug + " finished: " +
                     std::to_string(manifest.totals.objects) + " objects, " +
                     std::to_string(manifest.totals.requests) + " requests");

    if (m_job.retention) {
        try {
            auto result = repository.applyRetention(m_job.retention->keepCount, m_job.retention->keepDays,
                                                    clock.now(), resources.holder.get());
            send(BackupEvent::Retention{std::move(result)});
        } catch (...) {
            send(BackupEvent::Note{"Retention failed: " + errorDescription(std::current_exception())});
        }
    }
    return {std::move(manifest), destination, 0};
}

}  // namespace velto
