/*
 * Tests BackupEncryption, which keeps an encryption.json in an instance folder holding one data
 * key wrapped for each organisation key. It also keeps a process-wide cache of unlocked ciphers
 * keyed by folder path. prepare creates or keeps that record and returns a cipher, while unlock
 * and cipher open it with the keys at hand or from the cache. forgetKeys empties the cache, and
 * the fixture calls it on construction and destruction so no cipher carries over between tests. A
 * ManualClock fixes createdAt.
 */
#include "veltocore/archive/backup_encryption.hpp"

#include <gtest/gtest.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/secure_random.hpp>

#include "archive/fsync_spy.hpp"
#include "archive/organisation_key_helpers.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using orlim::Bytes;
using orlim::ByteView;
using orlim::P256PrivateKey;
using testing::TempDir;

// Key ID as SecretEnvelope computes it from the public key's X9.63 bytes.
std::string idOf(const P256PrivateKey& key) { return SecretEnvelope::keyID(key.publicKey().x963View()); }

// Builds a SysTime from whole seconds plus optional milliseconds.
orlim::SysTime at(std::int64_t secondsSinceEpoch, int milliseconds = 0) {
    return orlim::SysTime(std::chrono::seconds(secondsSinceEpoch) + std::chrono::milliseconds(milliseconds));
}

class BackupEncryptionTest : public ::testing::Test {
protected:
    BackupEncryptionTest() {
        // Starts from an empty cache so nothing a previous test unlocked can satisfy a lookup
        // here.
        BackupEncryption::forgetKeys();
        // Keys in ascending key-ID order, so the tests can say which comes first.
        auto a = P256PrivateKey::generate();
        auto b = P256PrivateKey::generate();
        // Swaps so that low() always has the smaller key ID.
        if (idOf(b) < idOf(a)) {
            std::swap(a, b);
        }
        m_low.emplace(a);
        m_high.emplace(b);
    }
    ~BackupEncryptionTest() override { BackupEncryption::forgetKeys(); }

    const P256PrivateKey& low() const { return *m_low; }
    const P256PrivateKey& high() const { return *m_high; }
    // Lists high() first, so any sorted order in the record comes from prepare and not from the
    // provider.
    InMemoryKeyProvider both() const { return InMemoryKeyProvider({high(), low()}); }
    fs::path infoFile() const { return m_folder / "encryption.json"; }

    // Prepares the fixture's folder with the fixture's clock; preferred is an optional key ID to
    // wrap for alone.
    BackupCipher prepare(const DecryptionKeyProvider& keys, std::optional<std::string> preferred = std::nullopt) {
        return BackupEncryption::prepare(m_folder, keys, preferred, m_clock);
    }

