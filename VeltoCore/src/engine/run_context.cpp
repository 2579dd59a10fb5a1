#include "engine/run_context.hpp"

#include "veltocore/archive/backup_encryption.hpp"

namespace velto {

std::optional<SectionIndex> RunContext::parentIndex(std::string_view sectionID) const {
    if (!parentID) return std::nullopt;
    try {
        const std::filesystem::path instance = repository.instanceDirectory();
        return BackupRepository::loadIndex(repository.backupDirectory(*parentID), sectionID,
                                           [&instance] { return BackupEncryption::cipher(instance); });
    } catch (...) {
        // A parent ID that cannot name a folder, or a failure the loader let
        // through: no parent index either way.
        return std::nullopt;
    }
}

ParentItems RunContext::parentItems(std::string_view sectionID) const {
    if (!parentID) return {};
    try {
        const std::filesystem::path instance = repository.instanceDirectory();
        return ParentItems::load(repository.backupDirectory(*parentID), sectionID,
                                 [&instance] { return BackupEncryption::cipher(instance); });
    } catch (...) {
        return {};
    }
}

}  // namespace velto
