/*
 * Tests BackupReader against instance folders that HandBuiltBackup writes record by record. Most
 * tests write a manifest, usually with one section index, then open a reader on the first backup
 * ID and check its sections, rows, stored objects and failures. Open reads the manifest, so it
 * must be written before open is called. Some tests rewrite an index or lock the folder after
 * opening, and the same reader sees the change on its next call. Locking is process-wide, so a
 * test that locks unlocks again before it ends.
 */
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/reading/backup_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "reading/hand_built_backup.hpp"
#include "veltocore/reading/backup_reader_error.hpp"

namespace velto {
namespace {

using testing::HandBuiltBackup;
using Group = SectionDefinition::Group;
using ChangeKind = BackupReader::ChangeKind;

// Locale handed to each open call that takes one.
constexpr const char* kLocale = "en_US";

class BackupReaderTest : public ::testing::Test {
protected:
    // Records a failure when no reader comes back, so the caller must already have written a
    // manifest for `id`.
    BackupReader open(const std::string& id = HandBuiltBackup::kFirstID) {
        std::optional<BackupReader> reader = BackupReader::open(backup.repository(), id, kLocale);
        EXPECT_TRUE(reader.has_value());
        return *reader;
    }

    // One backup with one section holding `index`.
    BackupReader withIndex(const SectionIndex& index) {
        // The manifest lists only the index's own section, with default counts and an index path,
        // so the reader looks for exactly the file written next.
        backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary(index.sectionID)}));
        backup.writeIndex(HandBuiltBackup::kFirstID, index);
        return open();
    }

    // Collects display names in row order, so a sort order can be compared as one vector.
    static std::vector<std::string> names(const std::vector<BackupReader::Entry>& rows) {
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(row.displayName());
        return names;
    }

    // gtest builds a new fixture for each test, so each test gets its own temporary instance
    // folder.
    HandBuiltBackup backup;
};

// Marks every item as new by setting total and new_ to the same value; for example, counts(0, 2)
// means no items and two removed.
ChangeCounts counts(std::int64_t total, std::int64_t removed = 0, std::int64_t failed = 0) {
    ChangeCounts counts;
    counts.total = total;
    counts.new_ = total;
    counts.removed = removed;
    counts.failed = failed;
    return counts;
}

TEST_F(BackupReaderTest, SectionsFollowTheCatalogueUnknownLastDisabledLeftOut) {
    using S = SectionSummary::Status;
    // "computers" appears twice, once disabled. The disabled copy is dropped and the complete one
    // is kept. The two unknown IDs follow the known ones in manifest order, B before A.
    backup.writeManifest(backup.manifest(
        HandBuiltBackup::kFirstID,
        {HandBuiltBackup::summary("zzUnknownB", counts(1)), HandBuiltBackup::summary("scripts", counts(1)),
         HandBuiltBackup::summary("computers", counts(1), true, S::disabled),
         HandBuiltBackup::summary("zzUnknownA", counts(1)), HandBuiltBackup::summary("computers", counts(1))}));
    const std::vector<BackupReader::Section> sections = open().sections();
    std::vector<std::string> ids;
    for (const auto& section : sections) ids.push_back(section.id());
    // Known IDs follow the catalogue, so "computers" comes before "scripts" even though the
    // manifest lists "scripts" first.
    EXPECT_EQ(ids, (std::vector<std::string>{"computers", "scripts", "zzUnknownB", "zzUnknownA"}));
    EXPECT_EQ(sections[0].group, Group::devices);
    EXPECT_EQ(sections[1].group, Group::configuration);
    // IDs the catalogue does not know fall into the secondary group.
    EXPECT_EQ(sections[2].group, Group::secondary);
    EXPECT_EQ(sections[3].group, Group::secondary);
}

