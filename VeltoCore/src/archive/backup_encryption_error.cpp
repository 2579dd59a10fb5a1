/*
 * Builds the three kinds of BackupEncryptionError with their user-facing messages. locked keeps
 * the key IDs that could open the backup, damaged keeps the bare reason, and noOrganisationKey
 * keeps neither. locked and noOrganisationKey both point at the folder where the key file belongs.
 */
#include "veltocore/archive/backup_encryption_error.hpp"

#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto {

namespace {

// Puts ", " only between parts, so {"A", "B"} gives "A, B", one part gives itself, and an empty
// list gives empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) {
            out += ", ";
        }
        out += part;
    }
    return out;
}

}  // namespace

// The description becomes what(); kind, key IDs and reason stay readable apart from it.
BackupEncryptionError::BackupEncryptionError(Kind kind, std::vector<std::string> keyIDs, std::string reason,
                                             const std::string& description)
    : std::runtime_error(description), m_kind(kind), m_keyIDs(std::move(keyIDs)), m_reason(std::move(reason)) {}

BackupEncryptionError BackupEncryptionError::locked(std::vector<std::string> keyIDs) {
    std::string description = "This backup is encrypted with the organisation key " + joined(keyIDs) +
                              ", which is not installed on this Mac. Install the Velto organisation key file in " +
                              KeychainIdentityKeyProvider::defaultFolderHint() + ".";
    // The message is built from keyIDs before they are moved into the error.
    return BackupEncryptionError(Kind::locked, std::move(keyIDs), {}, description);
}

BackupEncryptionError BackupEncryptionError::damaged(std::string reason) {
    // The reason goes both into the message and, unchanged, into the error's own field.
    std::string description = "Encrypted data is damaged or was changed: " + reason;
    return BackupEncryptionError(Kind::damaged, {}, std::move(reason), description);
}

BackupEncryptionError BackupEncryptionError::noOrganisationKey() {
    return BackupEncryptionError(
        Kind::noOrganisationKey, {}, {},
        "Backups must be encrypted (EncryptBackups), but the Velto organisation key is not installed on this Mac. "
        "Install the organisation key file in " +
            KeychainIdentityKeyProvider::defaultFolderHint() + ", then back up again.");
}

}  // namespace velto
