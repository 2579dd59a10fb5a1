/*
 * Tests PackStore::writePack, which copies loose objects into one pack plus its index, and
 * packLooseObjects, which then deletes the loose copies. A file-call observer registered at
 * start-up records each fsync and unlink this process makes into a shared list, guarded by a mutex
 * and filled only while g_recording is set. The last test switches recording on around a packing
 * run and checks the order of flushes against the first loose deletion. The others check offsets,
 * which inputs are left out, and that an empty or failed run leaves the packs folder empty.
 */
#include <algorithm>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "archive/file_call_hooks.hpp"
#include "archive/instance_folder_fixture.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"
#include "archive/pack_store.hpp"

// Records, in order, the paths this program flushes (fsync) and deletes
// (unlink, unlinkat).
namespace {

struct FileEvent {
    char kind;  // 's' sync, 'u' unlink
    std::string path;
};

std::mutex g_eventsMutex;
// Off by default, so file calls from fixture setup and other tests are not kept; this flag and
// g_events are touched only under g_eventsMutex.
bool g_recording = false;
std::vector<FileEvent> g_events;

void record(char kind, std::string path) {
    std::lock_guard lock(g_eventsMutex);
    if (g_recording) {
        g_events.push_back({kind, std::move(path)});
    }
}

// The initializer runs the registration at static initialisation; the bool is never read. For
// fsync only a descriptor is known, so its path is looked up, and a flushed folder shows as the
// folder's own path. unlinkat's path is relative to its directory descriptor, so the two are
// joined with a slash.
const bool kObservesFileCalls =
    velto::testing::addFileCallObserver([](velto::testing::FileCall call, int fd, const char* path) {
        if (call == velto::testing::FileCall::Fsync) {
            record('s', velto::testing::pathOfDescriptor(fd));
        } else if (call == velto::testing::FileCall::Unlink) {
            record('u', path);
        } else if (call == velto::testing::FileCall::Unlinkat) {
            record('u', velto::testing::pathOfDescriptor(fd) + "/" + path);
        }
    });

}  // namespace

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;
using Loose = PackStore::LooseObject;

class PackWriterTest : public velto::testing::InstanceFolderFixture {
protected:
    // Returns the names that went into the pack; with skipExisting, objects the instance folder
    // already holds are left out.
    std::set<std::string> write(const std::vector<Loose>& objects, bool skipExisting = false,
                                const std::string& name = "test-0a1b2c3d") const {
        return PackStore::writePack(objects, store(), name, skipExisting);
    }
    Loose loose(int n) const {
        // put stores test object n as a loose object and returns its name, so hash and source
        // agree here.
        const std::string name = put(n);
        return Loose{name, store().objectURL(name)};
    }
    std::set<std::string> packsFolderNames() const { return listing(store().packsDirectory()); }
};

TEST_F(PackWriterTest, OffsetsAreCumulativeAndTheFirstOccurrenceWins) {
    const Loose a = loose(1);
    const Loose b = loose(2);
    // a is listed twice but packed once, at its first place; b follows at offset sizeA, and the
    // pack is sizeA + sizeB bytes long.
    const std::set<std::string> written = write({a, b, a});
    EXPECT_EQ(written, (std::set<std::string>{a.hash, b.hash}));
    const auto index = PackStore::indexes(store().packsDirectory()).at(0).index;
    EXPECT_EQ(index.pack, "test-0a1b2c3d.pack");
    const auto sizeA = static_cast<std::int64_t>(fs::file_size(a.source));
    const auto sizeB = static_cast<std::int64_t>(fs::file_size(b.source));
    EXPECT_EQ(index.objects.at(a.hash), (std::vector<std::int64_t>{0, sizeA}));
    EXPECT_EQ(index.objects.at(b.hash), (std::vector<std::int64_t>{sizeA, sizeB}));
    EXPECT_EQ(fs::file_size(store().packsDirectory() / index.pack), static_cast<std::uintmax_t>(sizeA + sizeB));
    EXPECT_EQ(packsFolderNames(), (std::set<std::string>{"test-0a1b2c3d.idx", "test-0a1b2c3d.pack"}));
    // No clock step or invalidate comes between writing and reading, so writing the pack already
    // makes it visible to the shared cache.
    EXPECT_EQ(PackCache::shared().data(b.hash, store().packsDirectory()), TempDir::read(b.source))
        << "the new pack is seen at once in this process";
    expectVerifies();
}

TEST_F(PackWriterTest, ObjectsThatDoNotMatchTheirNamesAreLeftOut) {
    encrypt();
    const Loose sealed = loose(1);
    // renamed carries a name that is not its content's hash and notAName is a path, so both are
    // dropped; plainInSealedFolder is unsealed but matches its name, so it is still packed.
    const Loose renamed{std::string(64, 'a'), loose(2).source};
    const Loose plainInSealedFolder{sha256Hex(std::string("plain")), m_dir.write("plain.json", "plain")};
    const Loose notAName{"../../escape", loose(3).source};
    EXPECT_EQ(write({renamed, notAName, sealed, plainInSealedFolder}),
              (std::set<std::string>{sealed.hash, plainInSealedFolder.hash}));

    // Without the folder's key a sealed object cannot be checked.
    const Loose sealedLater = loose(4);
    // The key is saved before it is forgotten and restored at the end so that expectVerifies can
    // still read sealed objects.
    const std::optional<BackupCipher> key = m_cipher;
    BackupEncryption::forgetKeys();
    m_cipher.reset();
    // With no key, no sealed object can be checked, so none passes and no pack or index named
    // other-0a1b2c3d is created.
    EXPECT_TRUE(write({sealedLater}, false, "other-0a1b2c3d").empty());
    EXPECT_EQ(packsFolderNames(), (std::set<std::string>{"test-0a1b2c3d.idx", "test-0a1b2c3d.pack"}))
        << "nothing is left behind when nothing passes";
    m_cipher = key;
    expectVerifies();
}

