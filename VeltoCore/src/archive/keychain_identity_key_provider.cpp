/*
 * Finds P-256 identities in key folders and performs key agreement with them. Every query, and
 * sharedSecret too, rescans the folders through loadAll, so each call sees files added, removed or
 * re-permissioned since the last one. A file counts only with a certificate block yielding a P-256
 * point and a private key block, and its key ID comes from that point. A file open to group or
 * others stays listed with a refusal. That refusal keeps it out of availableKeyIDs and publicKeys
 * and makes sharedSecret throw.
 */
#include "veltocore/archive/keychain_identity_key_provider.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/app_identity.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/crypto/pem.hpp>
#include <orlim/crypto/x509_certificate.hpp>

#include "veltocore/archive/certificate_key.hpp"
#include "veltocore/archive/secret_envelope.hpp"
#include "veltocore/archive/secret_error.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// A key file is a few kilobytes; anything far larger is not one.
constexpr off_t kMaximumKeyFileSize = 1 << 20;

// The whole PEM text is kept so sharedSecret can parse the private key without reading the file
// again.
struct KeyFile {
    KeychainIdentityKeyProvider::Identity identity;
    std::string pem;
};

std::optional<std::string> readKeyFile(const fs::path& path, mode_t& mode) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or device; the fstat test then rejects
    // anything but a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    struct stat info {};
    // mode is set only for a file that passes, so the caller starts it at 0.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaximumKeyFileSize) {
        mode = info.st_mode;
        std::string buffer;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0 &&
               buffer.size() <= static_cast<std::size_t>(kMaximumKeyFileSize)) {
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        // Only a read that reached end of file yields text; a read error gives nothing.
        if (n == 0) {
            text = std::move(buffer);
        }
    }
    ::close(fd);
    return text;
}

std::vector<fs::path> keyFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder, or an error part way through, ends the listing quietly.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(".") || !name.ends_with(".pem")) {
            continue;
        }
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    // Sorting fixes the scan order by file name.
    std::sort(files.begin(), files.end());
    return files;
}

// The identity of one key file: a certificate with a P-256 key, and a private key.
std::optional<KeyFile> loadKeyFile(const fs::path& path) {
    mode_t mode = 0;
    auto pem = readKeyFile(path, mode);
    if (!pem) {
        return std::nullopt;
    }
    try {
        auto blocks = orlim::parsePem(*pem);
        // Only the first certificate is used; the private key block is checked for but not parsed
        // here.
        auto certificate = std::find_if(blocks.begin(), blocks.end(),
                                        [](const orlim::PemBlock& b) { return b.label == "CERTIFICATE"; });
        bool hasPrivateKey = std::any_of(blocks.begin(), blocks.end(), [](const orlim::PemBlock& b) {
            return b.label == "EC PRIVATE KEY" || b.label == "PRIVATE KEY";
        });
        if (certificate == blocks.end() || !hasPrivateKey) {
            return std::nullopt;
        }
        auto point = CertificateKey::x963PublicKey(orlim::X509Certificate::fromDer(certificate->der));
        if (!point) {
            return std::nullopt;
        }
        // The result is discarded: the call is there to throw CryptoError for a point not on
        // P-256, which leaves the file out.
        orlim::P256PublicKey::fromX963(*point);  // P-256 keys only
        KeyFile file;
        file.identity.keyID = SecretEnvelope::keyID(*point);
        file.identity.file = path;
        file.identity.publicKeyX963 = std::move(*point);
        // Such a file is still listed, with a refusal telling the user to run chmod 600.
        if ((mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
            file.identity.refusal = path.string() + " can be read or changed by group or others; run chmod 600 " +
                                    path.string();
        }
        file.pem = std::move(*pem);
        return file;
    } catch (const orlim::CryptoError&) {
        return std::nullopt;
    }
}

std::vector<KeyFile> loadAll(const std::vector<fs::path>& folders) {
    std::vector<KeyFile> out;
    for (const auto& folder : folders) {
        for (const auto& path : keyFilesIn(folder)) {
            if (auto file = loadKeyFile(path)) {
                out.push_back(std::move(*file));
            }
        }
    }
    return out;
}

[[noreturn]] void noAccess(std::string_view keyID, const std::string& reason) {
    throw SecretError::crypto("no access to the private key " + std::string(keyID) + " (" + reason + ")");
}

}  // namespace

