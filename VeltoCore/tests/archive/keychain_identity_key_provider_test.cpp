/*
 * Tests a key provider that reads PEM identity files (a certificate plus its P-256 private key)
 * from an ordered list of folders and reports key IDs, public keys, refusals, and ECDH shared
 * secrets to SecretEnvelope::decrypt. The fixture builds one provider over a system folder and a
 * user folder that do not exist yet, plus two organisation keys. Each test then installs files
 * with chosen contents and modes and queries the provider. Because a refused file becomes usable
 * after a chmod, each query reflects the folders as they are at the moment of the call.
 */
#include "veltocore/archive/keychain_identity_key_provider.hpp"

#include <cstdlib>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "archive/organisation_key_helpers.hpp"
#include "veltocore/archive/certificate_key.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using orlim::Bytes;
using orlim::ByteView;
using testing::OrganisationKey;
using testing::TempDir;

class KeychainIdentityKeyProviderTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, and m_dir is declared first, so the temporary
    // folder exists before the paths and keys are derived from it. The provider is built over
    // folders that are created only later, by install.
    KeychainIdentityKeyProviderTest()
        : m_system(m_dir / "etc-velto-keys"),
          m_user(m_dir / "user-data" / "keys"),
          m_provider({m_system, m_user}),
          m_first(testing::makeOrganisationKey(m_dir, "first")),
          m_second(testing::makeOrganisationKey(m_dir, "second")) {}

    // Writes a key file readable by its owner only, as an administrator installs it.
    fs::path install(const fs::path& folder, const std::string& name, const std::string& pem,
                     mode_t mode = 0600) const {
        fs::create_directories(folder);
        auto file = folder / name;
        // TempDir::write takes a path relative to its root, hence fs::relative. The chmod after it
        // sets the exact mode whatever the umask gave the new file.
        m_dir.write(fs::relative(file, m_dir.path()).string(), pem);
        ::chmod(file.c_str(), mode);
        return file;
    }

    // Derives the ID from the X9.63 public key bytes, the same way the envelope names its
    // recipient, so IDs compare directly with availableKeyIDs.
    static std::string idOf(const OrganisationKey& key) { return SecretEnvelope::keyID(key.key.publicKey().x963View()); }

    std::string sealFor(const OrganisationKey& key, std::string_view text) const {
        // Seals with the public key taken from the certificate alone, so opening it needs the
        // provider to hold the matching private key.
        return SecretEnvelope::encrypt(text, CertificateKey::x963PublicKey(ByteView(key.certPem)));
    }

    // Decryption must fail with a SecretError whose text matches exactly; reaching ADD_FAILURE
    // means the envelope opened.
    void expectSecretError(const std::string& envelope, const std::string& text) const {
        try {
            SecretEnvelope::decrypt(envelope, m_provider);
            ADD_FAILURE() << "opened";
        } catch (const SecretError& e) {
            EXPECT_EQ(e.text(), text);
        }
    }

    TempDir m_dir;
    fs::path m_system;
    fs::path m_user;
    KeychainIdentityKeyProvider m_provider;
    OrganisationKey m_first;
    OrganisationKey m_second;
};

TEST_F(KeychainIdentityKeyProviderTest, FindsIdentitiesInBothFoldersInOrder) {
    auto third = testing::makeOrganisationKey(m_dir, "third");
    install(m_system, "b.pem", m_first.identityPem());
    install(m_system, "a.pem", m_second.certPem + m_second.key.pkcs8Pem());
    install(m_user, "c.pem", third.identityPem());
    install(m_user, ".hidden.pem", third.identityPem());
    install(m_user, "not-a-key.txt", third.identityPem());
    install(m_user, "certificate-only.pem", third.certPem);
    install(m_user, "key-only.pem", third.keyPem);
    install(m_user, "junk.pem", "-----BEGIN CERTIFICATE-----\nAA AA\n-----END CERTIFICATE-----\n");

    std::vector<std::string> expected = {idOf(m_second), idOf(m_first), idOf(third)};
    EXPECT_EQ(m_provider.availableKeyIDs(), expected);
    // The ID agrees with the one openssl computes from the certificate file.
    EXPECT_EQ(expected[0], testing::opensslKeyID(m_dir, m_second.certFile));
    auto identities = m_provider.identities();
    ASSERT_EQ(identities.size(), 3u);
    EXPECT_EQ(identities[0].file, m_system / "a.pem");
    EXPECT_FALSE(identities[0].refusal);

    auto publicKeys = m_provider.publicKeys();
    ASSERT_EQ(publicKeys.size(), 3u);
    EXPECT_EQ(publicKeys.at(idOf(m_first)), m_first.key.publicKey().x963());

    // Each of the three identities opens an envelope sealed for it.
    for (const auto* key : {&m_first, &m_second, &third}) {
        EXPECT_EQ(SecretEnvelope::decrypt(sealFor(*key, "opened"), m_provider), "opened");
    }
}

TEST_F(KeychainIdentityKeyProviderTest, NothingInstalled) {
    // Absent folders give empty results rather than an error. The failure text names the key ID
    // and lists every folder with a trailing slash.
    KeychainIdentityKeyProvider none({m_dir / "missing", m_dir / "also-missing"});
    EXPECT_TRUE(none.availableKeyIDs().empty());
    EXPECT_TRUE(none.publicKeys().empty());
    std::string envelope = sealFor(m_first, "secret");
    try {
        SecretEnvelope::decrypt(envelope, none);
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_STREQ(e.what(), ("Encrypted secret: the organisation key " + idOf(m_first) +
                                " is not installed on this Mac (install its key file in " + (m_dir / "missing").string() +
                                "/ or " + (m_dir / "also-missing").string() + "/)")
                                   .c_str());
    }
}