TEST_F(PackWriterTest, IntactLaterCopyOfANameWhoseFirstCopyIsDamagedIsPacked) {
    const Loose intact = loose(1);
    std::string damaged = TempDir::read(intact.source);
    // Changing one byte makes the first copy fail its name check, so it is skipped; the intact
    // copy then starts at offset 0, as skipped input takes no room in the pack.
    damaged[30] ^= 0x20;
    const Loose first{intact.hash, m_dir.write("damaged.json", damaged)};
    EXPECT_EQ(write({first, intact}), std::set<std::string>{intact.hash});
    const auto index = PackStore::indexes(store().packsDirectory()).at(0).index;
    EXPECT_EQ(index.objects.at(intact.hash),
              (std::vector<std::int64_t>{0, static_cast<std::int64_t>(fs::file_size(intact.source))}));
    EXPECT_EQ(PackCache::shared().data(intact.hash, store().packsDirectory()), TempDir::read(intact.source));
    expectVerifies();
}

TEST_F(PackWriterTest, EmptyInputWritesNothing) {
    EXPECT_TRUE(write({}).empty());
    // The packs folder is created even when nothing is written into it.
    EXPECT_TRUE(fs::is_directory(store().packsDirectory()));
    EXPECT_TRUE(packsFolderNames().empty());
}

TEST_F(PackWriterTest, SkipExistingLeavesOutWhatTheInstanceFolderHolds) {
    const Loose packed = loose(1);
    write({packed});
    // From here packed exists only inside the pack, while stillLoose exists only as a loose
    // object.
    fs::remove(packed.source);
    const Loose stillLoose = loose(2);
    // A staged run's objects, some of which the instance folder holds.
    const ObjectStore staging(m_dir / "staging", std::nullopt, std::nullopt);
    std::vector<Loose> staged;
    for (int n : {1, 2, 3}) {
        const std::string name = staging.putObject(document(n));
        staged.push_back(Loose{name, staging.objectURL(name)});
    }
    // With skipExisting, object 1 is held in the pack and 2 as a loose object, so only 3 goes in;
    // without it all three are written again.
    EXPECT_EQ(PackStore::writePack(staged, store(), "run-0a1b2c3d", true), std::set<std::string>{nameOf(3)});
    EXPECT_EQ(PackStore::writePack(staged, store(), "all-0a1b2c3d", false),
              (std::set<std::string>{nameOf(1), nameOf(2), nameOf(3)}));
    // writePack leaves its sources in place; deleting loose copies happens only in
    // packLooseObjects.
    EXPECT_TRUE(fs::exists(stillLoose.source));
    expectVerifies();
}

TEST_F(PackWriterTest, UnreadableSourceStopsThePackAndLeavesNoTemporaryFile) {
    const Loose present = loose(1);
    const Loose missing{nameOf(2), m_dir / "nowhere.json"};
    // The missing source aborts the pack with a filesystem error, and no temporary or partial file
    // is left in the folder.
    EXPECT_THROW(write({present, missing}), fs::filesystem_error);
    EXPECT_TRUE(packsFolderNames().empty());
    expectVerifies();
}

TEST_F(PackWriterTest, PackAndIndexAreOnDiskBeforeTheLooseCopiesAreDeleted) {
    for (int n = 0; n < 20; ++n) {
        put(n);
    }
    const std::set<std::string> before = looseNames();
    {
        std::lock_guard lock(g_eventsMutex);
        g_events.clear();
        g_recording = true;
    }
    const auto packed = repository().packLooseObjects();
    std::vector<FileEvent> events;
    {
        std::lock_guard lock(g_eventsMutex);
        g_recording = false;
        events = g_events;
    }
    EXPECT_EQ(packed.objects, 20);
    EXPECT_TRUE(looseNames().empty());

    const std::string packs = store().packsDirectory().string();
    // Loose objects live under /store/objects/; the first unlink there marks the point by which
    // pack and index must already be durable.
    const auto firstLooseDeletion = std::find_if(events.begin(), events.end(), [](const FileEvent& e) {
        return e.kind == 'u' && e.path.find("/store/objects/") != std::string::npos;
    });
    ASSERT_NE(firstLooseDeletion, events.end());
    // In order, before any loose copy goes: the pack's data, the folder
    // entry of its name, the index's data, the folder entry of its name.
    const std::vector<std::function<bool(const FileEvent&)>> expected = {
        [](const FileEvent& e) { return e.kind == 's' && e.path.ends_with(".tmp") && e.path.find(".pack.") != std::string::npos; },
        [&](const FileEvent& e) { return e.kind == 's' && e.path == packs; },
        [](const FileEvent& e) { return e.kind == 's' && e.path.ends_with(".tmp") && e.path.find(".idx.") != std::string::npos; },
        [&](const FileEvent& e) { return e.kind == 's' && e.path == packs; },
    };
    // Each step is searched from just after the previous match and only up to the first loose
    // deletion, so the four flushes must come in this order and all before it; other events may
    // fall between them.
    auto at = events.begin();
    for (std::size_t step = 0; step < expected.size(); ++step) {
        at = std::find_if(at, firstLooseDeletion, expected[step]);
        ASSERT_NE(at, firstLooseDeletion) << "step " << step << " did not happen before the loose copies were deleted";
        ++at;
    }
    expectVerifies();
}

}  // namespace
}  // namespace velto
