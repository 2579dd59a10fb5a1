// Backup runs of an encrypted instance folder: a substituted encryption.json
// is refused before anything is written, and a run without encryption beside
// sealed backups writes a plain one.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/p256_private_key.hpp>

#include "archive/bounded_child.hpp"
#include "engine/backup_engine_fixture.hpp"
#include "engine/sealed_sample.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_encryption_error.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests backup runs on an encrypted instance folder through the engine fixture's backUp,
// repository, snapshot and request log. Each test starts and ends with
// BackupEncryption::forgetKeys, so no test sees keys opened by another. sealedJob turns on
// encryption with one generated P-256 key, and substituteEncryptionJson builds a second
// encryption.json in a side folder for that same key and copies it over the real one. The tests
// check that a forged data key is refused with no file changed and no API request made, even when
// the only sealed backup is interrupted and staged. They also check that a damaged index is not
// taken for a wrong key, that the key check reads indexes only as regular files in the folder, and
// that switching encryption on or off needs no new reads when nothing changed.
class BackupEncryptedRunTest : public testing::BackupEngineFixture {
protected:
    BackupEncryptedRunTest() { BackupEncryption::forgetKeys(); }
    ~BackupEncryptedRunTest() override { BackupEncryption::forgetKeys(); }

    // Copies the plain fixture job and only adds encryption with the fixture's key provider, so a
    // sealed run differs from job() in nothing else.
    BackupJob sealedJob() const {
        BackupJob sealed = job();
        sealed.encrypt = true;
        sealed.encryptionKeys = key;
        return sealed;
    }

    // What someone who can write the folder could put there: a new data key
    // wrapped for the same organisation key.
    void substituteEncryptionJson() {
        BackupEncryption::prepare(dir / "forged", *key, std::nullopt, clock);
        fs::copy_file(dir / "forged" / "encryption.json", instanceFolder() / "encryption.json",
                      fs::copy_options::overwrite_existing);
        // Drops the keys that prepare may have left open, so the next run has to read the
        // substituted encryption.json from the folder.
        BackupEncryption::forgetKeys();
    }

    std::string encryptionJson() const { return readFile(instanceFolder() / "encryption.json"); }

    // A fresh provider per test, holding one newly generated private key.
    std::shared_ptr<InMemoryKeyProvider> key =
        std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
};

TEST_F(BackupEncryptedRunTest, ASubstitutedDataKeyIsRefusedBeforeAnythingIsWritten) {
    backUp(sealedJob());
    clock.advance(1h);
    // Two sealed backups exist; the expected reason names the newest, so the forged key is checked
    // against that one.
    const BackupManifest newest = backUp(sealedJob());
    const std::string original = encryptionJson();
    substituteEncryptionJson();
    ASSERT_NE(encryptionJson(), original);
    // Taken after the substitution, so equality below shows the refused run wrote nothing at all.
    const auto before = snapshot(instanceFolder());
    // Clears the log so apiRequests() holds only what the refused run asked for.
    server.clearRequests();
    clock.advance(1h);

    try {
        backUp(sealedJob(), true);
        FAIL() << "no error";
    } catch (const BackupEncryptionError& error) {
        EXPECT_EQ(error.kind(), BackupEncryptionError::Kind::damaged);
        EXPECT_EQ(error.reason(),
                  "encryption.json cannot be read: its data key does not open backup " + newest.backupID);
    }

    EXPECT_EQ(snapshot(instanceFolder()), before);
    EXPECT_TRUE(apiRequests().empty());
    // With the real key back every backup opens as before.
    atomicWrite(original, instanceFolder() / "encryption.json");
    // Keys are forgotten again so cipher has to open the restored file from disk and not reuse a
    // remembered key.
    BackupEncryption::forgetKeys();
    ASSERT_TRUE(BackupEncryption::cipher(instanceFolder(), *key));
    ASSERT_EQ(repository().completeBackups().size(), 2u);
    for (const auto& manifest : repository().completeBackups()) expectVerifies(manifest);
}

TEST_F(BackupEncryptedRunTest, ASubstitutedDataKeyIsRefusedWhenOnlyAnInterruptedBackupIsSealed) {
    std::stop_source stop;
    // Reading policy 2 triggers the stop token, so the sealed run is cancelled part way and leaves
    // only an interrupted, staged backup.
    server.route("GET", "/JSSResource/policies/id/2", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return testing::FakeResponse::json(R"({"policy":{}})");
    });
    BackupJob staged = sealedJob();
    staged.stagingDirectory = dir / "staging";
    EXPECT_THROW(backUp(staged, false, stop.get_token()), orlim::Cancelled);
    // Waits for requests still in flight before snapshots are taken, so late writes cannot show up
    // as changes.
    EXPECT_TRUE(server.waitIdle());
    ASSERT_TRUE(repository().completeBackups().empty());
    substituteEncryptionJson();
    const auto before = snapshot(instanceFolder());
    const auto stagedBefore = snapshot(dir / "staging");

    // Refused as well, and the two snapshot checks below show that neither the instance folder nor
    // the staging folder was touched.
    EXPECT_THROW(backUp(staged, true), BackupEncryptionError);

    EXPECT_EQ(snapshot(instanceFolder()), before);
    EXPECT_EQ(snapshot(dir / "staging"), stagedBefore);
}

