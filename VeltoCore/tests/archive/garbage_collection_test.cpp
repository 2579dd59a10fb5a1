/*
 * Tests how the backup repository's garbage collection decides what to keep and what to free.
 * Objects, package files and packs named by complete backups' indexes or by partial backups'
 * journals stay; the rest go; and an index or journal it cannot read makes it keep every object.
 * GarbageCollectionTest adds helpers that pack a known number of 100-byte objects and write a
 * backup naming exactly some of them, so pack rewrite thresholds can be checked in bytes. A
 * leftovers variant runs collections under a manual clock to age temporary files.
 * SwapDuringCollection hooks file calls to swap a folder for a link midway, and the story tests
 * run both plain and encrypted through a boolean parameter.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include <orlim/clock.hpp>

#include "archive/file_call_hooks.hpp"
#include "archive/instance_folder_fixture.hpp"
#include "archive/pack_cache.hpp"
#include "archive/pack_index.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;
using Result = BackupRepository::CleanupResult;

class GarbageCollectionTest : public velto::testing::InstanceFolderFixture {
protected:
    // Runs the collection through the fixture's repository. The leftovers tests build their own
    // repository with a manual clock instead.
    Result collect() const { return repository().collectGarbage(); }

    // `count` objects of exactly 100 stored bytes each, packed into one pack.
    std::vector<std::string> packOfHundredByteObjects(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            // Each object starts with its own number, so every name differs. The dots then pad it
            // to the stored size.
            std::string bytes = "object " + std::to_string(i) + " ";
            bytes.resize(m_cipher ? 60 : 100, '.');  // sealing adds 40 bytes
            names.push_back(store().putObject(bytes));
        }
        // Packing must take all of the objects just stored and no others. The pack's size is then
        // count × 100 bytes, e.g. 1000 for ten.
        EXPECT_EQ(repository().packLooseObjects().objects, count);
        return names;
    }
    // A complete backup naming exactly these stored objects.
    void backupNaming(const std::vector<std::string>& names, int day = 0) {
        // Starts from an empty section and adds one item per name, each pointing at its object
        // under the key "pro".
        SectionIndex index = sectionOf({});
        for (const std::string& name : names) {
            IndexItem item;
            item.id = name.substr(0, 8);
            item.objects = {{"pro", name}};
            index.items.push_back(item);
        }
        // Each day gives a distinct backup id, so several such backups can coexist. The manifest
        // still gets epoch() for both of its times.
        const std::string id = BackupFormat::backupID(epoch() + day * kDay);
        // Written with the folder's cipher, if any, so on an encrypted folder the collection needs
        // the key to read it.
        BackupRepository::writeIndex(index, repository().backupDirectory(id) / "sections/scripts.json", m_cipher);
        writeManifest(repository().backupDirectory(id), id, epoch(), epoch());
    }
    // Names of the pack files that readable indexes name, in the order PackStore::indexes returns
    // them.
    std::vector<std::string> packFiles() const {
        std::vector<std::string> names;
        for (const auto& file : PackStore::indexes(store().packsDirectory())) {
            names.push_back(file.index.pack);
        }
        return names;
    }
    // Size of a loose object on disk. For a sealed object this includes the sealing overhead.
    std::int64_t storedSize(const std::string& name) const { return fs::file_size(store().objectURL(name)); }
    // Overwrites the partial backup's journal wholesale, so a test can put any bytes there.
    void writeJournalText(const std::string& partialID, const std::string& text) const {
        m_dir.write("instance/backups/" + partialID + ".partial/journal.jsonl", text);
    }
};

// The same stories run on a plain and on an encrypted instance folder.
class GarbageCollectionStoryTest : public GarbageCollectionTest, public ::testing::WithParamInterface<bool> {
protected:
    // A true parameter runs the encrypted variant. encrypt() runs before the body, so everything
    // the test writes is sealed.
    void SetUp() override {
        if (GetParam()) {
            encrypt();
        }
    }
};

// The name generator gives each story a Plain and an Encrypted suffix.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, GarbageCollectionStoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(GarbageCollectionStoryTest, KeepsWhatIndexesAndPartialJournalsNameAndRemovesTheRest) {
    const std::string kept = putFile("kept package");
    const std::string dropped = putFile("dropped package");
    writeBackup(0, {1, 2}, {kept});
    writePartial(1, {3, 4}, {5});
    // Stored after the backup and the partial, and named by neither, so marking cannot reach it.
    const std::string stray = put(6);
    // A temporary file of a write in the stray's shard. Freshly written, it is younger than the
    // one day after which leftovers go.
    const fs::path temporary = store().objectURL(stray).parent_path() / ".x.json.1234.tmp";
    m_dir.write(fs::relative(temporary, m_dir.path()).string(), "write in progress");
    const std::int64_t strayBytes = storedSize(stray);

    // Expects one object and one package file removed. Bytes freed are the stray's stored size
    // plus the 15 bytes of "dropped package".
    EXPECT_EQ(collect(), (Result{{}, 1, 1, strayBytes + static_cast<std::int64_t>(std::string("dropped package").size())}));
    // Objects 1 and 2 live through the backup's index, and 3 to 5 only through the partial backup.
    for (int n : {1, 2, 3, 4, 5}) {
        EXPECT_TRUE(store().hasObject(nameOf(n))) << n;
    }
    EXPECT_FALSE(store().hasObject(stray));
    EXPECT_TRUE(store().hasFile(kept));
    EXPECT_FALSE(store().hasFile(dropped));
    EXPECT_TRUE(fs::exists(temporary)) << "temporary files of writes in progress are never swept";
    fs::remove(temporary);
    expectVerifies();
}

TEST_P(GarbageCollectionStoryTest, AfterPackingDeletingAndCollectingEveryNamedObjectOpens) {
    for (int day = 0; day < 4; ++day) {
        // Object 100 is named by every day's backup, so it stays as long as any of them remains.
        writeBackup(day, {day * 10, day * 10 + 1, day * 10 + 2, 100});
        repository().packLooseObjects();
    }
    writePartial(9, {200, 201});
    // Deletion, retention and packing interleave here. Afterwards, every object still named must
    // open, whether loose or packed.
    repository().deleteBackup(BackupFormat::backupID(epoch() + 1 * kDay));
    repository().applyRetention(2, 0, epoch() + 10 * kDay);
    repository().packLooseObjects();
    // The last packing leaves no loose object behind.
    EXPECT_TRUE(looseNames().empty());
    // The test expects object 0 gone. Object 200 lives on only through the partial's journal.
    EXPECT_FALSE(store().hasObject(nameOf(0)));
    EXPECT_TRUE(store().hasObject(nameOf(100)));
    EXPECT_TRUE(store().hasObject(nameOf(200)));
    expectVerifies();
}

TEST_F(GarbageCollectionTest, EncryptedFolderWhoseKeyIsNotAtHandIsNotCollected) {
    encrypt();
    // Journal lines alone, no index anywhere: still nothing may go.
    writePartial(1, {3});
    // The partial's journal is sealed, and this stray is named nowhere.
    const std::string stray = put(6);
    // With the keys dropped, the sealed journal cannot be read. The collection must then remove
    // nothing and return an empty result.
    BackupEncryption::forgetKeys();
    EXPECT_EQ(collect(), Result());
    // Adding a complete backup changes nothing: its index is sealed too.
    writeBackup(0, {1});
    BackupEncryption::forgetKeys();
    EXPECT_EQ(collect(), Result());
    EXPECT_TRUE(fs::exists(store().objectURL(stray)));
    expectVerifies();
}

TEST_F(GarbageCollectionTest, JournalThatCannotBeReadWhollyStopsTheCollection) {
    const std::string partial = writePartial(1, {3, 4});
    const std::string good = TempDir::read(repository().partialDirectory(partial) / "journal.jsonl");
    // The journal's first line with its newline, reused to build the damaged variants.
    const std::string firstLine = good.substr(0, good.find('\n') + 1);
    const std::string stray = put(6);

    struct Case {
        const char* what;
        std::string text;
        bool collects;
    };
    // Only damage confined to the last line is tolerated; damage before it stops the collection
    // and keeps the stray. The collecting case comes last, since once it removes the stray the
    // other cases would have no stray to keep.
    const Case cases[] = {
        {"damaged line before the last", firstLine + "{\"item\":{\"id\":\"x\"}}\n" + firstLine, false},
        {"line of another kind before the last", firstLine + "not json\n" + firstLine, false},
        {"sealed line in a plain folder", "AAAA\n" + good, false},
        {"torn last line", good + "{\"item\":{\"cha", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeJournalText(partial, c.text);
        // When the collection goes ahead, the stray is the one object it removes; otherwise it
        // removes none.
        EXPECT_EQ(collect().removedObjects, c.collects ? 1 : 0);
        EXPECT_EQ(store().hasObject(stray), !c.collects);
        // Object 3 is named in the journal's first line, which every variant keeps.
        EXPECT_TRUE(store().hasObject(nameOf(3)));
    }
    // Restores the journal so the closing verification sees a readable partial backup.
    writeJournalText(partial, good);
    expectVerifies();
}

TEST_F(GarbageCollectionTest, IndexThatCannotBeReadStopsTheCollection) {
    const std::string id = writeBackup(0, {1});
    const std::string stray = put(6);
    // Both names end in .json, even the one starting with "._". A document there that is not an
    // index stops the collection with an empty result.
    for (const char* file : {"broken.json", "._scripts.json"}) {
        SCOPED_TRACE(file);
        const std::string path = "instance/backups/" + id + "/sections/" + file;
        m_dir.write(path, "{\"not\":\"an index\"}");
        EXPECT_EQ(collect(), Result());
        EXPECT_TRUE(store().hasObject(stray));
        // Removed before the next name, so each name is tried alone.
        fs::remove(m_dir / path);
    }
    // A file without the .json ending does not stop the collection, so the stray goes.
    m_dir.write("instance/backups/" + id + "/sections/notes.txt", "not an index, not read");
    EXPECT_EQ(collect().removedObjects, 1);
    expectVerifies();
}

TEST_F(GarbageCollectionTest, PackRewriteThresholds) {
    struct Case {
        const char* what;
        int live;
        bool rewritten;
        bool deleted;
    };
    // Worked with ten 100-byte objects in a 1000-byte pack. With 4 dead, below half, the pack
    // stays. With 5 dead, exactly half, the 5 live objects are copied to a 500-byte pack and 500
    // bytes are freed. With 10 dead, the pack is removed and 1000 bytes are freed.
    const Case cases[] = {
        {"four of ten dead: stays", 6, false, false},
        {"exactly half dead: rewritten", 5, true, false},
        {"all dead: deleted", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty instance folder.
        fs::remove_all(instance());
        PackCache::shared().invalidate(store().packsDirectory());  // deleted behind its back
        const std::vector<std::string> names = packOfHundredByteObjects(10);
        const std::string original = packFiles().at(0);
        // Only the first c.live objects are named; the rest are dead.
        backupNaming(std::vector<std::string>(names.begin(), names.begin() + c.live));

        const Result result = collect();
        const std::vector<std::string> packs = packFiles();
        if (c.deleted) {
            EXPECT_EQ(result, (Result{{}, 10, 0, 1000}));
            EXPECT_TRUE(packs.empty());
            EXPECT_FALSE(fs::exists(store().packsDirectory() / original));
        } else if (c.rewritten) {
            EXPECT_EQ(result, (Result{{}, 5, 0, 500}));
            ASSERT_EQ(packs.size(), 1u);
            // The stem drops the pack name's five-character extension. The rewritten pack's name
            // must be the stem, a dash, eight more characters and that extension.
            const std::string stem = original.substr(0, original.size() - 5);
            EXPECT_EQ(packs[0].size(), stem.size() + 9 + 5);
            EXPECT_EQ(packs[0].substr(0, stem.size() + 1), stem + "-") << packs[0];
            EXPECT_FALSE(fs::exists(store().packsDirectory() / original));
            EXPECT_EQ(fs::file_size(store().packsDirectory() / packs[0]), 500u);
        } else {
            EXPECT_EQ(result, Result());
            EXPECT_EQ(packs, std::vector<std::string>{original});
        }
        for (int i = 0; i < 10; ++i) {
            // An object still opens if it is live, or if the pack was left as it was, which keeps
            // the dead ones too.
            EXPECT_EQ(store().hasObject(names[static_cast<std::size_t>(i)]), i < c.live || (!c.rewritten && !c.deleted));
        }
        expectVerifies();
    }
}

TEST_F(GarbageCollectionTest, LiveEntryThatCannotBeCopiedKeepsTheOldPack) {
    const std::vector<std::string> names = packOfHundredByteObjects(10);
    // Half of ten dead, so the collection tries to rewrite this pack.
    backupNaming(std::vector<std::string>(names.begin(), names.begin() + 5));
    const PackStore::IndexFile original = PackStore::indexes(store().packsDirectory()).at(0);
    PackIndex broken = original.index;
    broken.objects[names[0]] = {990, 100};  // runs past the end of the pack
    // Written over the real index. Copying object 0 would then read bytes 990 to 1089 of a
    // 1000-byte pack.
    m_dir.write(fs::relative(original.url, m_dir.path()).string(), broken.encode());
    // Dropped so the next read sees the index just written.
    PackCache::shared().invalidate(store().packsDirectory());

    // Repeated rounds show that each failed copy is abandoned without leaving work behind or
    // changing the result.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(collect(), Result());
        EXPECT_EQ(packFiles(), std::vector<std::string>{original.index.pack})
            << "the old pack stays, and no partial copy of it beside it";
        // Exactly the pack and its index: nothing from the abandoned rewrite.
        EXPECT_EQ(listing(store().packsDirectory()),
                  (std::set<std::string>{original.index.pack, original.url.filename().string()}));
    }

    // With the true index back, the rewrite goes through and removes the five dead objects.
    m_dir.write(fs::relative(original.url, m_dir.path()).string(), original.index.encode());
    PackCache::shared().invalidate(store().packsDirectory());
    EXPECT_EQ(collect().removedObjects, 5);
    expectVerifies();
}

TEST_F(GarbageCollectionTest, CollectingAndPackingRemoveEmptiedShardFolders) {
    writeBackup(0, {1});
    const std::string stray = put(2);
    const fs::path strayShard = store().objectURL(stray).parent_path();
    // The stray must sit in a shard of its own, or the emptied-folder check would prove nothing.
    ASSERT_NE(strayShard, store().objectURL(nameOf(1)).parent_path());
    collect();
    // Removing the only object in a shard removes the shard folder as well.
    EXPECT_FALSE(fs::exists(strayShard));

    // Packing takes the one remaining loose object, and must leave store/objects with no shard
    // folders.
    EXPECT_EQ(repository().packLooseObjects(), (BackupRepository::PackResult{1, storedSize(nameOf(1))}));
    EXPECT_TRUE(listing(instance() / "store/objects").empty());
    // With nothing loose, a second packing reports nothing.
    EXPECT_EQ(repository().packLooseObjects(), BackupRepository::PackResult());
    expectVerifies();
}

// Collections under a clock of their own, for the age of temporary files.
class GarbageCollectionLeftoversTest : public GarbageCollectionTest {
protected:
    // A repository bound to the manual clock, so the collection judges file ages by m_clock.
    Result collectAt() const { return BackupRepository(instance(), "test", m_clock).collectGarbage(); }

    // A file whose last change lies `age` before the clock's time.
    fs::path fileAged(const fs::path& relative, std::chrono::seconds age) const {
        // Each file holds one byte, "x", which the bytes-freed checks count on.
        const fs::path file = m_dir.write(fs::relative(instance() / relative, m_dir.path()).string(), "x");
        // Splits the target time into whole seconds and a nanosecond remainder, as timespec wants.
        // Both access and modification times get that value.
        const auto since = (m_clock.now() - age).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec times[2] = {
            {seconds.count(), static_cast<long>(std::chrono::nanoseconds(since - seconds).count())},
            {seconds.count(), static_cast<long>(std::chrono::nanoseconds(since - seconds).count())}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file;
    }

    // Fixed 100 days after epoch() and never advanced here, so each age set by fileAged is exact.
    orlim::ManualClock m_clock{epoch() + 100 * kDay};
};

TEST_F(GarbageCollectionLeftoversTest, TemporaryFilesGoOnceOlderThanADayWhereverWritesLeaveThem) {
    const std::string id = writeBackup(0, {1});
    const std::string partial = writePartial(1, {2});
    const std::string object = nameOf(1);
    const std::string shard = "store/objects/" + object.substr(0, 2) + "/";
    const std::string packs = "store/packs/";
    // The empty string stands for the instance folder itself. The other entries are folders where
    // writes leave temporary files.
    const std::vector<std::string> folders = {
        "",  shard, "store/files/ab/", packs, "backups/" + id + "/", "backups/" + id + "/sections/",
        "backups/" + partial + ".partial/"};
    // Three kinds of leftover name, each planted in every folder.
    const std::vector<std::string> names = {".instance.json.0A1B.tmp", ".backup.lock.0A1B.stale", ".x.json.0A1B.tmp"};

    std::vector<fs::path> old;
    std::vector<fs::path> young;
    std::int64_t oldBytes = 0;
    for (const std::string& folder : folders) {
        for (const std::string& name : names) {
            // 25 hours is past the one-day limit. At one byte each, 7 folders × 3 names gives 21
            // bytes freed.
            old.push_back(fileAged(folder + name, std::chrono::hours(25)));
            oldBytes += 1;
        }
        // 23 hours is under a day, and a time one hour ahead is a negative age. Neither file may
        // go.
        young.push_back(fileAged(folder + ".young.json.0A1B.tmp", std::chrono::hours(23)));
        young.push_back(fileAged(folder + ".future.json.0A1B.tmp", -std::chrono::hours(1)));
        // Hidden but not a write's temporary file.
        young.push_back(fileAged(folder + ".keep-me", std::chrono::hours(1000)));
    }
    const Result result = collectAt();
    EXPECT_EQ(result.removedObjects, 0);
    // Leftovers count toward bytes freed even though no object is removed.
    EXPECT_EQ(result.bytesFreed, oldBytes);
    for (const fs::path& file : old) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    for (const fs::path& file : young) {
        EXPECT_TRUE(fs::exists(file)) << file;
        fs::remove(file);
    }
    EXPECT_TRUE(store().hasObject(object));
    expectVerifies();
}

TEST_F(GarbageCollectionLeftoversTest, PacksThatNoIndexNamesAndRepackWorkFoldersGo) {
    const std::vector<std::string> names = packOfHundredByteObjects(4);
    backupNaming(names);
    const PackStore::IndexFile index = PackStore::indexes(store().packsDirectory()).at(0);
    const fs::path packs = store().packsDirectory();
    // A pack whose writer died before its index, and one whose index went first.
    fs::copy_file(packs / index.index.pack, packs / "loose-0a1b2c3d.pack");
    // The first copy above has no index naming it, so it goes: 4 × 100 = 400 bytes. This second
    // copy is kept by an index file of its stem.
    fs::copy_file(packs / index.index.pack, packs / "kept-by-its-index.pack");
    // The index cannot be read, yet it still keeps the pack of the same stem.
    m_dir.write(fs::relative(packs / "kept-by-its-index.idx", m_dir.path()).string(), "an index this run cannot read");
    // An index may name a pack of another name.
    PackIndex renamed = index.index;
    // The index file's name differs from the pack it names. The pack is kept by what the index
    // says, not by matching names.
    renamed.pack = "named-elsewhere.pack";
    fs::copy_file(packs / index.index.pack, packs / renamed.pack);
    m_dir.write(fs::relative(packs / "other.idx", m_dir.path()).string(), renamed.encode());
    // The work folder of a collection killed while it rewrote a pack.
    const fs::path work = instance() / "store/.repack-0A1B2C3D";
    m_dir.write(fs::relative(work / ("store/objects/" + names[0].substr(0, 2) + "/" + names[0] + ".json"),
                             m_dir.path()).string(),
                "copy");

    const Result result = collectAt();
    EXPECT_EQ(result.removedObjects, 0);
    // The unnamed pack is the only thing counted: the removed work folder's bytes are not in the
    // 400.
    EXPECT_EQ(result.bytesFreed, 400);
    EXPECT_FALSE(fs::exists(packs / "loose-0a1b2c3d.pack"));
    EXPECT_TRUE(fs::exists(packs / "kept-by-its-index.pack"));
    EXPECT_TRUE(fs::exists(packs / renamed.pack));
    EXPECT_TRUE(fs::exists(packs / index.index.pack));
    EXPECT_FALSE(fs::exists(work));
    fs::remove(packs / "kept-by-its-index.idx");
    // With its unreadable index gone for good, the pack is named by nothing and frees the same 400
    // bytes.
    EXPECT_EQ(collectAt().bytesFreed, 400) << "once its index is gone for good";
    for (const std::string& name : names) {
        EXPECT_TRUE(store().hasObject(name));
    }
    expectVerifies();
}

TEST_F(GarbageCollectionTest, RewritingAPackNeedsNoSystemTemporaryFolder) {
    const std::vector<std::string> names = packOfHundredByteObjects(10);
    backupNaming(std::vector<std::string>(names.begin(), names.begin() + 5));
    // A temporary folder that cannot be used: the work stays in the instance folder.
    const fs::path blocked = m_dir.write("not-a-folder", "x");
    // The previous value is saved so it can be restored afterwards, or the variable unset if it
    // was not set. The new value is a path below a regular file, where no folder can be made.
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", (blocked / "tmp").c_str(), 1);
    Result result;
    EXPECT_NO_THROW(result = collect());
    // Restored before the checks, whether or not the collection threw.
    saved ? ::setenv("TMPDIR", previous.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(result.removedObjects, 5);
    EXPECT_EQ(packFiles().size(), 1u);
    // Only objects and packs remain in the store, so the rewrite's work folder is gone.
    EXPECT_EQ(listing(instance() / "store"), (std::set<std::string>{"objects", "packs"}));
    expectVerifies();
}

// A folder the collection removes from, swapped for a link while it works.
// Armed, it fires at the first removal of a file named "swap-here.json", or
// with `atWrite` at the first rename while `replaced` holds a folder of a
// pack rewrite: every hidden folder of `replaced` gets a namesake at
// `target` holding "theirs.json", `replaced` moves to "moved-aside" beside
// it, and a link to `target` takes its place.
struct SwapDuringCollection {
    // Atomic because file calls may come from other threads. Cleared once, when the swap fires.
    static inline std::atomic<bool> armed{false};
    static inline bool atWrite = false;
    static inline fs::path replaced;
    static inline fs::path target;

    // Errors end the scan quietly, so a missing or moved folder reads as holding no work folder.
    static bool holdsRepackFolder() {
        std::error_code error;
        for (fs::directory_iterator it(replaced, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename().string().starts_with(".repack-")) return true;
        }
        return false;
    }
};

// Registered during static initialization, so it sees every hooked file call in this program. It
// does nothing until armed.
const bool kCollectionSwapObserves = velto::testing::addFileCallObserver([](velto::testing::FileCall call, int,
                                                                            const char* path) {
    using velto::testing::FileCall;
    using Swap = SwapDuringCollection;
    if (!Swap::armed.load() || path == nullptr) return;
    const bool fires = Swap::atWrite ? call == FileCall::Rename && Swap::holdsRepackFolder()
                                     : (call == FileCall::Unlinkat || call == FileCall::Unlink ||
                                        call == FileCall::Remove) &&
                                           std::string_view(path).ends_with("swap-here.json");
    // The exchange lets only the first matching call perform the swap, even if two such calls
    // arrive at once.
    if (!fires || !Swap::armed.exchange(false)) return;
    for (const auto& entry : fs::directory_iterator(Swap::replaced)) {
        const std::string name = entry.path().filename().string();
        // Only hidden entries get namesakes at the target. Each namesake holds a file whose
        // content the test later checks.
        if (name.front() != '.') continue;
        fs::create_directories(Swap::target / name);
        std::ofstream(Swap::target / name / "theirs.json") << "not ours";
    }
    // The real folder moves aside first, so that the link can take its name.
    fs::rename(Swap::replaced, Swap::replaced.parent_path() / "moved-aside");
    fs::create_symlink(Swap::target, Swap::replaced);
});

TEST_F(GarbageCollectionTest, AFolderSwappedForALinkWhileHiddenFoldersGoLosesNothingWhereTheLinkLeads) {
    struct Case {
        const char* what;
        const char* folder;
        bool atWrite;
        std::function<void()> prepare;
    };
    // Hidden .deleted- folders under backups, hidden .repack- folders under store, and a rewrite
    // whose own work folder is present at its first rename.
    const Case cases[] = {
        {"deleted backups' folders", "backups", false,
         [&] {
             m_dir.write("instance/backups/.deleted-0A1B2C3D/swap-here.json", "{}");
             m_dir.write("instance/backups/.deleted-4E5F6A7B/swap-here.json", "{}");
         }},
        {"a killed rewrite's work folders", "store", false,
         [&] {
             m_dir.write("instance/store/.repack-0A1B2C3D/swap-here.json", "{}");
             m_dir.write("instance/store/.repack-4E5F6A7B/swap-here.json", "{}");
         }},
        {"a rewrite's own work folder", "store", true,
         [&] {
             // Two of four named means half are dead, so the collection rewrites the pack.
             const std::vector<std::string> names = packOfHundredByteObjects(4);
             backupNaming({names[0], names[1]});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with fresh instance and outside folders, and the pack cache is told of
        // the wipe.
        fs::remove_all(instance());
        fs::remove_all(m_dir / "outside");
        PackCache::shared().invalidate(store().packsDirectory());
        c.prepare();
        SwapDuringCollection::atWrite = c.atWrite;
        SwapDuringCollection::replaced = instance() / c.folder;
        SwapDuringCollection::target = m_dir / "outside";
        SwapDuringCollection::armed = true;
        try {
            collect();
        } catch (const fs::filesystem_error& error) {
            // Only the rewrite, whose store went away under it, may fail.
            EXPECT_TRUE(c.atWrite) << error.what();
        }
        // If the swap never fired, the checks below would pass without testing anything.
        ASSERT_FALSE(SwapDuringCollection::armed) << "the swap happened";
        const std::set<std::string> theirs = listing(m_dir / "outside");
        // The namesakes must still exist with their own content, so nothing was removed through
        // the link.
        EXPECT_FALSE(theirs.empty());
        for (const std::string& name : theirs) {
            EXPECT_EQ(TempDir::read(m_dir / "outside" / name / "theirs.json"), "not ours") << name;
        }
        // Removed from the folder as opened, wherever it has moved.
        for (const std::string& name : listing(instance() / "moved-aside")) {
            EXPECT_NE(name.front(), '.') << name;
        }
    }
}

TEST_F(GarbageCollectionTest, FolderOfADeletionCutShortIsNeverABackupAndGoesAtTheNextCollection) {
    const std::string kept = writeBackup(0, {1});
    const std::string doomed = writeBackup(1, {2});
    const std::string partial = writePartial(2, {3});
    // Left as a killed deletion leaves it, with a partial backup's look too.
    const fs::path hidden = repository().backupsDirectory() / ".deleted-0A1B2C3D";
    // The doomed backup's folder is given a hidden .deleted- name. The copy below adds a .partial
    // ending as well.
    fs::rename(repository().backupDirectory(doomed), hidden);
    fs::copy(repository().partialDirectory(partial), repository().backupsDirectory() / ".deleted-4E5F.partial",
             fs::copy_options::recursive);
    // Neither hidden folder is listed, not as a complete backup and not as a partial one, despite
    // the .partial ending.
    EXPECT_EQ(repository().completeBackups().size(), 1u);
    EXPECT_EQ(repository().partialBackupIDs(), std::vector<std::string>{partial});

    // Even a collection that marking stops removes them.
    const std::string unreadable = "instance/backups/" + kept + "/sections/broken.json";
    m_dir.write(unreadable, "{}");
    // An unreadable index stops marking, so the result is empty, yet both hidden folders are gone.
    EXPECT_EQ(collect(), Result());
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_FALSE(fs::exists(repository().backupsDirectory() / ".deleted-4E5F.partial"));
    fs::remove(m_dir / unreadable);

    // Object 2 was named only by the renamed backup, so it is the one object removed.
    EXPECT_EQ(collect().removedObjects, 1);
    EXPECT_FALSE(store().hasObject(nameOf(2))) << "a half-deleted folder keeps nothing alive";
    EXPECT_TRUE(store().hasObject(nameOf(3)));
    expectVerifies();
}

}  // namespace
}  // namespace velto
