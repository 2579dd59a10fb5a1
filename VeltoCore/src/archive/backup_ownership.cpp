// Which backups of a folder that several instances share are one instance's.
#include "veltocore/archive/backup_repository.hpp"

#include <exception>

#include "archive/instance_files.hpp"
#include "archive/url_parts.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// An interrupted backup's state.json, read only up to the size of a manifest:
// a state is far smaller, and the folder is not to be trusted. `missing`
// tells a folder without the file from one whose file cannot be read.
std::optional<PartialBackupState> interruptedState(const BackupRepository& repository, const std::string& backupID,
                                                   bool& missing) {
    missing = false;
    try {
        std::error_code error;
        std::optional<std::string> bytes =
            archive::readInside(repository.instanceDirectory(),
                                repository.partialDirectory(backupID) / BackupFormat::stateFile,
                                BackupFormat::maxManifestBytes, error);
        missing = !bytes && error == std::errc::no_such_file_or_directory;
        if (!bytes) return std::nullopt;
        const orlim::Json doc = BackupFormat::decode(*bytes);
        return PartialBackupState::fromJson(orlim::JsonReader(doc));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool BackupRepository::madeFor(const InstanceDescriptor& recorded, const InstanceDescriptor& instance) {
    return recorded.id == instance.id || (!instance.url.empty() && UrlParts::sameServer(recorded.url, instance.url));
}

bool BackupRepository::Ownership::owns(const BackupManifest& manifest) const {
    return countsFor(manifest, m_instance);
}

std::optional<InstanceDescriptor> BackupRepository::Ownership::ownerOf(
    const std::optional<PartialBackupState>& state) const {
    if (!state) return std::nullopt;
    if (state->instance) return state->instance;
    if (!state->parentBackupID) return std::nullopt;
    const auto found = m_backupOwners.find(*state->parentBackupID);
    if (found == m_backupOwners.end()) return std::nullopt;
    return found->second;
}

bool BackupRepository::Ownership::ownsInterrupted(const std::optional<PartialBackupState>& state) const {
    const std::optional<InstanceDescriptor> owner = ownerOf(state);
    return owner ? madeFor(*owner, m_instance) : !m_othersSeen;
}

bool BackupRepository::Ownership::mayContinue(const PartialBackupState& state) const {
    // Resumed against another parent, its items would keep the change kinds
    // of a comparison this backup no longer makes; continued against another
    // server, it would publish one server's objects under the other's name.
    if (state.parentBackupID != newest()) return false;
    return !state.instance || UrlParts::sameServer(state.instance->url, m_instance.url);
}

std::optional<PartialBackupState> BackupRepository::Ownership::resumable() const {
    if (!m_newestInterrupted || !mayContinue(*m_newestInterrupted)) return std::nullopt;
    return m_newestInterrupted;
}

BackupRepository::Ownership BackupRepository::ownership(const InstanceDescriptor& instance) const {
    Ownership result;
    result.m_instance = instance;
    for (CompleteBackup& backup : completeBackupFolders()) {
        result.m_backupOwners.emplace(backup.folder, backup.manifest.instance);
        const bool owned = countsFor(backup.manifest, instance);
        if (!owned) result.m_othersSeen = true;
        // A stray copy is no backup of the lists (completeBackups).
        if (backup.isStrayCopy()) continue;
        if (!result.m_newestOfFolder) result.m_newestOfFolder = backup.manifest.backupID;
        if (owned) result.m_backups.push_back(std::move(backup.manifest));
    }
    // Rewritten at the start of every run: it names the instance that ran last.
    if (const std::optional<InstanceDescriptor> described = descriptor(); described && !madeFor(*described, instance)) {
        result.m_othersSeen = true;
    }
    struct Interrupted {
        std::string id;
        std::optional<PartialBackupState> state;
        bool abandoned = false;
    };
    std::vector<Interrupted> states;
    for (std::string& id : partialBackupIDs()) {
        bool missing = false;
        std::optional<PartialBackupState> state = interruptedState(*this, id, missing);
        if (missing) result.m_abandoned.push_back(id);
        if (state && state->instance && !madeFor(*state->instance, instance)) result.m_othersSeen = true;
        states.push_back({std::move(id), std::move(state), missing});
    }
    // Only once every sign of another instance is seen.
    bool first = true;
    for (Interrupted& interrupted : states) {
        if (!result.ownsInterrupted(interrupted.state)) continue;
        // An abandoned one is removed before a run chooses: it hides no
        // older one from being resumed.
        if (first && !interrupted.abandoned) {
            result.m_newestInterrupted = std::move(interrupted.state);
            first = false;
        }
        result.m_interrupted.push_back(std::move(interrupted.id));
    }
    return result;
}

}  // namespace velto