TEST_F(BackupEncryptedRunTest, OneDamagedIndexDoesNotPassForAWrongKey) {
    const BackupManifest sealed = backUp(sealedJob());
    const auto first = std::find_if(sealed.sections.begin(), sealed.sections.end(),
                                    [](const SectionSummary& s) { return s.index.has_value(); });
    ASSERT_NE(first, sealed.sections.end());
    const fs::path damaged = repository().backupDirectory(sealed.backupID) / *first->index;
    std::string bytes = readFile(damaged);
    // XOR with 0x5a changes the last byte, so this one index no longer opens, while every other
    // sealed index still opens with the right key.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
    atomicWrite(bytes, damaged);
    BackupEncryption::forgetKeys();
    clock.advance(1h);

    // The run still succeeds and builds on the damaged backup, so one bad index was treated as
    // damage and not as a key mismatch.
    const BackupManifest next = backUp(sealedJob());

    EXPECT_EQ(next.parentBackupID, sealed.backupID);
    expectVerifies(next);
}

TEST_F(BackupEncryptedRunTest, TheKeyCheckReadsIndexesOnlyAsRegularFilesInTheFolder) {
    const BackupManifest sealed = backUp(sealedJob());
    std::vector<fs::path> indexes;
    for (const SectionSummary& section : sealed.sections) {
        if (section.index) indexes.push_back(repository().backupDirectory(sealed.backupID) / *section.index);
    }
    // There must be three entries to spoil plus kLimit intact indexes after them, so a full sample
    // is possible without them.
    ASSERT_GE(indexes.size(), 3 + SealedSample::kLimit);
    // The first ones a FIFO no one writes and links to a device without end
    // and to a sealed index outside.
    const fs::path outside = dir / "outside.json";
    fs::copy_file(indexes[2], outside);
    for (std::size_t i = 0; i < 3; ++i) fs::remove(indexes[i]);
    // A FIFO with no writer would block a reader, and /dev/zero never ends; the third link points
    // at a real sealed index, but outside the folder.
    ASSERT_EQ(::mkfifo(indexes[0].c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", indexes[1]);
    fs::create_symlink(outside, indexes[2]);

    std::vector<std::string> expected;
    // The expected sample is exactly the next kLimit indexes, so all three spoiled entries must be
    // passed over.
    for (std::size_t i = 3; i < 3 + SealedSample::kLimit; ++i) expected.push_back(readFile(indexes[i]));
    const auto sampled = testing::resultInAChild([&] {
        const std::optional<SealedSample> sample = SealedSample::find(repository(), std::nullopt);
        return sample && sample->blobs == expected ? 1 : 0;
    });
    EXPECT_EQ(sampled, std::optional<std::int64_t>(1)) << "the sample skips them without waiting";
}

TEST_F(BackupEncryptedRunTest, ARunWithoutEncryptionBesideSealedBackupsWritesAPlainOne) {
    const BackupManifest sealed = backUp(sealedJob());
    const std::string encryption = encryptionJson();
    server.clearRequests();
    clock.advance(1h);

    const BackupManifest plain = backUp(job());

    EXPECT_EQ(plain.parentBackupID, sealed.backupID);
    EXPECT_EQ(plain.formatVersion, 2);
    EXPECT_FALSE(plain.encryption);
    EXPECT_EQ(encryptionJson(), encryption);
    // Nothing of the sealed parent is reused: every device is read again.
    for (const auto& id : data.ids("computers")) {
        EXPECT_EQ(countRequests("/api/v1/computers-inventory-detail/" + id), 1u) << id;
    }
    const ObjectStore store = repository().store();
    for (const auto& s : plain.sections) {
        if (!s.index) continue;
        const fs::path file = repository().backupDirectory(plain.backupID) / *s.index;
        EXPECT_FALSE(BackupCipher::isSealed(readFile(file))) << s.id;
        const auto idx = index(plain, s.id);
        ASSERT_TRUE(idx) << s.id;
        for (const auto& item : idx->items) {
            for (const auto& [variant, name] : item.objects) {
                EXPECT_FALSE(BackupCipher::isSealed(store.storedObject(name))) << s.id << " " << item.id;
            }
        }
    }
    expectVerifies(plain);
    expectVerifies(sealed);
}

// Sealed objects are stored under other names than plain ones: the first
// backup after encryption was switched on or off must still compare content.
TEST_F(BackupEncryptedRunTest, SwitchingEncryptionOnAnUnchangedServerChangesNothing) {
    for (const bool sealedFirst : {false, true}) {
        SCOPED_TRACE(sealedFirst ? "sealed, then plain" : "plain, then sealed");
        // Each order starts from an empty folder with no keys held, so the first pass leaves
        // nothing behind for the second.
        fs::remove_all(instanceFolder());
        BackupEncryption::forgetKeys();
        const BackupManifest first = backUp(sealedFirst ? sealedJob() : job());
        clock.advance(1h);
        const BackupManifest second = backUp(sealedFirst ? job() : sealedJob());
        ASSERT_EQ(second.parentBackupID, first.backupID);
        std::int64_t unchanged = 0;
        for (const auto& s : second.sections) {
            // Zero changed or new items in every section means that content was compared across
            // sealed and plain object names.
            EXPECT_EQ(s.counts.changed, 0) << s.id;
            EXPECT_EQ(s.counts.new_, 0) << s.id;
            unchanged += s.counts.unchanged;
            if (const auto idx = index(second, s.id)) {
                for (const auto& item : idx->items) {
                    EXPECT_EQ(item.change, IndexItem::Change::unchanged) << s.id << " " << item.id;
                }
            }
        }
        // Guards against a vacuous pass in which every section was empty.
        EXPECT_GT(unchanged, 0);
        expectVerifies(second);
    }
}

}  // namespace
}  // namespace velto
