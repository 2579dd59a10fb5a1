// A few pieces of an instance folder's existing sealed data, for checking
// that a data key unlocked from encryption.json is the one the folder is
// sealed under before anything new is sealed with it. A plain value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_repository.hpp"

namespace velto {

struct SealedSample {
    // Indexes looked at: a key that opens one of them is the folder's, and a
    // single damaged index does not pass for a wrong key.
    static constexpr std::size_t kLimit = 3;

    std::string backupID;             // the backup the sealed indexes belong to
    std::vector<std::string> blobs;  // up to kLimit, never empty

    // The first sealed section indexes of the newest complete backup that is
    // sealed; without one, of the newest interrupted backup in the instance
    // folder, then in `staging` (the instance's staging folder). Nothing in a
    // folder with no sealed index. Never throws.
    static std::optional<SealedSample> find(const BackupRepository& repository,
                                            const std::optional<std::filesystem::path>& staging);

    // Throws BackupEncryptionError::damaged naming the backup unless `cipher`
    // opens at least one of the blobs.
    void checkOpensWith(const BackupCipher& cipher) const;
};

}  // namespace velto
