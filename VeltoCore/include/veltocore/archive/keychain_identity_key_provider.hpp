// The organisation keys installed on this computer: PEM files that each hold a
// certificate and its P-256 private key, in the administrator's folder
// /etc/velto/keys/ and the user's data folder keys/. Files are read afresh on
// every call, so a key installed or removed takes effect at the next call.
// Safe from several threads at once.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orlim/crypto/byte_view.hpp>

#include "veltocore/archive/decryption_key_provider.hpp"

namespace velto {

class KeychainIdentityKeyProvider final : public DecryptionKeyProvider {
public:
    // One key file whose certificate holds a P-256 public key.
    struct Identity {
        std::string keyID;
        std::filesystem::path file;
        orlim::Bytes publicKeyX963;
        // Why the private key may not be used (the file can be read or changed
        // by group or others); nothing when it may.
        std::optional<std::string> refusal;
    };

    // Searches `folders` in order; within a folder, the files whose names end
    // in ".pem" and do not begin with a dot, by name.
    explicit KeychainIdentityKeyProvider(std::vector<std::filesystem::path> folders);
    // The default folders.
    KeychainIdentityKeyProvider();

    // /etc/velto/keys, then "keys" in the user's data folder of the app
    // (development mode included).
    static std::vector<std::filesystem::path> defaultFolders();
    // The folders as a hint says where to put a key file:
    // "/etc/velto/keys/ or /home/ann/.local/share/Velto/keys/".
    static std::string folderHint(const std::vector<std::filesystem::path>& folders);
    static std::string defaultFolderHint() { return folderHint(defaultFolders()); }

    // Every key file that holds a certificate with a P-256 key and a private
    // key, in search order; unreadable or malformed files are skipped.
    std::vector<Identity> identities() const;
    // The key IDs of identities() whose private key may be used, duplicates
    // kept: a refused file's key is not available.
    std::vector<std::string> availableKeyIDs() const;
    // Why each refused key file cannot be used and how to fix it ("<path> can
    // be read or changed by group or others; run chmod 600 <path>").
    std::vector<std::string> refusals() const;

    // Uses the first identity with that key ID. Throws SecretError: "the
    // organisation key <id> is not installed on this Mac (install its key file
    // in <folderHint>)", "no access to the private key <id> (<reason>)" when the file
    // is refused or its private key cannot be used, "invalid ephemeral key",
    // "key exchange failed: <reason>".
    orlim::Bytes sharedSecret(std::string_view keyID, orlim::ByteView ephemeralX963) const override;
    // The public keys of the identities whose private key may be used; a later
    // identity with the same ID replaces the earlier one.
    std::map<std::string, orlim::Bytes> publicKeys() const override;

    const std::vector<std::filesystem::path>& folders() const { return m_folders; }

private:
    std::vector<std::filesystem::path> m_folders;
};

}  // namespace velto