KeychainIdentityKeyProvider::KeychainIdentityKeyProvider(std::vector<fs::path> folders)
    : m_folders(std::move(folders)) {}

KeychainIdentityKeyProvider::KeychainIdentityKeyProvider() : KeychainIdentityKeyProvider(defaultFolders()) {}

std::vector<fs::path> KeychainIdentityKeyProvider::defaultFolders() {
    // The app's identity names the user's data folder; the command-line tool
    // looks in the same place so both find the same keys.
    orlim::AppIdentity app("Velto", "com.norvane.velto", "");
    return {fs::path("/etc/velto/keys"), app.userSupportDirectory() / "keys"};
}

// Example: {a, b, c} gives "a/, b/ or c/", one folder gives "a/", and none gives empty text.
std::string KeychainIdentityKeyProvider::folderHint(const std::vector<fs::path>& folders) {
    std::string hint;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) hint += i + 1 == folders.size() ? " or " : ", ";
        std::string folder = folders[i].string();
        if (!folder.ends_with('/')) folder += '/';
        hint += folder;
    }
    return hint;
}

std::vector<KeychainIdentityKeyProvider::Identity> KeychainIdentityKeyProvider::identities() const {
    std::vector<Identity> out;
    for (auto& file : loadAll(m_folders)) {
        out.push_back(std::move(file.identity));
    }
    return out;
}

std::vector<std::string> KeychainIdentityKeyProvider::availableKeyIDs() const {
    std::vector<std::string> out;
    for (const auto& identity : identities()) {
        // Refused identities are left out here but are still returned by identities().
        if (!identity.refusal) out.push_back(identity.keyID);
    }
    return out;
}

std::vector<std::string> KeychainIdentityKeyProvider::refusals() const {
    std::vector<std::string> out;
    for (const auto& identity : identities()) {
        if (identity.refusal) out.push_back(*identity.refusal);
    }
    return out;
}

orlim::Bytes KeychainIdentityKeyProvider::sharedSecret(std::string_view keyID, orlim::ByteView ephemeralX963) const {
    auto files = loadAll(m_folders);
    // The first file in scan order with the ID is used, whether or not it is refused.
    auto file = std::find_if(files.begin(), files.end(), [&](const KeyFile& f) { return f.identity.keyID == keyID; });
    if (file == files.end()) {
        throw SecretError::crypto("the organisation key " + std::string(keyID) +
                                  " is not installed on this Mac (install its key file in " + folderHint(m_folders) + ")");
    }
    const Identity& identity = file->identity;
    if (identity.refusal) {
        noAccess(keyID, *identity.refusal);
    }
    std::optional<orlim::P256PrivateKey> privateKey;
    try {
        privateKey = orlim::P256PrivateKey::fromPem(file->pem);
    } catch (const orlim::CryptoError& e) {
        noAccess(keyID, identity.file.string() + ": " + e.what());
    }
    // privateKey is set here because noAccess never returns; the comparison refuses a file whose
    // private key does not match its certificate.
    if (privateKey->publicKey().x963View() != orlim::ByteView(identity.publicKeyX963)) {
        noAccess(keyID, identity.file.string() + ": the private key does not belong to the certificate");
    }
    std::optional<orlim::P256PublicKey> ephemeral;
    try {
        // A bad ephemeral point is refused before any agreement, without the library message.
        ephemeral = orlim::P256PublicKey::fromX963(ephemeralX963);
    } catch (const orlim::CryptoError&) {
        throw SecretError::crypto("invalid ephemeral key");
    }
    try {
        return privateKey->sharedSecret(*ephemeral);
    } catch (const orlim::CryptoError& e) {
        std::string reason = e.what();
        // An empty library message becomes "unknown" so the error always names a reason.
        throw SecretError::crypto("key exchange failed: " + (reason.empty() ? std::string("unknown") : reason));
    }
}

std::map<std::string, orlim::Bytes> KeychainIdentityKeyProvider::publicKeys() const {
    std::map<std::string, orlim::Bytes> out;
    for (auto& identity : identities()) {
        if (!identity.refusal) {
            // For an ID found in several unrefused files, the last one scanned overwrites the
            // earlier ones.
            out[identity.keyID] = std::move(identity.publicKeyX963);
        }
    }
    return out;
}

}  // namespace velto
