// One backup run of an instance, from the lock to retention, and its second
// mode, the simulation.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/backup_journal.hpp"
#include "archive/garbage_collector.hpp"
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/engine/backup_allocator.hpp"
#include "veltocore/archive/backup_engine_error.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "engine/section_runner.hpp"
#include "engine/worker_pool.hpp"

#include "engine/backup_engine_run.hpp"
#include "engine/sealed_sample.hpp"
#include "engine/section_failure.hpp"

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

// Whether the work folder `name` of the open folder is a real folder without
// a state.json at all: what a start or a removal cut short leaves, which no
// run can continue. Not one whose state cannot be read: that may be another
// user's progress.
bool lacksState(int folder, const std::string& name) {
    struct stat entry {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)) return false;
    const std::string state = name + "/" + std::string(BackupFormat::stateFile);
    return ::fstatat(folder, state.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

orlim::fileio::FileDescriptor openStaging(const fs::path& staging) {
    return orlim::fileio::FileDescriptor(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes `names` of the open folder as deleted backups are removed (renamed
// to a hidden name first), so a removal cut short leaves nothing that lists
// as an interrupted backup. A failure is ignored, and keeps no other from
// going: the run goes on with an ID later than theirs, and the next run
// tries again.
void removeLeftovers(int folder, const fs::path& path, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        try {
            archive::GarbageCollector::removeAsDeleted(folder, path, {name}, "remove interrupted backup");
        } catch (const std::exception& e) {
            engineLog().error(std::string("an interrupted backup stays: ") + e.what());
        }
    }
}

// The interrupted backups of the staging folder without a state.json, and
// what such removals cut short left.
void removeAbandonedStaged(const fs::path& staging) {
    const orlim::fileio::FileDescriptor folder = openStaging(staging);
    if (!folder.valid()) return;
    std::vector<std::string> abandoned;
    for (auto& name : childNames(staging)) {
        if (archive::GarbageCollector::isDeletedName(name)) {
            orlim::fileio::removeTreeAt(folder.get(), name);
        } else if (name.ends_with(BackupFormat::partialSuffix) && lacksState(folder.get(), name)) {
            abandoned.push_back(std::move(name));
        }
    }
    removeLeftovers(folder.get(), staging, abandoned);
}

// Removes the instance's interrupted backups from the staging folder, which
// is named by the host as the instance folder is, and the folder with its
// overlay once no other instance's interrupted backup is left in it.
void clearStaging(const fs::path& staging, const BackupRepository::Ownership& ownership) {
    const orlim::fileio::FileDescriptor folder = openStaging(staging);
    if (!folder.valid()) return;
    bool othersLeft = false;
    std::vector<std::string> own;
    for (auto& name : childNames(staging)) {
        if (!name.ends_with(BackupFormat::partialSuffix)) continue;
        if (ownership.ownsInterrupted(PartialBackupState::load(staging / name)) || lacksState(folder.get(), name)) {
            own.push_back(std::move(name));
        } else {
            othersLeft = true;
        }
    }
    removeLeftovers(folder.get(), staging, own);
    if (!othersLeft) removeQuietly(staging);
}

}  // namespace

BackupEngine::BackupEngine(BackupJob job) : BackupEngine(std::move(job), Environment()) {}

BackupEngine::BackupEngine(BackupJob job, Environment environment)
    : m_job(std::move(job)), m_gate(std::make_shared<PauseGate>()), m_environment(environment) {}

std::optional<PartialBackupState> BackupEngine::resumableStaged(const fs::path& staging,
                                                                const std::optional<std::string>& latest,
                                                                const BackupRepository::Ownership* ownership) {
    std::vector<std::string> partials;
    for (auto& name : childNames(staging)) {
        if (name.ends_with(BackupFormat::partialSuffix)) partials.push_back(std::move(name));
    }
    std::sort(partials.begin(), partials.end(), std::greater<>());
    const orlim::fileio::FileDescriptor folder = openStaging(staging);
    for (const auto& name : partials) {
        auto state = PartialBackupState::load(staging / name);
        // A run removes it before it chooses.
        if (!state && folder.valid() && lacksState(folder.get(), name)) continue;
        if (ownership && !ownership->ownsInterrupted(state)) continue;
        if (!state || state->parentBackupID != latest) return std::nullopt;
        if (ownership && !ownership->mayContinue(*state)) return std::nullopt;
        return state;
    }
    return std::nullopt;
}

std::optional<BackupEngine::Continued> BackupEngine::continuedBackup(const BackupRepository& repository,
                                                                     const BackupRepository::Ownership& ownership,
                                                                     const std::optional<fs::path>& staging,
                                                                     bool encrypted) {
    auto sealedAlike = [encrypted](const std::optional<PartialBackupState>& state) {
        return state && state->encrypted.value_or(false) == encrypted;
    };
    if (staging) {
        if (auto state = resumableStaged(*staging, ownership.newest(), &ownership); sealedAlike(state)) {
            fs::path folder = *staging / (state->backupID + std::string(BackupFormat::partialSuffix));
            return Continued{std::move(*state), std::move(folder)};
        }
    }
    if (auto state = ownership.resumable(); sealedAlike(state)) {
        fs::path folder = repository.partialDirectory(state->backupID);
        return Continued{std::move(*state), std::move(folder)};
    }
    return std::nullopt;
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

}  // namespace

SimulationResult BackupEngine::execute(bool resumeInterrupted, const EventHandler& onEvent, std::stop_token stop) {
    // Declared first, so it runs after the run's own memory is freed.
    struct ReleaseWhenDone {
        ~ReleaseWhenDone() { releaseFreeMemory(); }
    } release;
    Run run(m_job, onEvent, *m_environment.clock);
    run.attemptStartedAt = run.clock.now();
    if (!run.simulation) lockAndDescribe(run);
    openEncryption(run);
    chooseBackup(run, resumeInterrupted);
    openWorkFolder(run);
    buildContext(run);
    forgetSweptItems(run);
    try {
        readServer(run, stop);
        runSections(run, stop);
    } catch (...) {
        // The requests of an interrupted attempt belong to the backup's
        // total; without this the ones of the section that was running
        // would be lost from it.
        run.state->requests = run.requests();
        run.state->earlierAttemptsSeconds += run.attemptSeconds();
        try {
            run.state->save(run.work);
        } catch (...) {
        }
        throw;
    }
    run.journal->close();

    BackupManifest manifest = writeManifest(run);
    if (run.simulation) return finishSimulation(run, std::move(manifest));
    fs::path destination = publish(run, manifest);
    applyRetention(run);
    return {std::move(manifest), std::move(destination), 0};
}

void BackupEngine::lockAndDescribe(Run& run) const {
    // The instance folder may be reached through links; below it the run
    // writes only in real folders. Refused here, before any partial backup
    // under backups/ is resumed or removed.
    fs::create_directories(run.instance);
    archive::requireFolderInside(run.instance, run.repository.backupsDirectory(), "backup: open folder");
    std::error_code ignored;
    fs::permissions(run.instance, fs::perms::owner_all, fs::perm_options::replace, ignored);
    run.resources.holder = BackupLock::acquire(run.instance, m_job.veltoVersion, run.clock.now(), run.clock);
    // Before instance.json names this instance: as found, it may tell that
    // another instance uses the folder.
    run.ownership = run.repository.ownership(m_job.instance);
    run.repository.writeDescriptor(m_job.instance);
}

void BackupEngine::openEncryption(Run& run) const {
    if (!m_job.encrypt) return;
    std::shared_ptr<const DecryptionKeyProvider> keys = m_job.encryptionKeys;
    if (!keys) keys = std::make_shared<KeychainIdentityKeyProvider>();
    const bool unlocking = BackupEncryption::isEncrypted(run.instance);
    if (!run.simulation) {
        run.cipher = BackupEncryption::prepare(run.instance, *keys, m_job.encryptionKeyID, run.clock);
    } else if (unlocking) {
        run.cipher = BackupEncryption::unlock(run.instance, *keys);
    }
    // A substituted encryption.json unlocks a key of its writer's choosing:
    // sealing under it would hand them every new backup and leave the older
    // ones unreadable.
    if (unlocking && run.cipher) {
        if (auto sample = SealedSample::find(run.repository, run.staging)) sample->checkOpensWith(*run.cipher);
    }
}

// Resumes the interrupted backup continuedBackup names, or clears the
// instance's leftovers and starts a new backup compared with the instance's
// newest. Other instances sharing the folder keep theirs; an interrupted
// backup without a state.json, which nobody can continue, goes whoever's it
// was.
void BackupEngine::chooseBackup(Run& run, bool resumeInterrupted) const {
    // A simulation writes no instance.json and has not read the folder yet.
    if (!run.ownership) run.ownership = run.repository.ownership(m_job.instance);
    const BackupRepository::Ownership& ownership = *run.ownership;
    run.latest = ownership.newest();

    // Backup IDs are the folder's, whichever instance took them, and stay
    // taken by what is removed below.
    std::vector<std::string> taken = run.repository.partialBackupIDs();
    if (ownership.newestOfFolder()) taken.push_back(*ownership.newestOfFolder());
    if (run.staging) {
        for (auto name : childNames(*run.staging)) {
            if (name.ends_with(BackupFormat::partialSuffix)) {
                taken.push_back(name.substr(0, name.size() - BackupFormat::partialSuffix.size()));
            }
        }
    }
    // Removed in backups/ as opened here without a link: one swapped in
    // since the check leads no removal out of the instance folder.
    std::optional<orlim::fileio::FileDescriptor> backups;
    if (!run.simulation) {
        backups = archive::requireFolderInside(run.instance, run.repository.backupsDirectory(), "backup: open folder");
        std::vector<std::string> abandoned;
        for (const auto& id : ownership.abandoned()) abandoned.push_back(run.repository.partialDirectory(id).filename());
        removeLeftovers(backups->get(), run.repository.backupsDirectory(), abandoned);
        if (run.staging) removeAbandonedStaged(*run.staging);
    }

    if (resumeInterrupted && !run.simulation) {
        if (auto continued = continuedBackup(run.repository, ownership, run.staging, run.hasCipher())) {
            run.state = std::move(continued->state);
        }
    }
    if (run.state) {
        run.state->options = m_job.options;
        run.state->instance = m_job.instance;
        run.resumed = true;
        return;
    }

    if (!run.simulation) {
        const std::vector<std::string>& abandoned = ownership.abandoned();
        std::vector<std::string> own;
        for (const auto& id : ownership.interrupted()) {
            if (std::find(abandoned.begin(), abandoned.end(), id) == abandoned.end()) {
                own.push_back(run.repository.partialDirectory(id).filename());
            }
        }
        removeLeftovers(backups->get(), run.repository.backupsDirectory(), own);
    }
    if (run.staging) clearStaging(*run.staging, ownership);
    if (run.simulation) {
        for (auto& name : childNames(*m_job.simulationDirectory)) taken.push_back(std::move(name));
    }
    const orlim::SysTime now = run.clock.now();
    run.state = PartialBackupState(chooseBackupID(now, taken), now, run.latest, m_job.options, 0);
    run.state->encrypted = run.hasCipher();
    run.state->instance = m_job.instance;
}

// The work folder and its audit log.
void BackupEngine::openWorkFolder(Run& run) const {
    const std::string& backupID = run.backupID();
    if (run.simulation) {
        run.work = *m_job.simulationDirectory / backupID;
        run.overlay = *m_job.simulationDirectory / "overlay";
    } else if (run.staging) {
        run.work = *run.staging / (backupID + std::string(BackupFormat::partialSuffix));
        run.overlay = *run.staging / "overlay";
    } else {
        run.work = run.repository.partialDirectory(backupID);
    }
    const fs::path root = archive::rootOfBackupFolder(run.work);
    fs::create_directories(root);
    archive::requireFolderInside(root, run.work / BackupFormat::sectionsFolder, "backup: open folder");
    run.state->save(run.work);

    run.resources.audit = std::make_shared<AuditLog>(run.work);
    if (run.resources.holder) {
        const BackupLock& lock = run.resources.holder->lock();
        run.note("LOCK", std::string(BackupFormat::lockFile), std::nullopt,
                 lock.user + " on " + lock.host + ", Velto " + lock.veltoVersion);
    }
    run.note(run.resumed ? "RESUME" : "START", backupID, std::nullopt,
             run.simulation ? std::string("simulation, nothing is written to the backup folder")
                            : "backup into " + run.instance.string());
}

// The request machinery and the context every section shares.
void BackupEngine::buildContext(Run& run) const {
    auto limiter = std::make_shared<RequestLimiter>(m_job.options.maxConcurrentRequests, m_job.options.maxRequestsPerSecond);
    const EventHandler& onEvent = run.onEvent;
    run.pipeline = std::make_shared<RequestPipeline>(
        m_job.client, limiter, m_gate, m_job.retryPolicy, run.resources.audit, [onEvent](const std::string& notice) {
            if (onEvent) onEvent(BackupEvent::Note{notice, true});
        });
    run.journal = std::make_shared<BackupJournal>(run.work, run.cipher);

    const std::optional<std::string> parentID = run.state->parentBackupID;
    bool parentEncrypted = false;
    if (parentID) {
        if (auto parent = run.repository.manifest(*parentID)) parentEncrypted = parent->encryption.has_value();
    }
    const std::optional<BackupCipher>& cipher = run.cipher;
    run.context.emplace(RunContext{m_job,
                                   ObjectStore(run.instance, run.overlay, run.cipher),
                                   run.repository,
                                   run.pipeline,
                                   run.journal,
                                   run.work,
                                   parentID,
                                   groupJournal(BackupJournal::read(run.work, [&cipher] { return cipher; })),
                                   FileDownloader(m_gate, m_job.downloadRetryPolicy, m_job.makeDownloadConfiguration),
                                   std::make_shared<RunContext::Counter>(0),
                                   std::make_shared<RunContext::Counter>(0),
                                   run.resources.audit,
                                   run.cipher,
                                   parentEncrypted == run.hasCipher(),
                                   onEvent});
    run.baseRequests = run.state->requests;
    run.summaries = loadSummaries(run.work);
}

// A finished section whose index cannot be read (indexes are flushed only
// before the manifest, so a power loss may lose one) is run again. A staged
// backup's items also name objects and files of the instance folder, where
// garbage collection, which cannot see the staging folder, may have swept
// them while the backup waited to resume. Such items are read again, and a
// finished section naming any of them is run again.
void BackupEngine::forgetSweptItems(Run& run) const {
    if (!run.resumed) return;
    RunContext& context = *run.context;
    auto stored = [&store = context.store](const IndexItem& item) {
        for (const auto& [variant, name] : item.objects) {
            if (!store.hasObject(name)) return false;
        }
        return !item.file || !item.file->sha256 || store.hasFile(*item.file->sha256);
    };
    if (run.staging) {
        for (auto& [section, items] : context.journaled) {
            std::erase_if(items, [&stored](const auto& entry) { return !stored(entry.second); });
        }
    }
    const std::optional<BackupCipher>& cipher = run.cipher;
    std::erase_if(run.summaries, [&](const auto& entry) {
        if (!entry.second.index) return false;
        const auto index = BackupRepository::loadIndex(run.work, entry.first, [&cipher] { return cipher; });
        if (!index) return true;
        return run.staging && !std::all_of(index->items.begin(), index->items.end(), stored);
    });
}

// The server's version and the API role's privileges; a server that cannot
// be reached ends the run here.
void BackupEngine::readServer(Run& run, std::stop_token stop) const {
    try {
        const std::string body = run.pipeline->get("api/v1/jamf-pro-version", {}, stop);
        if (auto json = orlim::tryParseJson(body)) run.version = JSONTree(std::move(*json))["version"].string();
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
    run.privileges = readPrivileges(*run.pipeline, stop);
}

// Every section in run order but those an earlier attempt finished, each
// recorded as finished before the next begins.
void BackupEngine::runSections(Run& run, std::stop_token stop) const {
    run.sections = runOrder(SectionCatalog::all());
    run.send(BackupEvent::Started{run.backupID(), run.resumed, run.state->parentBackupID, run.sections});
    // Threads for the sections' concurrent reads, kept for every section.
    WorkerPool workers;
    for (const auto& section : run.sections) {
        if (run.summaries.contains(section.id)) continue;
        orlim::throwIfCancelled(stop);
        try {
            runSection(run, section, workers, stop);
        } catch (...) {
            rethrowInSection(section.title);
        }
    }
}

void BackupEngine::runSection(Run& run, const SectionDefinition& section, WorkerPool& workers,
                              std::stop_token stop) const {
    SectionSummary summary;
    if (!m_job.options.isEnabled(section.id)) {
        summary.id = section.id;
        summary.title = section.title;
        summary.status = SectionSummary::Status::disabled;
    } else {
        run.send(BackupEvent::SectionStarted{section});
        summary = SectionRunner(section, *run.context, &workers).run(stop);
        // A section that ended while the run was being cancelled may have
        // taken the cancellation for a failure of its own; it is read again
        // on resume rather than recorded as finished.
        orlim::throwIfCancelled(stop);
    }
    run.summaries[section.id] = summary;
    saveSummaries(run.summaries, run.sections, run.work);
    run.state->requests = run.requests();
    run.state->save(run.work);
    if (run.resources.holder) run.resources.holder->refresh();
    run.send(BackupEvent::SectionFinished{summary});
}

// The manifest, written last of the run's files.
BackupManifest BackupEngine::writeManifest(Run& run) const {
    BackupManifest manifest;
    manifest.formatVersion = run.hasCipher() ? BackupFormat::encryptedFormatVersion : BackupFormat::formatVersion;
    manifest.backupID = run.backupID();
    manifest.instance = m_job.instance;
    manifest.jamfProVersion = run.version;
    manifest.veltoVersion = m_job.veltoVersion;
    manifest.startedAt = run.state->startedAt;
    manifest.finishedAt = run.clock.now();
    if (run.resumed) {
        manifest.attemptsSeconds = run.state->earlierAttemptsSeconds + run.attemptSeconds();
    }
    manifest.parentBackupID = run.state->parentBackupID;
    manifest.privileges = run.privileges;
    manifest.options = m_job.options;
    manifest.status = BackupManifest::Status::complete;
    for (const auto& section : run.sections) {
        auto found = run.summaries.find(section.id);
        if (found == run.summaries.end()) continue;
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
    const std::optional<BackupCipher>& cipher = run.cipher;
    const PackageFileCounts fileCounts =
        packageFileCounts(BackupRepository::loadIndex(run.work, "packageFiles", [&cipher] { return cipher; }));
    manifest.totals.files = fileCounts.files;
    manifest.totals.filesDownloaded = fileCounts.filesDownloaded;
    manifest.totals.bytesDownloaded = run.context->bytes->value();
    manifest.totals.requests = run.requests();
    if (run.hasCipher()) {
        BackupManifest::EncryptionRef encryption;
        encryption.scheme = std::string(BackupCipher::scheme);
        if (auto info = BackupEncryption::info(run.instance)) {
            for (const auto& key : info->keys) encryption.keyIDs.push_back(key.keyID);
        }
        manifest.encryption = std::move(encryption);
    }
    // The indexes were written unflushed, one per section; flushed together
    // here, before the manifest that names them.
    BackupRepository::flushIndexes(run.work);
    manifest.writeTo(run.work);
    return manifest;
}

SimulationResult BackupEngine::finishSimulation(Run& run, BackupManifest manifest) const {
    run.note("SIMULATE", run.backupID(), std::nullopt,
             std::to_string(manifest.totals.newOrChangedObjects) + " new or changed objects would be stored");
    engineLog().info("simulation of " + m_job.instance.slug + " finished: " +
                     std::to_string(manifest.totals.requests) + " requests");
    return {std::move(manifest), run.work, run.context->pendingBytes->value()};
}

// The work folder stops being resumable, then is published: renamed into
// backups/, or packed and copied there from the staging folder.
fs::path BackupEngine::publish(Run& run, const BackupManifest& manifest) const {
    const std::string& backupID = run.backupID();
    {
        const orlim::fileio::FileDescriptor work =
            archive::requireFolderInside(archive::rootOfBackupFolder(run.work), run.work, "publish: open folder");
        for (std::string_view name : {BackupFormat::journalFile, BackupFormat::stateFile, std::string_view(kSummariesFile)}) {
            ::unlinkat(work.get(), std::string(name).c_str(), 0);
        }
    }
    run.note("WRITE", "backups/" + backupID, std::nullopt,
             std::to_string(manifest.totals.objects) + " objects (" +
                 std::to_string(manifest.totals.newOrChangedObjects) + " new or changed), " +
                 std::to_string(manifest.totals.filesDownloaded) + " files downloaded");
    const fs::path destination = run.repository.backupDirectory(backupID);
    if (!run.staging) {
        run.resources.audit->close();
        const orlim::fileio::FileDescriptor backups =
            archive::requireFolderInside(run.instance, run.repository.backupsDirectory(), "publish: open folder");
        if (::renameat(backups.get(), run.work.filename().c_str(), backups.get(), backupID.c_str()) != 0) {
            orlim::fileio::throwErrno("publish", destination, errno);
        }
    } else {
        const auto loose = PackStore::looseObjects(*run.overlay);
        const ObjectStore target(run.instance, std::nullopt, run.cipher);
        const std::string suffix = orlim::Uuid::random().string().substr(0, 8);
        const auto packed = PackStore::writePack(loose, target, backupID + "-" + lowercased(suffix), true);
        run.note("PUBLISH", "store/packs", std::nullopt,
                 std::to_string(packed.size()) + " new objects packed from local staging into the backup folder");
        if (m_job.packLooseObjects) packLooseObjects(run);
        run.resources.audit->close();
        publishBackup(run.work, run.repository, backupID);
        removeQuietly(run.work);
        clearStaging(*run.staging, *run.ownership);
    }
    engineLog().info("backup " + backupID + " of " + m_job.instance.slug + " finished: " +
                     std::to_string(manifest.totals.objects) + " objects, " +
                     std::to_string(manifest.totals.requests) + " requests");
    return destination;
}

void BackupEngine::packLooseObjects(Run& run) const {
    try {
        const auto moved = run.repository.packLooseObjects(run.resources.holder.get());
        if (moved.objects > 0) {
            run.note("PACK", "store/objects", moved.bytes,
                     std::to_string(moved.objects) + " loose objects moved into one pack");
            run.send(BackupEvent::Note{"Moved " + std::to_string(moved.objects) +
                                       " single object files into one pack file (fewer files for the sync service)."});
        }
    } catch (...) {
        // The backup is whole without it; the next staged run tries again.
    }
}

void BackupEngine::applyRetention(Run& run) const {
    if (!m_job.retention) return;
    try {
        auto result = run.repository.applyRetention(m_job.retention->keepCount, m_job.retention->keepDays,
                                                    run.clock.now(), run.resources.holder.get(), m_job.instance);
        run.send(BackupEvent::Retention{std::move(result)});
    } catch (...) {
        run.send(BackupEvent::Note{"Retention failed: " + errorDescription(std::current_exception())});
    }
}

}  // namespace velto