TEST_F(BackupReaderTest, HasContentCountsItemsRemovedAndFailedRowsOfAnIndexedSection) {
    struct Case {
        const char* what;
        ChangeCounts counts;
        bool withIndex;
        bool expected;
    };
    // Content needs an index path and a non-zero total, removed or failed count. Three items
    // without an index count as empty, and all zeros with an index count as empty too.
    const Case cases[] = {
        {"items", counts(3), true, true},
        {"no index file", counts(3), false, false},
        {"only removed", counts(0, 2), true, true},
        {"every object failed", counts(0, 0, 4), true, true},
        {"nothing at all", counts(0), true, false},
    };
    for (const Case& c : cases) {
        // Built straight from a summary and group, with no reader or files involved.
        BackupReader::Section section{HandBuiltBackup::summary("scripts", c.counts, c.withIndex), Group::configuration};
        EXPECT_EQ(section.hasContent(), c.expected) << c.what;
    }
}

TEST_F(BackupReaderTest, SectionsAreEqualByID) {
    BackupReader::Section a{HandBuiltBackup::summary("scripts", counts(1)), Group::configuration};
    BackupReader::Section b{HandBuiltBackup::summary("scripts", counts(5), false), Group::secondary};
    // Counts, index presence and group all differ, yet the sections compare equal.
    EXPECT_EQ(a, b);
}

TEST_F(BackupReaderTest, RowNamesIDsAndKinds) {
    SectionIndex index;
    index.sectionID = "scripts";
    index.title = "Scripts";
    // Per the expected table, a nameless non-numeric ID reads as the ID capitalised ("Settings").
    // An empty name counts as no name, so a numeric ID reads as "#7".
    index.items = {HandBuiltBackup::item("settings", std::nullopt),
                   HandBuiltBackup::item("7", std::string()),
                   HandBuiltBackup::item("42", std::string("Clean up"), {}, IndexItem::Change::changed)};
    // Removed item 42 shares its ID with a present item. The "removed:" prefix in its row ID lets
    // both rows exist side by side.
    index.removed = {RemovedItem{"42", std::nullopt}, RemovedItem{"9", std::string("Old")}};
    // The error row's ID gets an "error:" prefix, and its message is kept in Entry::error rather
    // than in the name.
    index.errors = {ItemError{"11", std::string("Locked"), "Not permitted (HTTP 403)"}};
    const std::vector<BackupReader::Entry> rows = withIndex(index).entries("scripts");

    struct Expected {
        const char* name;
        const char* id;
        ChangeKind kind;
    };
    // Rows are ordered by display name: "#7" comes before "#42" because numbers compare by value,
    // then "Clean up", "Locked", "Old" and "Settings".
    const Expected expected[] = {
        {"#7", "scripts/7", ChangeKind::new_},                {"#42", "scripts/removed:42", ChangeKind::removed},
        {"Clean up", "scripts/42", ChangeKind::changed},      {"Locked", "scripts/error:11", ChangeKind::failed},
        {"Old", "scripts/removed:9", ChangeKind::removed},    {"Settings", "scripts/settings", ChangeKind::new_},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].displayName(), expected[i].name) << i;
        EXPECT_EQ(rows[i].id(), expected[i].id) << i;
        EXPECT_EQ(rows[i].change(), expected[i].kind) << i;
    }
    // Row 3 is the "Locked" error row.
    EXPECT_EQ(rows[3].error, "Not permitted (HTTP 403)");
    // A removed row carries no stored objects.
    EXPECT_TRUE(rows[1].item.objects.empty());
    // Rows compare by row ID, so "scripts/removed:42" differs from "scripts/42".
    EXPECT_FALSE(rows[1] == rows[2]);  // removed and present row of item 42
}

