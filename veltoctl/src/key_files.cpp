/*
 * Reads key material for the commands and unlocks encrypted instance folders. privateKeyOrThrow
 * throws plain runtime errors prefixed with the key file's path. unlockFailure turns such an error
 * into a returned message with the --key hint, while the public readers and unlockIfRequested turn
 * theirs into a failure.
 */
#include "key_files.hpp"

#include <system_error>

#include <orlim/file_io.hpp>

#include "command_failure.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/certificate_key.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto::cli {

namespace {

// A legacy OpenSSL-encrypted SEC1 key carries these headers inside its block.
bool isLegacyEncryptedPem(std::string_view pem) {
    // Only the legacy header form is caught here. Any other unreadable key is left for the PEM
    // parser to reject.
    return pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

orlim::P256PrivateKey privateKeyOrThrow(const std::filesystem::path& keyFile) {
    std::error_code error;
    std::optional<std::string> pem = orlim::fileio::readFile(keyFile, error);
    if (!pem) {
        throw std::runtime_error(keyFile.string() + ": " + error.message());
    }
    // Refused before parsing so the message names the real cause rather than a parse error.
    if (isLegacyEncryptedPem(*pem)) {
        throw std::runtime_error(keyFile.string() + ": the private key is encrypted; give an unencrypted key");
    }
    try {
        return orlim::P256PrivateKey::fromPem(*pem);
    } catch (const std::exception& e) {
        throw std::runtime_error(keyFile.string() + ": " + e.what());
    }
}

}  // namespace

std::string readFileOrFail(const std::filesystem::path& file) {
    std::error_code error;
    std::optional<std::string> bytes = orlim::fileio::readFile(file, error);
    if (!bytes) {
        fail(file.string() + ": " + error.message());
    }
    return std::move(*bytes);
}

orlim::Bytes certificatePublicKey(const std::filesystem::path& certificateFile) {
    const std::string data = readFileOrFail(certificateFile);
    try {
        return CertificateKey::x963PublicKey(data);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

orlim::P256PrivateKey privateKeyFromFile(const std::filesystem::path& keyFile) {
    try {
        return privateKeyOrThrow(keyFile);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

std::optional<std::string> unlockFailure(const std::filesystem::path& instanceFolder,
                                         const std::optional<std::string>& keyPath) {
    // The encryption check comes first, so a plain folder never reads the key file. A missing or
    // broken --key path is ignored there.
    if (!BackupEncryption::isEncrypted(instanceFolder)) {
        return std::nullopt;
    }
    try {
        if (keyPath) {
            // An explicit key file replaces the installed identities entirely; the two providers
            // are never tried together.
            InMemoryKeyProvider keys({privateKeyOrThrow(*keyPath)});
            BackupEncryption::unlock(instanceFolder, keys);
        } else {
            KeychainIdentityKeyProvider keys;
            BackupEncryption::unlock(instanceFolder, keys);
        }
    } catch (const std::exception& e) {
        // Every unlock error, including a wrong or unreadable key file, gets the same hint on its
        // own line.
        return std::string(e.what()) + "\nPass the organisation key with --key <org.key.pem>.";
    }
    return std::nullopt;
}

void unlockIfRequested(const std::filesystem::path& instanceFolder, const std::optional<std::string>& keyPath) {
    if (std::optional<std::string> failure = unlockFailure(instanceFolder, keyPath)) {
        fail(*failure);
    }
}

}  // namespace velto::cli
