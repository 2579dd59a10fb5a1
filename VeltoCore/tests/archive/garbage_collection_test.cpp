#include <gtest/gtest.h>

#include "archive/instance_folder_fixture.hpp"
#include "veltocore/archive/pack_cache.hpp"
#include "veltocore/archive/pack_index.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;
using Result = BackupRepository::CleanupResult;

class GarbageCollectionTest : public velto::testing::InstanceFolderFixture {
protected:
    Result collect() const { return repository().collectGarbage(); }

    // `count` objects of exactly 100 stored bytes each, packed into one pack.
    std::vector<std::string> packOfHundredByteObjects(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string bytes = "object " + std::to_string(i) + " ";
            bytes.resize(m_cipher ? 60 : 100, '.');  // sealing adds 40 bytes
            names.push_back(store().putObject(bytes));
        }
        EXPECT_EQ(repository().packLooseObjects().objects, count);
        return names;
    }
    // A complete backup naming exactly these stored objects.
    void backupNaming(const std::vector<std::string>& names, int day = 0) {
        SectionIndex index = sectionOf({});
        for (const std::string& name : names) {
            IndexItem item;
            item.id = name.substr(0, 8);
            item.objects = {{"pro", name}};
            index.items.push_back(item);
        }
        const std::string id = BackupFormat::backupID(epoch() + day * kDay);
        BackupRepository::writeIndex(index, repository().backupDirectory(id) / "sections/scripts.json", m_cipher);
        writeManifest(repository().backupDirectory(id), id, epoch(), epoch());
    }
    std::vector<std::string> packFiles() const {
        std::vector<std::string> names;
        for (const auto& file : PackStore::indexes(store().packsDirectory())) {
            names.push_back(file.index.pack);
        }
        return names;
    }
    std::int64_t storedSize(const std::string& name) const { return fs::file_size(store().objectURL(name)); }
    void writeJournalText(const std::string& partialID, const std::string& text) const {
        m_dir.write("instance/backups/" + partialID + ".partial/journal.jsonl", text);
    }
};

// The same stories run on a plain and on an encrypted instance folder.
class GarbageCollectionStoryTest : public GarbageCollectionTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            encrypt();
        }
    }
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, GarbageCollectionStoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(GarbageCollectionStoryTest, KeepsWhatIndexesAndPartialJournalsNameAndRemovesTheRest) {
    const std::string kept = putFile("kept package");
    const std::string dropped = putFile("dropped package");
    writeBackup(0, {1, 2}, {kept});
    writePartial(1, {3, 4}, {5});
    const std::string stray = put(6);
    const fs::path temporary = store().objectURL(stray).parent_path() / ".x.json.1234.tmp";
    m_dir.write(fs::relative(temporary, m_dir.path()).string(), "write in progress");
    const std::int64_t strayBytes = storedSize(stray);

    EXPECT_EQ(collect(), (Result{{}, 1, 1, strayBytes + static_cast<std::int64_t>(std::string("dropped package").size())}));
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
        writeBackup(day, {day * 10, day * 10 + 1, day * 10 + 2, 100});
        repository().packLooseObjects();
    }
    writePartial(9, {200, 201});
    repository().deleteBackup(BackupFormat::backupID(epoch() + 1 * kDay));
    repository().applyRetention(2, 0, epoch() + 10 * kDay);
    repository().packLooseObjects();
    EXPECT_TRUE(looseNames().empty());
    EXPECT_FALSE(store().hasObject(nameOf(0)));
    EXPECT_TRUE(store().hasObject(nameOf(100)));
    EXPECT_TRUE(store().hasObject(nameOf(200)));
    expectVerifies();
}

TEST_F(GarbageCollectionTest, EncryptedFolderWhoseKeyIsNotAtHandIsNotCollected) {
    encrypt();
    // Journal lines alone, no index anywhere: still nothing may go.
    writePartial(1, {3});
    const std::string stray = put(6);
    BackupEncryption::forgetKeys();
    EXPECT_EQ(collect(), Result());
    writeBackup(0, {1});
    BackupEncryption::forgetKeys();
    EXPECT_EQ(collect(), Result());
    EXPECT_TRUE(fs::exists(store().objectURL(stray)));
    expectVerifies();
}