TEST_F(BackupReaderTest, RowsSortByNumberAwareCaseInsensitiveNames) {
    SectionIndex index;
    index.sectionID = "scripts";
    index.items = {HandBuiltBackup::item("1", "Item 10"), HandBuiltBackup::item("2", "Banana"),
                   HandBuiltBackup::item("3", "Item 2"), HandBuiltBackup::item("4", "apple"),
                   HandBuiltBackup::item("5", "Same"), HandBuiltBackup::item("6", "Same")};
    const std::vector<BackupReader::Entry> rows = withIndex(index).entries("scripts");
    // "apple" comes before "Banana" because case is ignored, and "Item 2" before "Item 10" because
    // digit runs compare as numbers.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"apple", "Banana", "Item 2", "Item 10", "Same", "Same"}));
    EXPECT_EQ(rows[4].item.id, "5");  // equal names keep index order
}

// The reader is created before the index is rewritten, so this checks that entries() does not keep
// serving rows from the first read.
TEST_F(BackupReaderTest, AReplacedIndexIsReadAgain) {
    SectionIndex index;
    index.sectionID = "scripts";
    index.items = {HandBuiltBackup::item("1", "First")};
    const BackupReader reader = withIndex(index);
    ASSERT_EQ(names(reader.entries("scripts")), std::vector<std::string>{"First"});
    // The longer name also makes the rewritten file a different length.
    index.items.push_back(HandBuiltBackup::item("2", "Second, a longer name"));
    backup.writeIndex(HandBuiltBackup::kFirstID, index);
    EXPECT_EQ(names(reader.entries("scripts")), (std::vector<std::string>{"First", "Second, a longer name"}));
    // index() returns the replaced file's contents as well.
    EXPECT_EQ(reader.index("scripts")->items.size(), 2u);
}

TEST_F(BackupReaderTest, RowsAreSharedUntilTheIndexIsReplaced) {
    SectionIndex index;
    index.sectionID = "scripts";
    index.items = {HandBuiltBackup::item("1", "First"), HandBuiltBackup::item("2", "Second")};
    const BackupReader reader = withIndex(index);
    const BackupReader::Entries first = reader.entries("scripts");
    ASSERT_EQ(first.size(), 2u);
    // Equal addresses show that a second call hands back the same stored rows rather than building
    // new ones.
    EXPECT_EQ(&reader.entries("scripts")[0], &first[0]);
    const BackupReader copy = reader;  // copies share the rows too
    EXPECT_EQ(&copy.entries("scripts").front(), &first.front());

    // Replacing the index gives new storage. `first` still holds the old rows, so Entries must
    // keep its rows alive on its own rather than borrowing them from the reader.
    index.items = {HandBuiltBackup::item("3", "Third")};
    backup.writeIndex(HandBuiltBackup::kFirstID, index);
    const BackupReader::Entries replaced = reader.entries("scripts");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(&replaced.front(), &first.front());
    EXPECT_EQ(replaced.front().displayName(), "Third");
    // Rows handed out before stay as they were.
    EXPECT_EQ(names(first), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(first[1].item.id, "2");
}

// Each case builds a fresh encrypted backup, confirms it reads, damages it one way, and then
// expects no index and no rows instead of an exception.
TEST_F(BackupReaderTest, UnreadableIndexesGiveNoRows) {
    struct Case {
        const char* what;
        void (*damage)(HandBuiltBackup&, const std::filesystem::path&);
    };
    const Case cases[] = {
        {"sealed, no key", [](HandBuiltBackup& b, const std::filesystem::path&) { b.lock(); }},
        {"damaged seal",
         [](HandBuiltBackup&, const std::filesystem::path& file) {
             // Overwrites two bytes partway into the sealed file without changing its length.
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(40);
             stream.put('\x55');
             stream.put('\xAA');
         }},
        {"not an index",
         [](HandBuiltBackup& b, const std::filesystem::path& file) {
             // A correctly sealed JSON object whose "items" is a number, so it decrypts but does
             // not read as an index.
             atomicWrite(b.cipher()->seal(std::string(R"({"items": 3})")), file);
         }},
        {"missing", [](HandBuiltBackup&, const std::filesystem::path& file) { std::filesystem::remove(file); }},
    };
    for (const Case& c : cases) {
        HandBuiltBackup sealed;
        // Encrypting before anything is written means the manifest and index below are both
        // sealed.
        sealed.encrypt();
        SectionIndex index;
        index.sectionID = "scripts";
        index.items = {HandBuiltBackup::item("1", "One")};
        sealed.writeManifest(sealed.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary("scripts")}));
        sealed.writeIndex(HandBuiltBackup::kFirstID, index);
        const BackupReader reader = *BackupReader::open(sealed.repository(), HandBuiltBackup::kFirstID, kLocale);
        ASSERT_EQ(reader.entries("scripts").size(), 1u) << c.what;
        // Keys are present at this point, so the reader is not locked.
        EXPECT_FALSE(reader.isLocked());

        c.damage(sealed, sealed.indexFile(HandBuiltBackup::kFirstID, "scripts"));
        // The reader still reports encryption after damage; only the index read fails.
        EXPECT_TRUE(reader.isEncrypted());
        EXPECT_FALSE(reader.index("scripts").has_value()) << c.what;
        EXPECT_TRUE(reader.entries("scripts").empty()) << c.what;
        // lock() forgets keys for the whole process, so unlocking restores them for the next case
        // and the later tests.
        sealed.unlock();
    }
}

