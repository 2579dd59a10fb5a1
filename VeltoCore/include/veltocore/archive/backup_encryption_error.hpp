// The errors of encryption at rest, raised by the blob cipher, the object store
// and the folder encryption. Each carries its case and the fixed message the
// user sees. Immutable; safe to share between threads.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace velto {

class BackupEncryptionError : public std::runtime_error {
public:
    enum class Kind { locked, damaged, noOrganisationKey };

    // No key at hand unwraps the folder's data key; `keyIDs` are the key IDs
    // of the folder's encryption.json, in file order.
    static BackupEncryptionError locked(std::vector<std::string> keyIDs);
    // Sealed data fails to open, or encryption.json cannot be used.
    static BackupEncryptionError damaged(std::string reason);
    // Encryption is required but no organisation public key is available.
    static BackupEncryptionError noOrganisationKey();

    Kind kind() const { return m_kind; }
    const std::vector<std::string>& keyIDs() const { return m_keyIDs; }
    const std::string& reason() const { return m_reason; }

    // Same case with equal payloads.
    friend bool operator==(const BackupEncryptionError& a, const BackupEncryptionError& b) {
        return a.m_kind == b.m_kind && a.m_keyIDs == b.m_keyIDs && a.m_reason == b.m_reason;
    }

private:
    BackupEncryptionError(Kind kind, std::vector<std::string> keyIDs, std::string reason,
                          const std::string& description);

    Kind m_kind;
    std::vector<std::string> m_keyIDs;
    std::string m_reason;
};

}  // namespace velto