TEST_F(GarbageCollectionTest, JournalThatCannotBeReadWhollyStopsTheCollection) {
    const std::string partial = writePartial(1, {3, 4});
    const std::string good = TempDir::read(repository().partialDirectory(partial) / "journal.jsonl");
    const std::string firstLine = good.substr(0, good.find('\n') + 1);
    const std::string stray = put(6);

    struct Case {
        const char* what;
        std::string text;
        bool collects;
    };
    const Case cases[] = {
        {"damaged line before the last", firstLine + "{\"item\":{\"id\":\"x\"}}\n" + firstLine, false},
        {"line of another kind before the last", firstLine + "not json\n" + firstLine, false},
        {"sealed line in a plain folder", "AAAA\n" + good, false},
        {"torn last line", good + "{\"item\":{\"cha", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeJournalText(partial, c.text);
        EXPECT_EQ(collect().removedObjects, c.collects ? 1 : 0);
        EXPECT_EQ(store().hasObject(stray), !c.collects);
        EXPECT_TRUE(store().hasObject(nameOf(3)));
    }
    writeJournalText(partial, good);
    expectVerifies();
}

TEST_F(GarbageCollectionTest, IndexThatCannotBeReadStopsTheCollection) {
    const std::string id = writeBackup(0, {1});
    const std::string stray = put(6);
    for (const char* file : {"broken.json", "._scripts.json"}) {
        SCOPED_TRACE(file);
        const std::string path = "instance/backups/" + id + "/sections/" + file;
        m_dir.write(path, "{\"not\":\"an index\"}");
        EXPECT_EQ(collect(), Result());
        EXPECT_TRUE(store().hasObject(stray));
        fs::remove(m_dir / path);
    }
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
    const Case cases[] = {
        {"four of ten dead: stays", 6, false, false},
        {"exactly half dead: rewritten", 5, true, false},
        {"all dead: deleted", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instance());
        PackCache::shared().invalidate(store().packsDirectory());  // deleted behind its back
        const std::vector<std::string> names = packOfHundredByteObjects(10);
        const std::string original = packFiles().at(0);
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
            EXPECT_EQ(store().hasObject(names[static_cast<std::size_t>(i)]), i < c.live || (!c.rewritten && !c.deleted));
        }
        expectVerifies();
    }
}

TEST_F(GarbageCollectionTest, LiveEntryThatCannotBeCopiedKeepsTheOldPack) {
    const std::vector<std::string> names = packOfHundredByteObjects(10);
    backupNaming(std::vector<std::string>(names.begin(), names.begin() + 5));
    const PackStore::IndexFile original = PackStore::indexes(store().packsDirectory()).at(0);
    PackIndex broken = original.index;
    broken.objects[names[0]] = {990, 100};  // runs past the end of the pack
    m_dir.write(fs::relative(original.url, m_dir.path()).string(), broken.encode());
    PackCache::shared().invalidate(store().packsDirectory());

    EXPECT_EQ(collect(), Result());
    EXPECT_EQ(packFiles().size(), 2u) << "the old pack stays beside the new, smaller one";
    EXPECT_TRUE(fs::exists(store().packsDirectory() / original.index.pack));

    m_dir.write(fs::relative(original.url, m_dir.path()).string(), original.index.encode());
    PackCache::shared().invalidate(store().packsDirectory());
    EXPECT_EQ(collect().removedObjects, 5);
    expectVerifies();
}

TEST_F(GarbageCollectionTest, CollectingAndPackingRemoveEmptiedShardFolders) {
    writeBackup(0, {1});
    const std::string stray = put(2);
    const fs::path strayShard = store().objectURL(stray).parent_path();
    ASSERT_NE(strayShard, store().objectURL(nameOf(1)).parent_path());
    collect();
    EXPECT_FALSE(fs::exists(strayShard));

    EXPECT_EQ(repository().packLooseObjects(), (BackupRepository::PackResult{1, storedSize(nameOf(1))}));
    EXPECT_TRUE(listing(instance() / "store/objects").empty());
    EXPECT_EQ(repository().packLooseObjects(), BackupRepository::PackResult());
    expectVerifies();
}

}  // namespace
}  // namespace velto