// isLocked reflects the key state at each call, not the state at open.
TEST_F(BackupReaderTest, ALockedFolderSaysSo) {
    backup.encrypt();
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
    const BackupReader reader = open();
    backup.lock();
    EXPECT_TRUE(reader.isLocked());
    backup.unlock();
    EXPECT_FALSE(reader.isLocked());
}

TEST_F(BackupReaderTest, AManifestOfAnotherBackupDoesNotOpen) {
    // The first backup's manifest is written into the second backup's folder.
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}), HandBuiltBackup::kSecondID);
    try {
        BackupReader::open(backup.repository(), HandBuiltBackup::kSecondID, kLocale);
        FAIL() << "opened";
    } catch (const BackupReaderError& error) {
        EXPECT_EQ(error.kind(), BackupReaderError::Kind::manifestMismatch);
        EXPECT_NE(std::string(error.what()).find(HandBuiltBackup::kSecondID), std::string::npos);
    }
}

// A missing backup folder, an ID that climbs out of the backups folder, an empty ID and an
// unparseable manifest all give an empty optional without throwing.
TEST_F(BackupReaderTest, MissingOrBrokenManifestsAndBadIDsGiveNothing) {
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
    const auto repo = backup.repository();
    EXPECT_FALSE(BackupReader::open(repo, HandBuiltBackup::kSecondID).has_value());
    EXPECT_FALSE(BackupReader::open(repo, "../jamf.test").has_value());
    EXPECT_FALSE(BackupReader::open(repo, "").has_value());
    // A lone "{" replaces the manifest, so it no longer parses as JSON.
    atomicWrite(std::string("{"), backup.instance() / "backups" / HandBuiltBackup::kFirstID / "manifest.json");
    EXPECT_FALSE(BackupReader::open(repo, HandBuiltBackup::kFirstID).has_value());
}

// Section IDs containing a separator or ".." read nothing, so they cannot reach files outside the
// sections folder.
TEST_F(BackupReaderTest, SectionIDsThatAreNotOneComponentReadNothing) {
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
    const BackupReader reader = open();
    EXPECT_TRUE(reader.entries("../../manifest").empty());
    EXPECT_FALSE(reader.index("a/b").has_value());
}