TEST_F(KeychainIdentityKeyProviderTest, KeyFileOthersCanReadIsRefused) {
    // Each mode grants exactly one of group read, other read, group write or other write, except
    // 0644, which grants both reads. Each pass overwrites org.pem and sets the new mode.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0644}) {
        SCOPED_TRACE(mode);
        auto file = install(m_user, "org.pem", m_first.identityPem(), mode);
        // The refused file still appears in identities, flagged, so it can be reported to the
        // user.
        auto identities = m_provider.identities();
        ASSERT_EQ(identities.size(), 1u);
        ASSERT_TRUE(identities[0].refusal);
        EXPECT_TRUE(m_provider.availableKeyIDs().empty());  // never listed as usable
        EXPECT_EQ(m_provider.refusals(), std::vector<std::string>{file.string() +
                                                                   " can be read or changed by group or others; "
                                                                   "run chmod 600 " + file.string()});
        EXPECT_TRUE(m_provider.publicKeys().empty());  // never seal for a key file others may have swapped
        expectSecretError(sealFor(m_first, "secret"),
                          "no access to the private key " + idOf(m_first) + " (" + file.string() +
                              " can be read or changed by group or others; run chmod 600 " + file.string() + ")");
    }
    ::chmod((m_user / "org.pem").c_str(), 0600);
    EXPECT_EQ(m_provider.availableKeyIDs(), std::vector<std::string>{idOf(m_first)});
    EXPECT_TRUE(m_provider.refusals().empty());
    EXPECT_EQ(SecretEnvelope::decrypt(sealFor(m_first, "secret"), m_provider), "secret");
}

TEST_F(KeychainIdentityKeyProviderTest, PrivateKeyMustBelongToTheCertificate) {
    // The file holds the second key's private key with the first key's certificate. The error is
    // reported under the certificate's key ID, the one the envelope asks for.
    auto file = install(m_system, "mixed.pem", m_second.keyPem + m_first.certPem);
    expectSecretError(sealFor(m_first, "secret"), "no access to the private key " + idOf(m_first) + " (" +
                                                      file.string() +
                                                      ": the private key does not belong to the certificate)");
}

TEST_F(KeychainIdentityKeyProviderTest, OnlyP256Identities) {
    auto key = m_dir.write("p384.key", testing::runOpenssl({"ecparam", "-name", "secp384r1", "-genkey"}));
    auto cert = m_dir / "p384.crt";
    testing::runOpenssl({"req", "-x509", "-new", "-key", key.string(), "-subj", "/CN=p384", "-days", "2", "-out",
                         cert.string()});
    // A P-384 identity is dropped entirely, not even listed with a refusal.
    install(m_system, "p384.pem", TempDir::read(key) + TempDir::read(cert));
    EXPECT_TRUE(m_provider.identities().empty());
}

TEST_F(KeychainIdentityKeyProviderTest, DuplicatesAreListedAndTheFirstIsUsed) {
    install(m_system, "org.pem", m_first.identityPem());
    install(m_user, "org.pem", m_first.identityPem());
    // Both copies are listed, but publicKeys is keyed by ID, so it holds one entry.
    EXPECT_EQ(m_provider.availableKeyIDs(), (std::vector<std::string>{idOf(m_first), idOf(m_first)}));
    EXPECT_EQ(m_provider.publicKeys().size(), 1u);
}

TEST_F(KeychainIdentityKeyProviderTest, InvalidEphemeralKey) {
    install(m_system, "org.pem", m_first.identityPem());
    try {
        // 65 bytes with a 0x04 lead byte has the size and prefix of an uncompressed P-256 point,
        // yet it must be rejected as a key.
        m_provider.sharedSecret(idOf(m_first), Bytes(65, 0x04));
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_EQ(e.text(), "invalid ephemeral key");
    }
    Bytes shared = m_provider.sharedSecret(idOf(m_first), m_second.key.publicKey().x963View());
    // ECDH is symmetric: the provider's private key with the second public key equals the second
    // private key with the first public key.
    EXPECT_EQ(shared, m_second.key.sharedSecret(m_first.key.publicKey()));
}

TEST_F(KeychainIdentityKeyProviderTest, DefaultFoldersAreTheSystemAndTheUsersDataFolder) {
    // The environment is saved and restored before any expectation, so the changes cannot leak
    // into other tests.
    const char* oldData = std::getenv("XDG_DATA_HOME");
    std::string savedData = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    ::unsetenv("VELTO_DEV");
    auto folders = KeychainIdentityKeyProvider::defaultFolders();
    ::setenv("VELTO_DEV", "1", 1);
    // With VELTO_DEV set, the user folder becomes Velto-Dev/keys below XDG_DATA_HOME.
    auto devFolders = KeychainIdentityKeyProvider::defaultFolders();
    ::unsetenv("VELTO_DEV");
    if (oldData) {
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(folders, (std::vector<fs::path>{"/etc/velto/keys", m_dir / "Velto" / "keys"}));
    EXPECT_EQ(devFolders.at(1), m_dir / "Velto-Dev" / "keys");
    // The default constructor uses the default folders, which are two.
    EXPECT_EQ(KeychainIdentityKeyProvider().folders().size(), 2u);
}

}  // namespace
}  // namespace velto
