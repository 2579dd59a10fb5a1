// Which backups of a folder that several instances share are one instance's.
#include "veltocore/archive/backup_repository.hpp"

#include <exception>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// An interrupted backup's state.json, read only up to the size of a manifest:
// a state is far smaller, and the folder is not to be trusted.
std::optional<PartialBackupState> interruptedState(const BackupRepository& repository, const std::string& backupID) {
    try {
        std::error_code error;
        std::optional<std::string> bytes =
            archive::readInside(repository.instanceDirectory(),
                                repository.partialDirectory(backupID) / BackupFormat::stateFile,
                                BackupFormat::maxManifestBytes, error);
        if (!bytes) return std::nullopt;
        const orlim::Json doc = BackupFormat::decode(*bytes);
        return PartialBackupState::fromJson(orlim::JsonReader(doc));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool BackupRepository::Ownership::owns(const BackupManifest& manifest) const {
    return countsFor(manifest, m_instance);
}

std::optional<orlim::Uuid> BackupRepository::Ownership::ownerOf(const std::optional<PartialBackupState>& state) const {
    if (!state || !state->parentBackupID) return std::nullopt;
    const auto found = m_backupOwners.find(*state->parentBackupID);
    if (found == m_backupOwners.end()) return std::nullopt;
    return found->second;
}

bool BackupRepository::Ownership::ownsInterrupted(const std::optional<PartialBackupState>& state) const {
    const std::optional<orlim::Uuid> owner = ownerOf(state);
    return owner ? *owner == m_instance : !m_othersSeen;
}

BackupRepository::Ownership BackupRepository::ownership(const orlim::Uuid& instance) const {
    Ownership result;
    result.m_instance = instance;
    for (CompleteBackup& backup : completeBackupFolders()) {
        result.m_backupOwners.emplace(backup.folder, backup.manifest.instance.id);
        const bool owned = countsFor(backup.manifest, instance);
        if (!owned) result.m_othersSeen = true;
        // A stray copy is no backup of the lists (completeBackups).
        if (backup.isStrayCopy()) continue;
        if (!result.m_newestOfFolder) result.m_newestOfFolder = backup.manifest.backupID;
        if (owned) result.m_backups.push_back(std::move(backup.manifest));
    }
    // Rewritten at the start of every run: it names the instance that ran last.
    if (const std::optional<InstanceDescriptor> described = descriptor(); described && described->id != instance) {
        result.m_othersSeen = true;
    }
    return result;
}

std::vector<std::string> BackupRepository::partialBackupIDs(const Ownership& ownership) const {
    std::vector<std::string> owned;
    for (std::string& id : partialBackupIDs()) {
        if (ownership.ownsInterrupted(interruptedState(*this, id))) owned.push_back(std::move(id));
    }
    return owned;
}

}  // namespace velto