TEST_F(BackupReaderTest, ObjectsParsedAndAsText) {
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
    const BackupReader reader = open();
    // putBytes returns the name the object store assigned; reads go through that name.
    const std::string number = backup.putBytes("42");
    EXPECT_EQ(reader.json(number), orlim::Json(42));
    EXPECT_EQ(reader.rawJSON(number), "42");

    const std::string notJSON = backup.putBytes("ab\xff" "cd");
    EXPECT_FALSE(reader.json(notJSON).has_value());
    // rawJSON replaces the invalid byte with U+FFFD instead of refusing the text.
    EXPECT_EQ(reader.rawJSON(notJSON), "ab\xEF\xBF\xBD" "cd");

    // One bracket pair more than kMaxJsonDepth, so parsing refuses it while the raw text stays
    // readable.
    const std::string deep = std::string(orlim::kMaxJsonDepth + 1, '[') + std::string(orlim::kMaxJsonDepth + 1, ']');
    const std::string deepName = backup.putBytes(deep);
    EXPECT_FALSE(reader.json(deepName).has_value());
    ASSERT_TRUE(reader.rawJSON(deepName).has_value());  // still shown as text
    EXPECT_EQ(reader.rawJSON(deepName)->front(), '[');

    // A well-formed name that was never stored gives nothing.
    EXPECT_FALSE(reader.json(std::string(64, 'a')).has_value());
    // A name shaped like a path is refused before any file is read.
    EXPECT_FALSE(reader.rawJSON("../../manifest").has_value());
}

// With the key present the sealed object parses; once the keys are forgotten, neither the parsed
// nor the raw form is returned.
TEST_F(BackupReaderTest, SealedObjectsReadWithTheKeyOnly) {
    backup.encrypt();
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
    const BackupReader reader = open();
    const std::string name = backup.putObject(orlim::Json{{"name", "Secret"}});
    EXPECT_EQ((*reader.json(name))["name"], "Secret");
    backup.lock();
    EXPECT_FALSE(reader.json(name).has_value());
    EXPECT_FALSE(reader.rawJSON(name).has_value());
    backup.unlock();
}

TEST(BackupReaderChangeKind, RawValuesInCaseOrder) {
    std::vector<std::string> texts;
    // allChangeKinds() yields the kinds in declaration order; rawValue gives the text shown for
    // each.
    for (ChangeKind kind : BackupReader::allChangeKinds()) texts.emplace_back(BackupReader::rawValue(kind));
    EXPECT_EQ(texts, (std::vector<std::string>{"New", "Changed", "Unchanged", "Removed", "Not readable"}));
    EXPECT_EQ(BackupReader::parseChangeKind("Not readable"), ChangeKind::failed);
    // Parsing matches the shown text exactly, so a lower-case "new" and the enumerator-like
    // "Failed" both give nothing.
    EXPECT_EQ(BackupReader::parseChangeKind("new"), std::nullopt);
    EXPECT_EQ(BackupReader::parseChangeKind("Failed"), std::nullopt);
}

TEST(BackupReaderChangeKind, RowsHashByID) {
    // The two rows differ only in name, but equality and the hash both depend on section and item
    // ID alone.
    BackupReader::Entry a{"scripts", HandBuiltBackup::item("1", "A"), false, std::nullopt};
    BackupReader::Entry b{"scripts", HandBuiltBackup::item("1", "B"), false, std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BackupReader::Entry>{}(a), std::hash<BackupReader::Entry>{}(b));
}

TEST(BackupReaderChangeKind, DirectoryIsTheGivenFolderForAPartialBackup) {
    HandBuiltBackup backup;
    const auto manifest = backup.manifest(HandBuiltBackup::kFirstID, {});
    // The constructor takes a manifest and a directory directly, and directory() returns that
    // directory unchanged.
    const BackupReader reader(backup.repository(), manifest, backup.instance() / "elsewhere");
    EXPECT_EQ(reader.directory(), backup.instance() / "elsewhere");
    // No manifest was ever written to disk, so opening by ID finds nothing.
    EXPECT_EQ(BackupReader::open(backup.repository(), HandBuiltBackup::kFirstID), std::nullopt);
}

}  // namespace
}  // namespace velto
