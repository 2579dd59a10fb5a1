/*
 * Tests ObjectStore, a content-addressed store below an instance folder. JSON is named by the
 * SHA-256 of its canonical form, and anything without a canonical form by the hash of its raw
 * bytes. An optional overlay folder receives new writes and is read first. An optional
 * BackupCipher seals objects and names them with its keyed name. The tests also cover objects
 * found in pack files, adopting downloaded files, names that try to leave the store, and many
 * threads or processes writing at once. filesBelow and document build inputs and inspect the disk,
 * and expectVerifies checks every loose object against its name.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <orlim/crypto/secure_random.hpp>
#include <orlim/json.hpp>

#include "archive/file_call_hooks.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/encryption_info.hpp"
#include "veltocore/archive/object_store.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"
#include "archive/pack_index.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

// Every regular file below `folder`, relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> files;
    // The recursive iterator throws on a missing folder, so a store not yet written yields an
    // empty set.
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Paths are kept relative, so they compare directly with BackupFormat::objectPath.
            files.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

std::string document(int n) {
    // Different n values give different canonical bodies and therefore different object names,
    // while the same n always gives the same object.
    return R"({"id":)" + std::to_string(n) + R"(,"name":"Object )" + std::to_string(n) + R"(","url":"https://x/y"})";
}

class ObjectStoreInstanceTest : public ::testing::Test {
protected:
    fs::path instance() const { return m_dir / "instance"; }
    fs::path overlay() const { return m_dir / "staging"; }
    // The constructor takes the instance folder, an optional overlay and an optional cipher, in
    // that order.
    ObjectStore plain() const { return ObjectStore(instance(), std::nullopt, std::nullopt); }
    ObjectStore sealed() const { return ObjectStore(instance(), std::nullopt, m_cipher); }

    // Every object file below the store opens and hashes to its name, and no
    // temporary file is left anywhere.
    void expectVerifies(const ObjectStore& store) const {
        // Objects live as <name>.json, so the stem is the object name. A temporary file's stem
        // starts with '.', which the next check catches.
        for (const std::string& file : filesBelow(instance() / "store/objects")) {
            const fs::path path(file);
            const std::string name = path.stem().string();
            EXPECT_NE(name.front(), '.') << "temporary file left: " << file;
            EXPECT_TRUE(store.isIntact(name, store.storedObject(name))) << file;
        }
    }

    TempDir m_dir;
    // Each fixture gets a fresh random 32-byte key, so sealed names differ from run to run.
    BackupCipher m_cipher{orlim::randomBytes(32)};
};

TEST_F(ObjectStoreInstanceTest, DocumentsThatDifferOnlyInKeyOrderWhitespaceOrEscapingShareOneObject) {
    const ObjectStore store = plain();
    // The two inputs differ in key order, whitespace, the escaping of '/', and how é is written.
    // Both canonicalise to the same bytes, so they get one name and one file.
    const std::string a = store.putObject(std::string(R"({"b":1,"a":"x/\u00e9"})"));
    const std::string b = store.putObject(std::string("{ \"a\" : \"x\\/é\",\n  \"b\" : 1 }"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, sha256Hex(*canonicalJSON(std::string(R"({"a":"x/é","b":1})"))));
    EXPECT_EQ(filesBelow(instance()), (std::set<std::string>{BackupFormat::objectPath(a)}));
    EXPECT_EQ(store.object(a), *canonicalJSON(std::string(R"({"a":"x/é","b":1})")));

    const std::string notJSON = "not { json";
    // Text that is not JSON has no canonical form, so it is stored and named byte for byte.
    EXPECT_EQ(store.putObject(notJSON), sha256Hex(notJSON));
    EXPECT_EQ(store.object(sha256Hex(notJSON)), notJSON);
    const std::string number = store.putObject(std::string("42"));
    EXPECT_EQ(store.object(number), *canonicalJSON(std::string("42")));
    expectVerifies(store);
}

TEST_F(ObjectStoreInstanceTest, DocumentsNestedPastTheDepthLimitAreStoredAsTheyAre) {
    const ObjectStore store = plain();
    // One level past kMaxJsonDepth has no canonical form, so the body is stored raw and named by
    // its own hash. 100000 levels checks that very deep input does not break the store.
    for (int levels : {orlim::kMaxJsonDepth + 1, 100000}) {
        const std::string body = std::string(static_cast<std::size_t>(levels), '[') + "1" +
                                 std::string(static_cast<std::size_t>(levels), ']');
        const std::string name = store.putObject(body);
        EXPECT_EQ(name, sha256Hex(body));
        EXPECT_EQ(store.object(name), body);
    }
    const std::string deepest = std::string(static_cast<std::size_t>(orlim::kMaxJsonDepth), '[') + "1" +
                                std::string(static_cast<std::size_t>(orlim::kMaxJsonDepth), ']');
    const std::string name = store.putObject(deepest);
    // At exactly the limit, a canonical form exists and adds indentation, so the stored bytes
    // differ from the input.
    EXPECT_EQ(store.object(name), *canonicalJSON(deepest));
    EXPECT_NE(store.object(name), deepest);
    expectVerifies(store);
}

TEST_F(ObjectStoreInstanceTest, OverlayReceivesNewObjectsAndIsReadFirst) {
    // The object is written through a plain store first, so it exists only in the instance folder.
    const std::string existing = plain().putObject(document(1));
    const ObjectStore staged(instance(), overlay(), std::nullopt);

    // An object the instance already holds is deduplicated there, not copied into the overlay.
    EXPECT_EQ(staged.putObject(document(1)), existing);
    EXPECT_TRUE(filesBelow(overlay()).empty()) << "an object the instance folder holds is not copied";

    const std::string fresh = staged.putObject(document(2));
    EXPECT_EQ(filesBelow(overlay()), (std::set<std::string>{BackupFormat::objectPath(fresh)}));
    EXPECT_TRUE(staged.hasObject(fresh));
    // The new object exists only in the overlay, and with false as the second argument that copy
    // is not counted.
    EXPECT_FALSE(staged.hasObject(fresh, false));
    EXPECT_EQ(staged.object(fresh), *canonicalJSON(document(2)));
    EXPECT_FALSE(staged.location(fresh)) << "locations name files of the instance folder only";
    // objectURL names the instance path even though the bytes currently sit in the overlay.
    EXPECT_EQ(staged.objectURL(fresh), instance() / BackupFormat::objectPath(fresh));
    EXPECT_EQ(staged.location(existing), instance() / BackupFormat::objectPath(existing));
    EXPECT_EQ(staged.downloadsDirectory(), overlay() / "store/downloads");
    // Downloads go to the overlay, while packs are still read from the instance.
    EXPECT_EQ(staged.packsDirectory(), instance() / "store/packs");
    // Checks the instance folder only; the overlay holds the one new object.
    expectVerifies(plain());
}

// A write that finds its fan-out folder missing lets later writes into it skip
// the existence test; nothing of that may make a missing object look present.
TEST_F(ObjectStoreInstanceTest, AFanOutFolderFoundMissingNeverMakesAMissingObjectPresent) {
    const ObjectStore store = plain();
    const std::string first = store.putObject(document(1));
    const std::string folder = first.substr(0, 2);
    // Another document whose object falls into the same folder.
    int n = 2;
    while (sha256Hex(*canonicalJSON(document(n))).substr(0, 2) != folder) ++n;
    const std::string second = sha256Hex(*canonicalJSON(document(n)));

    const ObjectStore copy = store;  // copies share what the writes learnt
    // The copy has not written the second object, and sharing what writes learnt must not make it
    // look present.
    EXPECT_FALSE(copy.hasObject(second));
    EXPECT_EQ(copy.putObject(document(n)), second);
    EXPECT_TRUE(store.hasObject(second));
    EXPECT_EQ(store.object(second), *canonicalJSON(document(n)));

    // Removed behind the store's back: reported missing, and written again.
    fs::remove(store.objectURL(first));
    EXPECT_FALSE(store.hasObject(first));
    EXPECT_EQ(store.putObject(document(1)), first);
    EXPECT_TRUE(store.hasObject(first));

    // The whole folder removed: written again into a new one.
    fs::remove_all(instance() / "store/objects" / folder);
    EXPECT_FALSE(store.hasObject(second));
    EXPECT_EQ(store.putObject(document(n)), second);
    EXPECT_EQ(store.object(second), *canonicalJSON(document(n)));
    // Only the second object remains, since the first lived in the same removed folder.
    EXPECT_EQ(filesBelow(instance() / "store/objects"),
              (std::set<std::string>{folder + "/" + second + ".json"}));
    expectVerifies(store);
}

TEST_F(ObjectStoreInstanceTest, PackWrittenAfterTheLastScanIsFoundAndNotStoredAgain) {
    const ObjectStore store = plain();
    const std::string canonical = *canonicalJSON(document(7));
    const std::string name = sha256Hex(canonical);
    // This miss makes the shared pack cache scan the empty packs folder.
    EXPECT_FALSE(store.hasObject(name));  // the shared cache has scanned the empty folder

    // Another process packs it: the shared cache is not told.
    m_dir.write("instance/store/packs/other.pack", "xx" + canonical);
    m_dir.write("instance/store/packs/other.idx",
                PackIndex("other.pack", {{name, {2, static_cast<std::int64_t>(canonical.size())}}}).encode());

    // A name missing from the cached scan is still found, so a miss leads to a fresh look at the
    // packs.
    EXPECT_EQ(store.storedObject(name), canonical);
    EXPECT_EQ(store.putObject(document(7)), name);
    EXPECT_FALSE(fs::exists(store.objectURL(name))) << "a packed object is not written loose again";
    EXPECT_EQ(store.location(name), instance() / "store/packs/other.pack");

    // A pack cut short loses only the objects beyond its end.
    fs::resize_file(instance() / "store/packs/other.pack", 10);
    PackCache::shared().invalidate(store.packsDirectory());
    EXPECT_THROW(store.storedObject(name), fs::filesystem_error);
}

TEST_F(ObjectStoreInstanceTest, SealedObjectsAreNamedWithTheNameKeyAndOpenedOnRead) {
    const ObjectStore store = sealed();
    const std::string canonical = *canonicalJSON(document(3));
    const std::string name = store.putObject(document(3));
    // A sealed store names objects with the cipher's keyed name, not the plain hash, so names
    // reveal nothing about the content.
    EXPECT_EQ(name, m_cipher.name(canonical));
    EXPECT_NE(name, sha256Hex(canonical));
    const std::string stored = store.storedObject(name);
    EXPECT_TRUE(BackupCipher::isSealed(stored));
    // Sealing adds a fixed 40 bytes to the canonical text.
    EXPECT_EQ(stored.size(), canonical.size() + 40);
    EXPECT_EQ(store.object(name), canonical);
    EXPECT_TRUE(store.isIntact(name, stored));

    std::string altered = stored;
    // Flipping one bit inside the sealed bytes must fail the integrity check.
    altered[30] ^= 1;
    EXPECT_FALSE(store.isIntact(name, altered));
    // For a plain name, the check is a hash comparison, so one extra space fails it.
    EXPECT_FALSE(store.isIntact(sha256Hex(canonical), canonical + " "));
    expectVerifies(store);
}

TEST_F(ObjectStoreInstanceTest, SealedObjectWithoutAKeyThrowsLockedWithTheFoldersKeyIDs) {
    const std::string name = sealed().putObject(document(4));
    const ObjectStore keyless = plain();
    try {
        keyless.object(name);
        FAIL() << "a sealed object must not open without a key";
    } catch (const BackupEncryptionError& error) {
        // With no encryption.json, the locked error carries an empty key-ID list.
        EXPECT_EQ(error, BackupEncryptionError::locked({}));
    }
    // Without the key, the sealed bytes cannot be checked, so they are reported as not intact.
    EXPECT_FALSE(keyless.isIntact(name, keyless.storedObject(name)));

    EncryptionInfo info;
    info.scheme = "VELTO-AEAD-v1";
    info.keys = {{"b0b0b0b0b0b0b0b0", "VELTO-ENC:v1:b0b0b0b0b0b0b0b0:AAAA"},
                 {"a1a1a1a1a1a1a1a1", "VELTO-ENC:v1:a1a1a1a1a1a1a1a1:AAAA"}};
    // The key IDs come from the folder's encryption.json, in file order.
    m_dir.write("instance/encryption.json", info.encode());
    try {
        keyless.object(name);
        FAIL() << "a sealed object must not open without a key";
    } catch (const BackupEncryptionError& error) {
        EXPECT_EQ(error, BackupEncryptionError::locked({"b0b0b0b0b0b0b0b0", "a1a1a1a1a1a1a1a1"}));
    }

    // Plain bytes in an encrypted folder read as they are.
    const std::string plainName = keyless.putObject(document(5));
    // Objects that are not sealed still open in a folder that has encryption settings.
    EXPECT_EQ(keyless.object(plainName), *canonicalJSON(document(5)));
}

TEST_F(ObjectStoreInstanceTest, NamesReadFromFilesNeverReachOutsideTheStore) {
    // A file exists outside the store, so any name that escaped the store would find something.
    m_dir.write("secret.json", "{}");
    const ObjectStore store = plain();
    // The list covers parent-directory paths, the empty name, and a short upper-case hex name.
    // Each query must reject them: the lookups report absence, storedObject throws
    // filesystem_error, and objectURL throws invalid_argument.
    for (const char* name : {"../../secret", "", "ABCDEF", "../../../etc/passwd"}) {
        EXPECT_FALSE(store.hasObject(name)) << name;
        EXPECT_FALSE(store.location(name)) << name;
        EXPECT_THROW(store.storedObject(name), fs::filesystem_error) << name;
        EXPECT_THROW(store.objectURL(name), std::invalid_argument) << name;
        EXPECT_FALSE(store.hasFile(name)) << name;
    }
}

TEST_F(ObjectStoreInstanceTest, AdoptingAFileMovesItOrDropsADuplicate) {
    // A link to the file itself, made as root or through /proc; where no
    // link can be made, a copy.
    for (const auto refusal : {testing::LinkRefusal::none, testing::LinkRefusal::descriptors,
                               testing::LinkRefusal::all}) {
        // Each refusal mode makes the link hook refuse more kinds of links, down to none at all,
        // which forces a copy.
        SCOPED_TRACE(static_cast<int>(refusal));
        fs::remove_all(instance());
        fs::remove_all(overlay());
        // The hook is reset at the end of each pass, so later tests get normal linking.
        testing::setLinkRefusal(refusal);
        const ObjectStore store(instance(), overlay(), std::nullopt);
        const std::string hash = sha256Hex(std::string("package bytes"));
        const fs::path first = m_dir.write("staging/store/downloads/one", "package bytes");
        // The download is moved into store/files/<first two characters>/<hash> and disappears from
        // the downloads folder.
        store.adoptFile(first, hash);
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(store.hasFile(hash));
        EXPECT_EQ(TempDir::read(store.fileURL(hash)), "package bytes");
        EXPECT_EQ(filesBelow(instance() / "store/files"), (std::set<std::string>{hash.substr(0, 2) + "/" + hash}));

        const fs::path second = m_dir.write("staging/store/downloads/two", "package bytes");
        // A second download of the same bytes is dropped, and the stored file is left as it was.
        store.adoptFile(second, hash);
        EXPECT_FALSE(fs::exists(second));
        EXPECT_EQ(TempDir::read(store.fileURL(hash)), "package bytes");

        const fs::path third = m_dir.write("staging/store/downloads/three", "x");
        // An invalid hash throws before anything is touched, so the source stays in place.
        EXPECT_THROW(store.adoptFile(third, "../../x"), std::invalid_argument);
        EXPECT_TRUE(fs::exists(third));
        testing::setLinkRefusal(testing::LinkRefusal::none);
    }
}

// The engine stores objects from several threads, and two machines may share
// a folder: overlapping writers leave only complete objects and no
// temporary files.
TEST_F(ObjectStoreInstanceTest, ConcurrentWritersInThreadsLeaveOnlyIntactObjects) {
    // The whole folder is cleared between the plain and sealed passes, so each count covers one
    // pass only.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "sealed" : "plain");
        fs::remove_all(instance());
        const ObjectStore store = encrypted ? sealed() : plain();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&store, t] {
                for (int i = 0; i < 200; ++i) {
                    // 7 shares no factor with 300, so each thread writes 200 distinct documents.
                    // The sets of different threads overlap, so threads race on the same names.
                    store.putObject(document((i * 7 + t * 13) % 300));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        std::set<std::string> names;
        for (int i = 0; i < 300; ++i) {
            // Writing every document once more collects all 300 names; the earlier writes already
            // stored most of them.
            names.insert(store.putObject(document(i)));
        }
        // One file per distinct name means no duplicate files and no leftover temporary files.
        EXPECT_EQ(filesBelow(instance() / "store/objects").size(), names.size());
        expectVerifies(store);
    }
}

TEST_F(ObjectStoreInstanceTest, ConcurrentWritersInProcessesLeaveOnlyIntactObjects) {
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        // Each child process has its own ObjectStore and caches, so only the file system
        // coordinates the writers.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            try {
                const ObjectStore store = plain();
                for (int i = 0; i < 300; ++i) {
                    // (i + p*50) % 200 over 300 values of i reaches every document from 0 to 199,
                    // whatever p is, so all 200 objects must exist at the end.
                    store.putObject(document((i + p * 50) % 200));
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(filesBelow(instance() / "store/objects").size(), 200u);
    expectVerifies(plain());
}

}  // namespace
}  // namespace velto
