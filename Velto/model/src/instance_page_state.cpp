/*
 * Holds the observable state of one instance's page and turns it into InstancePageContent on
 * demand. reload reads the instance folder on a background job and posts two results back: the
 * listing, and whether the encrypted backups are locked. Each result is tagged with a generation
 * so that only the newest reload's reads are applied. The page reloads whenever the service's disk
 * generation changes, re-checks the stored secret when the instance list changes, and detaches
 * both observers when destroyed. User actions go to the run service, and posted callbacks check a
 * weak pointer to m_alive so they do nothing once the page is gone.
 */
#include "veltomodel/instance_page_state.hpp"

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/backup_encryption.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/engine/backup_engine.hpp>

#include "interrupted_backup_data.hpp"
#include "veltomodel/app_model.hpp"
#include "veltomodel/instance_page_notes.hpp"
#include "veltomodel/instance_page_schedule.hpp"

namespace velto {

using kelvar::ManagedConfigKeys;

// Everything one background reload reads from the folder. applyListing moves it onto the page
// state as a whole.
struct InstancePageState::Listing {
    std::vector<BackupManifest> backups;
    std::vector<std::string> interrupted;
    InstancePageState::Continued continued;
    std::int64_t diskUsage = 0;
    std::optional<BackupLock> lock;
};

namespace {

// A folder whose encryption file cannot be read counts as plain.
bool isLockedFolder(const std::filesystem::path& folder, const std::shared_ptr<const DecryptionKeyProvider>& keys) {
    try {
        if (!BackupEncryption::isEncrypted(folder)) {
            return false;
        }
        // Locked means encrypted with no usable cipher. With a key provider the cipher is sought
        // with its keys, otherwise without.
        return !(keys ? BackupEncryption::cipher(folder, *keys) : BackupEncryption::cipher(folder));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

InstancePageState::InstancePageState(AppModel& model, InstanceConfig instance, bool browseOnly, bool offersSetUp)
    : m_model(model), m_instance(std::move(instance)), m_browseOnly(browseOnly), m_offersSetUp(offersSetUp) {
    // Read once here, then refreshed by the instances observer below.
    m_hasSecret = m_model.instanceService().credentials().hasSecret(m_instance);
    m_diskObserver = m_model.instanceService().diskGeneration.observe([this](std::uint64_t) { reload(); });
    m_instancesObserver =
        m_model.instanceService().instances.observe([this](const auto&) { m_hasSecret = m_model.instanceService().credentials().hasSecret(m_instance); });
    // The first reload runs after both observers are registered.
    reload();
}

// Detaching here stops the observers from calling reload or writing m_hasSecret on a destroyed
// page.
InstancePageState::~InstancePageState() {
    m_model.instanceService().diskGeneration.unobserve(m_diskObserver);
    m_model.instanceService().instances.unobserve(m_instancesObserver);
}

std::filesystem::path InstancePageState::instanceFolder() const {
    // Each instance has its own folder under the backup root, named by its slug.
    return m_model.settings().backupRoot() / m_instance.descriptor().slug;
}

void InstancePageState::reload() {
    // The generation is taken on the calling thread before the job starts. The apply functions
    // compare it with m_reloadsStarted, so only the latest reload's results land.
    const std::uint64_t generation = ++m_reloadsStarted;
    const std::filesystem::path folder = instanceFolder();
    // A weak copy captured by the job and its posts. Once it expires the page is gone and the
    // posts skip their apply calls.
    std::weak_ptr<bool> alive = m_alive;
    // The run service outlives the model's background work.
    const RunService* runs = &m_model.runService();
    // The root, descriptor and key provider are captured by value, so the background work reads no
    // page members.
    m_model.runInBackground([this, alive, generation, folder, runs, root = m_model.settings().backupRoot(),
                             instance = m_instance.descriptor(),
                             keys = m_model.instanceService().credentials().keyProvider()](const AppModel::Post& post) {
        const BackupRepository repository(folder);
        Listing listing;
        // Instances on one host share the folder: the page shows this one's.
        const BackupRepository::Ownership ownership = repository.ownership(instance);
        listing.backups = ownership.backups();
        listing.interrupted = ownership.interrupted();
        // Said to be continued only when the next run will continue it.
        std::optional<std::filesystem::path> staging = runs->stagingDirectory(root);
        // A staging directory, when the run service has one, is per instance, just like the backup
        // folder.
        if (staging) *staging /= instance.slug;
        // Both a plain and an encrypted continuation are looked up, because content() picks one by
        // the current encryptBackups setting.
        for (const bool encrypted : {false, true}) {
            const auto next = BackupEngine::continuedBackup(repository, ownership, staging, encrypted);
            // Only a work folder that holds fetched data counts. Its backup id then fills the slot
            // for that encryption mode.
            if (next && InterruptedBackupData::holdsFetchedData(next->folder)) {
                (encrypted ? listing.continued.encrypted : listing.continued.plain) = next->state.backupID;
            }
        }
        listing.diskUsage = repository.diskUsage();
        listing.lock = BackupLock::current(folder);
        // Copied for the second post before the listing is moved into the first one.
        const std::optional<BackupLock> current = listing.lock;
        post([this, alive, generation, listing = std::move(listing)]() mutable {
            if (!alive.expired()) applyListing(generation, std::move(listing));
        });
        // Runs after the listing is posted, so the listing can be applied without waiting for this
        // check.
        const bool isLocked = isLockedFolder(folder, keys);
        post([this, alive, generation, isLocked, current] {
            if (!alive.expired()) applyLocked(generation, isLocked, current);
        });
    });
}

void InstancePageState::applyListing(std::uint64_t generation, Listing listing) {
    // An older reload's reads may arrive after a newer one's: the folder
    // changed in between, so they would show what is no longer there.
    if (generation != m_reloadsStarted) {
        return;
    }
    backups.set(std::move(listing.backups));
    interrupted.set(std::move(listing.interrupted));
    continued.set(std::move(listing.continued));
    diskUsage.set(listing.diskUsage);
}

void InstancePageState::applyLocked(std::uint64_t generation, bool isLocked, const std::optional<BackupLock>& current) {
    // The same stale-generation rule as in applyListing.
    if (generation != m_reloadsStarted) {
        return;
    }
    locked.set(isLocked);
    std::optional<BackupLock> live = current;
    // A lock held by this process, or one that is stale at the model's current time, is not shown
    // as another owner's backup.
    if (live && (live->isOwnedByThisProcess() || live->isStale(m_model.now()))) {
        live.reset();
    }
    lock.set(std::move(live));
}

void InstancePageState::backUpNow() {
    std::weak_ptr<bool> alive = m_alive;
    AppModel* model = &m_model;
    // checkManualStart answers through a callback. The alive check guards only the write to
    // tooSoon, not the start itself.
    m_model.runService().checkManualStart(m_instance, [this, alive, model, instance = m_instance](RunService::ManualStart start) {
        if (start.kind == RunService::ManualStart::Kind::allowed) {
            // The user asked for it: it starts even when the page is gone.
            model->runService().startBackup(instance, false, false);
        } else if (!alive.expired()) {
            tooSoon.set(start.message);
        }
    });
}

void InstancePageState::answerTooSoon(bool anyway) {
    // Forced means managed config locks the minimum-hours setting. In that case a too-soon answer
    // never starts a backup.
    const bool forced = m_model.settings().config().resolve(ManagedConfigKeys::minimumHoursBetweenBackups).isLocked();
    // Only an answer to a pending too-soon question can start a run. An answer with no pending
    // question does nothing.
    const bool asked = tooSoon->has_value();
    tooSoon.set(std::nullopt);
    if (asked && anyway && !forced) {
        m_model.runService().startBackup(m_instance, false, false);
    }
}

void InstancePageState::answerDelete(bool confirmed) {
    // Copied before clearing, so the id survives the reset.
    const std::optional<BackupManifest> manifest = *confirmDelete;
    confirmDelete.set(std::nullopt);
    if (confirmed && manifest) {
        m_model.runService().deleteBackup(manifest->backupID, m_instance);
    }
}

std::shared_ptr<BackupRun> InstancePageState::run() const { return m_model.runService().run(m_instance.id); }

bool InstancePageState::runActive() const {
    const std::shared_ptr<BackupRun> current = run();
    // With no run, or with a run whose status is not active, the page counts as idle.
    return current && current->status->isActive();
}

std::optional<orlim::SysTime> InstancePageState::nextAllowed() const {
    return InstancePageNotes::nextAllowed(*backups, *interrupted,
                                          m_model.settings().config().get(ManagedConfigKeys::minimumHoursBetweenBackups),
                                          m_model.now());
}

void InstancePageState::askDelete(const std::string& backupID) {
    // An unknown id leaves confirmDelete unchanged. With duplicate ids, the last match wins.
    for (const BackupManifest& manifest : *backups) {
        if (manifest.backupID == backupID) confirmDelete.set(manifest);
    }
}

void InstancePageState::perform(InstancePageToolbar::Item::Kind kind) {
    using Kind = InstancePageToolbar::Item::Kind;
    const std::shared_ptr<BackupRun> current = run();
    switch (kind) {
        case Kind::pause:
            // Pause, resume and stop need a current run; with none, the action does nothing.
            if (current) m_model.runService().pause(*current);
            break;
        case Kind::resume:
            if (current) m_model.runService().resume(*current);
            break;
        case Kind::stop:
            if (current) m_model.runService().cancel(*current);
            break;
        case Kind::backUpNow: backUpNow(); break;
        // Unlike backUpNow, simulate starts directly, with the third argument true, and skips the
        // too-soon check.
        case Kind::simulate: m_model.runService().startBackup(m_instance, false, true); break;
        // Explore does nothing here; exploreTarget and newestTarget give the places to open.
        case Kind::explore: break;
        case Kind::schedule: scheduling.set(true); break;
        case Kind::showInFinder: m_model.reportService().showItems({instanceFolder()}); break;
    }
}

// Reads the current observable values and the config on every call, so the result reflects the
// latest applied reload.
InstancePageContent InstancePageState::content(std::string_view locale, std::string_view timeZone) const {
    const kelvar::ManagedConfig& config = m_model.settings().config();
    const bool allowBackups = config[ManagedConfigKeys::allowBackups];
    const bool encrypt = config[ManagedConfigKeys::encryptBackups];

    InstancePageContent content;
    InstancePageHeader::Facts facts;
    facts.hasSecret = m_hasSecret;
    facts.browseOnly = m_browseOnly;
    facts.diskUsage = *diskUsage;
    // Empty unless the newest backup is too recent and nothing is interrupted.
    facts.nextAllowed = nextAllowed();
    facts.minimumHours = config[ManagedConfigKeys::minimumHoursBetweenBackups];
    facts.now = m_model.now();
    content.header = InstancePageHeader::make(m_instance, *backups, facts, locale, timeZone);

    content.viewOnlyNote = InstancePageNotes::viewOnlyNote(allowBackups);
    content.browseOnlyBox = InstancePageNotes::browseOnlyBox(allowBackups, m_browseOnly, m_offersSetUp,
                                                             config[ManagedConfigKeys::allowUserInstances]);
    // Set only when applyLocked kept a lock that is held by another process and not stale.
    if (*lock) content.lockNote = InstancePageNotes::lockNote(**lock, locale, timeZone);
    content.encryptionNotes = InstancePageNotes::encryptionNotes(*backups, encrypt, *locked);
    // A backup that failed before it read anything promises nothing to continue.
    content.interruptedNote =
        InstancePageNotes::interruptedNote(encrypt ? continued->encrypted : continued->plain, runActive());
    // One entry per scheduled run, pairing the run with its formatted date.
    for (const ScheduledRun& scheduled : m_model.runService().scheduledRuns(m_instance.id)) {
        content.schedules.push_back({scheduled, InstancePageSchedule::lineText(scheduled.date, locale, timeZone)});
    }
    for (const BackupManifest& manifest : *backups) {
        content.backups.push_back(
            InstancePageBackupRow::make(manifest, encrypt, allowBackups && !m_browseOnly, locale, timeZone));
    }
    const std::shared_ptr<BackupRun> current = run();
    const std::optional<BackupRun::Status::Kind> status =
        current ? std::optional(current->status->kind) : std::nullopt;
    // With no run the status is empty, which the toolbar treats as idle.
    content.toolbar = InstancePageToolbar::items(status, allowBackups, m_browseOnly, !backups->empty());
    return content;
}

std::optional<InstancePageAlert> InstancePageState::tooSoonAlert() const {
    if (!*tooSoon) return std::nullopt;
    // Passing forced lets the alert match answerTooSoon, which will not start a backup in that
    // case.
    const bool forced = m_model.settings().config().resolve(ManagedConfigKeys::minimumHoursBetweenBackups).isLocked();
    return InstancePageAlert::tooSoon(**tooSoon, forced);
}

std::optional<InstancePageAlert> InstancePageState::deleteAlert() const {
    if (!*confirmDelete) return std::nullopt;
    return InstancePageAlert::deleteBackup(**confirmDelete);
}

ExplorerTarget InstancePageState::exploreTarget(const std::string& backupID) const {
    return ExplorerTarget{m_model.settings().backupRoot().string(), m_instance.descriptor().slug, backupID,
                          std::nullopt};
}

std::optional<ExplorerTarget> InstancePageState::newestTarget() const {
    if (backups->empty()) return std::nullopt;
    // The front manifest is the backup treated as newest.
    return exploreTarget(backups->front().backupID);
}

std::filesystem::path InstancePageState::backupFolder(const std::string& backupID) const {
    return BackupRepository(instanceFolder()).backupDirectory(backupID);
}

}  // namespace velto