    // Writes an encryption.json by hand with `entries` (key ID, envelope text).
    void writeInfo(const std::vector<std::pair<std::string, std::string>>& entries, int version = 1,
                   const std::string& scheme = "VELTO-AEAD-v1") {
        // Defaults to format version 1 and the current scheme name, with a fixed createdAt; the
        // key IDs need not match the envelopes.
        EncryptionInfo info;
        info.formatVersion = version;
        info.scheme = scheme;
        info.createdAt = at(1'700'000'000);
        for (const auto& [id, wrapped] : entries) {
            info.keys.push_back({id, wrapped});
        }
        fs::create_directories(m_folder);
        // Writes to the same file as infoFile(), given relative to m_dir.
        m_dir.write("root/instance/encryption.json", info.encode());
    }

    // Wraps the Base64 text of a data key for one public key, the form prepare stores; 32 bytes
    // give 44 characters.
    static std::string wrap(ByteView dataKey, const P256PrivateKey& key) {
        return SecretEnvelope::encrypt(orlim::toBase64(dataKey), key.publicKey().x963());
    }

    template <class Body>
    static BackupEncryptionError errorOf(Body body) {
        try {
            body();
        } catch (const BackupEncryptionError& e) {
            return e;
        }
        ADD_FAILURE() << "no BackupEncryptionError";
        return BackupEncryptionError::damaged("<none>");
    }

    TempDir m_dir;
    fs::path m_folder = m_dir / "root" / "instance";
    orlim::ManualClock m_clock{at(1'740'824'100, 750)};  // 2025-03-01T10:15:00.750Z
    std::optional<P256PrivateKey> m_low;
    std::optional<P256PrivateKey> m_high;
    // A provider with no keys: any cipher obtained with it must come from the cache.
    InMemoryKeyProvider m_none{{}};
};

TEST_F(BackupEncryptionTest, TwoOrganisationKeysInSortedOrderEachOpensTheFolder) {
    BackupCipher cipher = prepare(both());
    ASSERT_TRUE(fs::is_directory(m_folder));
    auto info = BackupEncryption::info(m_folder);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->formatVersion, 1);
    EXPECT_EQ(info->scheme, "VELTO-AEAD-v1");
    // createdAt is the clock's time with its 750 milliseconds dropped.
    EXPECT_EQ(info->createdAt, at(1'740'824'100));
    ASSERT_EQ(info->keys.size(), 2u);
    EXPECT_EQ(info->keys[0].keyID, idOf(low()));
    EXPECT_EQ(info->keys[1].keyID, idOf(high()));

    std::string text = TempDir::read(infoFile());
    // The text stores whole seconds, and its fields are written in alphabetical key order.
    EXPECT_NE(text.find("\"2025-03-01T10:15:00Z\""), std::string::npos) << text;
    EXPECT_LT(text.find("createdAt"), text.find("formatVersion"));
    EXPECT_LT(text.find("keys"), text.find("scheme"));

    // Each entry opens with its own key alone, to the same 32-byte data key.
    std::string lowText = SecretEnvelope::decrypt(info->keys[0].wrapped, InMemoryKeyProvider({low()}));
    std::string highText = SecretEnvelope::decrypt(info->keys[1].wrapped, InMemoryKeyProvider({high()}));
    // 44 Base64 characters decode to the 32-byte data key.
    EXPECT_EQ(lowText.size(), 44u);
    EXPECT_EQ(lowText, highText);
    EXPECT_EQ(orlim::fromBase64(lowText)->size(), 32u);

    Bytes blob = cipher.seal("sealed before");
    for (const auto& key : {low(), high()}) {
        // Forgetting before each unlock makes it unwrap the record rather than hit the cache.
        BackupEncryption::forgetKeys();
        BackupCipher unlocked = BackupEncryption::unlock(m_folder, InMemoryKeyProvider({key}));
        EXPECT_EQ(unlocked.open(blob), ByteView("sealed before").bytes());
        EXPECT_EQ(unlocked.name("x"), cipher.name("x"));
    }
}

TEST_F(BackupEncryptionTest, PreferredKeyIDKeepsOnlyThatKeyWhenListed) {
    // A preferred ID that the provider holds means only that key is wrapped.
    prepare(both(), idOf(high()));
    ASSERT_EQ(BackupEncryption::info(m_folder)->keys.size(), 1u);
    EXPECT_EQ(BackupEncryption::info(m_folder)->keys[0].keyID, idOf(high()));

    fs::remove_all(m_folder);
    BackupEncryption::forgetKeys();
    // A preferred ID among none of the provider's keys falls back to wrapping for every key.
    prepare(both(), "0000000000000000");
    EXPECT_EQ(BackupEncryption::info(m_folder)->keys.size(), 2u);
}

TEST_F(BackupEncryptionTest, NoKeyNoFolder) {
    // With no key, prepare creates nothing, not even the parent folders.
    EXPECT_EQ(errorOf([&] { prepare(m_none); }), BackupEncryptionError::noOrganisationKey());
    EXPECT_FALSE(fs::exists(m_dir / "root"));
    fs::create_directories(m_folder);
    EXPECT_EQ(errorOf([&] { prepare(m_none); }), BackupEncryptionError::noOrganisationKey());
    // An existing folder is left empty.
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(BackupEncryptionTest, PrepareKeepsAnExistingRecordByteForByte) {
    Bytes blob = prepare(InMemoryKeyProvider({low()})).seal("first run");
    std::string before = TempDir::read(infoFile());
    BackupEncryption::forgetKeys();

    // An existing record wins over new keys and a preferred ID: the file is unchanged and the old
    // data key still opens the first blob.
    BackupCipher again = prepare(InMemoryKeyProvider({low(), high()}), idOf(high()));
    EXPECT_EQ(TempDir::read(infoFile()), before);
    EXPECT_EQ(again.open(blob), ByteView("first run").bytes());

    BackupEncryption::forgetKeys();
    // Only high() is at hand, but the record is wrapped for low() alone, so this is locked with
    // low()'s ID and the file stays as it was.
    EXPECT_EQ(errorOf([&] { prepare(InMemoryKeyProvider({high()})); }),
              BackupEncryptionError::locked({idOf(low())}));
    EXPECT_EQ(TempDir::read(infoFile()), before);
}

// A new data key over an encryption.json that merely fails to read would leave
// every blob sealed before unopenable: prepare refuses instead.
TEST_F(BackupEncryptionTest, PrepareNeverReplacesAnUnreadableRecord) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each case leaves something at the record's path that does not decode as a record.
    const Case cases[] = {
        {"empty file", [&] { m_dir.write("root/instance/encryption.json", ""); }},
        {"not JSON", [&] { m_dir.write("root/instance/encryption.json", "{\"keys\": ["); }},
        {"no createdAt",
         [&] { m_dir.write("root/instance/encryption.json", R"({"formatVersion":1,"keys":[],"scheme":"x"})"); }},
        {"a folder in the way", [&] { fs::create_directories(infoFile() / "inside"); }},
        {"a dangling link", [&] {
             fs::create_directories(m_folder);
             fs::create_symlink(m_folder / "gone.json", infoFile());
         }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_folder);
        BackupEncryption::forgetKeys();
        c.make();
        // Folders and dangling links have no text, so only a regular file's bytes are compared
        // afterwards.
        std::string before = fs::is_regular_file(infoFile()) ? TempDir::read(infoFile()) : "";
        BackupEncryptionError error = errorOf([&] { prepare(both()); });
        EXPECT_EQ(error, BackupEncryptionError::damaged("encryption.json cannot be read"));
        EXPECT_STREQ(error.what(), "Encrypted data is damaged or was changed: encryption.json cannot be read");
        // Whatever was at the path, including a link, is still there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(infoFile())));
        if (fs::is_regular_file(infoFile())) {
            EXPECT_EQ(TempDir::read(infoFile()), before);
        }
        // The non-throwing lookup also gives no cipher for an unreadable record.
        EXPECT_FALSE(BackupEncryption::cipher(m_folder, both()));
    }
}

TEST_F(BackupEncryptionTest, RecordIsWrittenDurably) {
    // The spy collects every path synced between start and stop.
    testing::FsyncSpy::instance().start();
    prepare(both());
    std::vector<std::string> synced = testing::FsyncSpy::instance().stop();
    std::string folder = fs::canonical(m_folder).string();
    bool file = false;
    bool directory = false;
    for (const auto& path : synced) {
        // The new record is first written to a temporary .encryption.json.* file in the same
        // folder, which must be synced before it is renamed over the record.
        file = file || path.starts_with(folder + "/.encryption.json.");
        directory = directory || path == folder;
    }
    EXPECT_TRUE(file) << "the new file was not flushed before it was moved into place";
    EXPECT_TRUE(directory) << "the folder was not flushed after the move";
    // Only encryption.json remains, so no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(BackupEncryptionTest, UnlockUsesTheCacheUntilKeysAreForgotten) {
    Bytes dataKey = orlim::randomBytes(32);
    // File order, not sorted order, is what the locked error reports.
    writeInfo({{idOf(high()), wrap(dataKey, high())}, {idOf(low()), wrap(dataKey, low())}});
    BackupCipher cipher = BackupEncryption::unlock(m_folder, InMemoryKeyProvider({low()}));
    EXPECT_EQ(cipher.name("x"), BackupCipher(dataKey).name("x"));

    // The cache answers even with no keys at hand.
    EXPECT_EQ(BackupEncryption::unlock(m_folder, m_none).name("x"), cipher.name("x"));
    BackupEncryption::forgetKeys();
    // Once forgotten, the locked error lists IDs in file order, high() before low().
    EXPECT_EQ(errorOf([&] { BackupEncryption::unlock(m_folder, m_none); }),
              BackupEncryptionError::locked({idOf(high()), idOf(low())}));
    // A cipher already handed out keeps working after the cache is emptied.
    EXPECT_EQ(cipher.open(cipher.seal("still usable")), ByteView("still usable").bytes());
}

TEST_F(BackupEncryptionTest, UnlockNeedsARecord) {
    EXPECT_EQ(errorOf([&] { BackupEncryption::unlock(m_folder, both()); }),
              BackupEncryptionError::damaged("encryption.json missing"));
    // An empty key list with no createdAt does not decode, so it counts the same as no file.
    m_dir.write("root/instance/encryption.json", R"({"formatVersion":1,"keys":[],"scheme":"VELTO-AEAD-v1"})");
    EXPECT_EQ(errorOf([&] { BackupEncryption::unlock(m_folder, both()); }),
              BackupEncryptionError::damaged("encryption.json missing"));
}

TEST_F(BackupEncryptionTest, EntriesThatDoNotGiveADataKeyAreSkipped) {
    Bytes dataKey = orlim::randomBytes(32);
    auto stranger = P256PrivateKey::generate();
    // The unusable entries are a 16-byte key, text that is not Base64, a trailing newline, a key
    // for a stranger, a malformed envelope, and a random key. Only the sixth entry, filed under
    // the wrong ID, yields dataKey. The test expects dataKey over the seventh entry's key, so
    // entries are tried in file order, and a mismatched listed ID does not stop an entry from
    // being used.
    writeInfo({
        {idOf(low()), wrap(orlim::randomBytes(16), low())},
        {idOf(low()), SecretEnvelope::encrypt("not base64!", low().publicKey().x963())},
        {idOf(low()), SecretEnvelope::encrypt(orlim::toBase64(dataKey) + "\n", low().publicKey().x963())},
        {idOf(stranger), wrap(orlim::randomBytes(32), stranger)},
        {idOf(low()), "VELTO-ENC:v1:garbage"},
        {"0000000000000000", wrap(dataKey, low())},  // the envelope names its own key
        {idOf(low()), wrap(orlim::randomBytes(32), low())},
    });
    BackupCipher cipher = BackupEncryption::unlock(m_folder, InMemoryKeyProvider({low()}));
    EXPECT_EQ(cipher.name("x"), BackupCipher(dataKey).name("x"));
}

TEST_F(BackupEncryptionTest, EmptyKeyListCannotBeUnlocked) {
    // An empty key list still counts as encrypted but unlocks as locked with no IDs.
    writeInfo({});
    EXPECT_TRUE(BackupEncryption::isEncrypted(m_folder));
    EXPECT_EQ(errorOf([&] { BackupEncryption::unlock(m_folder, both()); }), BackupEncryptionError::locked({}));
}

TEST_F(BackupEncryptionTest, VersionAndSchemeAreNotChecked) {
    Bytes dataKey = orlim::randomBytes(32);
    // An unknown format version and scheme still unlock as long as an entry opens.
    writeInfo({{idOf(low()), wrap(dataKey, low())}}, 2, "SOMETHING-ELSE");
    EXPECT_EQ(BackupEncryption::unlock(m_folder, both()).name("x"), BackupCipher(dataKey).name("x"));
}

TEST_F(BackupEncryptionTest, RecordThatIsNotJsonIsNoRecord) {
    m_dir.write("root/instance/encryption.json", "not json");
    // Text that is not JSON counts as no record at all, so the folder is treated as plain.
    EXPECT_FALSE(BackupEncryption::isEncrypted(m_folder));
    EXPECT_FALSE(BackupEncryption::info(m_folder));
}

TEST_F(BackupEncryptionTest, CacheIsKeyedByTheStandardisedFolderPath) {
    BackupCipher cipher = prepare(both());
    // m_none cannot unlock anything: a cipher can only come from the cache.
    const fs::path spellings[] = {
        m_folder.string() + "/",
        m_folder.string() + "//",
        m_folder / ".",
        m_dir / "root" / "." / "instance",
        m_dir / "root" / "other" / ".." / "instance",
    };
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling);
        auto found = BackupEncryption::cipher(spelling, m_none);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name("x"), cipher.name("x"));
    }

    // A symlinked path is not resolved, so it gets its own cache entry and needs keys to unlock.
    fs::create_directory_symlink(m_folder, m_dir / "link");
    EXPECT_FALSE(BackupEncryption::cipher(m_dir / "link", m_none));
    EXPECT_TRUE(BackupEncryption::cipher(m_dir / "link", both()));  // unlocks and caches its own entry
    BackupEncryption::forgetKeys();
    // forgetKeys drops every entry, including the original folder's.
    EXPECT_FALSE(BackupEncryption::cipher(m_folder, m_none));
}

TEST_F(BackupEncryptionTest, PlainFolderHasNoCipherAndStaysUntouched) {
    // With no record, cipher returns nothing and creates neither the folder nor a record.
    EXPECT_FALSE(BackupEncryption::cipher(m_folder, both()));
    EXPECT_FALSE(fs::exists(m_dir / "root"));
    fs::create_directories(m_folder);
    EXPECT_FALSE(BackupEncryption::cipher(m_folder, both()));
    // cipher also has a form with no key provider.
    EXPECT_FALSE(BackupEncryption::cipher(m_folder));
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(BackupEncryptionTest, InstalledKeyFilesPrepareAndUnlockAFolder) {
    // A real PEM identity in a key folder, readable only by its owner, as an installed key file
    // would be.
    auto org = testing::makeOrganisationKey(m_dir, "org");
    auto keys = m_dir / "keys";
    fs::create_directories(keys);
    auto file = m_dir.write("keys/org.pem", org.identityPem());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    KeychainIdentityKeyProvider installed({keys});

    Bytes blob = prepare(installed).seal("report");
    // The recorded key ID matches the one openssl computes from the certificate.
    EXPECT_EQ(BackupEncryption::info(m_folder)->keys.at(0).keyID, testing::opensslKeyID(m_dir, org.certFile));
    BackupEncryption::forgetKeys();
    auto cipher = BackupEncryption::cipher(m_folder, installed);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->open(blob), ByteView("report").bytes());
}

TEST(EncryptionInfo, DecodesWhatItEncodesAndIgnoresUnknownKeys) {
    // Fields in order: format version, scheme, creation time and key entries.
    EncryptionInfo info{1, "VELTO-AEAD-v1", at(1'700'000'000), {{"00aa", "VELTO-ENC:v1:00aa:x"}}};
    EXPECT_EQ(EncryptionInfo::decode(info.encode()), info);
    // Unknown fields at the top level and inside entries are ignored.
    EXPECT_EQ(EncryptionInfo::decode(
                  R"({"createdAt":"2023-11-14T22:13:20Z","formatVersion":1,"extra":true,
                      "keys":[{"keyID":"00aa","wrapped":"VELTO-ENC:v1:00aa:x","note":1}],"scheme":"VELTO-AEAD-v1"})"),
              info);
    // A string format version, an unparseable date and an entry without wrapped text each make
    // decode fail.
    EXPECT_FALSE(EncryptionInfo::decode(R"({"createdAt":"2023-11-14T22:13:20Z","formatVersion":"1","keys":[],"scheme":"s"})"));
    EXPECT_FALSE(EncryptionInfo::decode(R"({"createdAt":"yesterday","formatVersion":1,"keys":[],"scheme":"s"})"));
    EXPECT_FALSE(EncryptionInfo::decode(R"({"createdAt":"2023-11-14T22:13:20Z","formatVersion":1,"keys":[{"keyID":"a"}],"scheme":"s"})"));
}

}  // namespace
}  // namespace velto
