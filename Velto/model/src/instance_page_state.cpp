#include "veltomodel/instance_page_state.hpp"

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/backup_encryption.hpp>
#include <veltocore/archive/backup_repository.hpp>

#include "veltomodel/app_model.hpp"
#include "veltomodel/instance_page_notes.hpp"

namespace velto {

using kelvar::ManagedConfigKeys;

struct InstancePageState::Listing {
    std::vector<BackupManifest> backups;
    std::vector<std::string> interrupted;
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
        return !(keys ? BackupEncryption::cipher(folder, *keys) : BackupEncryption::cipher(folder));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

InstancePageState::InstancePageState(AppModel& model, InstanceConfig instance, bool browseOnly)
    : m_model(model), m_instance(std::move(instance)), m_browseOnly(browseOnly) {
    m_diskObserver = m_model.instanceService().diskGeneration.observe([this](std::uint64_t) { reload(); });
    reload();
}

InstancePageState::~InstancePageState() { m_model.instanceService().diskGeneration.unobserve(m_diskObserver); }

std::filesystem::path InstancePageState::instanceFolder() const {
    return m_model.settings().backupRoot() / m_instance.descriptor().slug;
}

void InstancePageState::reload() {
    const std::uint64_t generation = ++m_reloadsStarted;
    const std::filesystem::path folder = instanceFolder();
    std::weak_ptr<bool> alive = m_alive;
    m_model.runInBackground([this, alive, generation, folder,
                             keys = m_model.instanceService().credentials().keyProvider()](const AppModel::Post& post) {
        const BackupRepository repository(folder);
        Listing listing{repository.completeBackups(), repository.partialBackupIDs(), repository.diskUsage(),
                        BackupLock::current(folder)};
        const std::optional<BackupLock> current = listing.lock;
        post([this, alive, generation, listing = std::move(listing)]() mutable {
            if (!alive.expired()) applyListing(generation, std::move(listing));
        });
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
    diskUsage.set(listing.diskUsage);
}

void InstancePageState::applyLocked(std::uint64_t generation, bool isLocked, const std::optional<BackupLock>& current) {
    if (generation != m_reloadsStarted) {
        return;
    }
    locked.set(isLocked);
    std::optional<BackupLock> live = current;
    if (live && (live->isOwnedByThisProcess() || live->isStale(m_model.now()))) {
        live.reset();
    }
    lock.set(std::move(live));
}

void InstancePageState::backUpNow() {
    std::weak_ptr<bool> alive = m_alive;
    AppModel* model = &m_model;
    m_model.runService().checkManualStart(m_instance, [this, alive, model,
                                                       instance = m_instance](RunService::ManualStart start) {
        if (start.kind == RunService::ManualStart::Kind::allowed) {
            // The user asked for it: it starts even when the page is gone.
            model->runService().startBackup(instance, false, false);
        } else if (!alive.expired()) {
            tooSoon.set(start.message);
        }
    });
}

void InstancePageState::answerTooSoon(bool anyway) {
    const bool forced = m_model.settings().config().resolve(ManagedConfigKeys::minimumHoursBetweenBackups).isLocked();
    const bool asked = tooSoon->has_value();
    tooSoon.set(std::nullopt);
    if (asked && anyway && !forced) {
        m_model.runService().startBackup(m_instance, false, false);
    }
}

void InstancePageState::answerDelete(bool confirmed) {
    const std::optional<BackupManifest> manifest = *confirmDelete;
    confirmDelete.set(std::nullopt);
    if (confirmed && manifest) {
        m_model.runService().deleteBackup(manifest->backupID, m_instance);
    }
}

std::shared_ptr<BackupRun> InstancePageState::run() const { return m_model.runService().run(m_instance.id); }

bool InstancePageState::runActive() const {
    const std::shared_ptr<BackupRun> current = run();
    return current && current->status->isActive();
}

std::optional<orlim::SysTime> InstancePageState::nextAllowed() const {
    return InstancePageNotes::nextAllowed(*backups, *interrupted,
                                          m_model.settings().config().get(ManagedConfigKeys::minimumHoursBetweenBackups),
                                          m_model.now());
}

}  // namespace velto
