/*
 * Tests BackupReader::describe on two hand-built backups. A changed row gets its field changes by
 * looking up the previous row in the parent backup's index. A removed row shows the object the
 * parent stored. Variants come in role order, a stopped token throws, and damage to the parent
 * index removes the changes. writeBackups has to run before second() opens the reader. row() finds
 * an entry by its section-qualified id and fails the test when the entry is absent.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>

#include <orlim/cancellation.hpp>

#include "reading/hand_built_backup.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {
namespace {

using testing::HandBuiltBackup;
using orlim::Json;
using Variant = ObjectDescriber::Variant;

class BackupReaderDescribeTest : public ::testing::Test {
protected:
    // The first backup holds scripts 1 and 2; the second, made against it,
    // has script 1 changed, 2 removed and 3 new with three variants.
    void writeBackups(bool withParent = true) {
        SectionIndex first;
        first.sectionID = "scripts";
        // In the first backup, script 1 has priority 1, and that value is compared with priority 2
        // later.
        first.items = {HandBuiltBackup::item("1", "Clean", {{"pro", put({{"name", "Clean"}, {"priority", 1}})}}),
                       HandBuiltBackup::item("2", "Gone", {{"pro", put({{"name", "Gone"}, {"priority", 5}})}})};
        backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary("scripts")}));
        backup.writeIndex(HandBuiltBackup::kFirstID, first);

        SectionIndex second;
        second.sectionID = "scripts";
        // "zmissing" points at a 64-character key that was never stored, so its variant cannot be
        // read. The other three variants are listed in list, classic, pro order.
        second.items = {
            HandBuiltBackup::item("1", "Clean", {{"pro", put({{"name", "Clean"}, {"priority", 2}})}},
                                  IndexItem::Change::changed),
            HandBuiltBackup::item("3", "New",
                                  {{"list", put({{"name", "New"}, {"l", 1}})},
                                   {"classic", put({{"script", Json{{"name", "New"}, {"c", 1}}}})},
                                   {"pro", put({{"name", "New"}, {"p", 1}})},
                                   {"zmissing", std::string(64, 'e')}})};
        // Removed row "9" has no title and no object in the first backup, so there is no last
        // version to show.
        second.removed = {RemovedItem{"2", std::string("Gone")}, RemovedItem{"9", std::nullopt}};
        // With withParent false, the second manifest names no earlier backup, so there is nothing
        // to compare against.
        const std::optional<std::string> parent =
            withParent ? std::optional<std::string>(HandBuiltBackup::kFirstID) : std::nullopt;
        backup.writeManifest(
            backup.manifest(HandBuiltBackup::kSecondID, {HandBuiltBackup::summary("scripts", {}, true)}, parent));
        backup.writeIndex(HandBuiltBackup::kSecondID, second);
    }

    std::string put(Json value) { return backup.putObject(value); }

    // Returns a default Entry after recording the failure, so the test goes on rather than
    // stopping here.
    BackupReader::Entry row(const BackupReader& reader, const std::string& id) {
        for (const auto& entry : reader.entries("scripts")) {
            if (entry.id() == id) return entry;
        }
        ADD_FAILURE() << "no row " << id;
        return {};
    }

    static std::vector<std::string> outlineIDs(const ObjectDescription& description) {
        std::vector<std::string> ids;
        for (const auto& node : description.outline) ids.push_back(node.id);
        return ids;
    }

    // Opens the second backup with locale en_US and dereferences the result unchecked.
    BackupReader second() { return *BackupReader::open(backup.repository(), HandBuiltBackup::kSecondID, "en_US"); }

    HandBuiltBackup backup;
};

TEST_F(BackupReaderDescribeTest, AChangedRowCarriesItsFieldChanges) {
    writeBackups();
    const BackupReader reader = second();
    const ObjectDescription description = reader.describe(row(reader, "scripts/1"));
    EXPECT_EQ(description.title, "Clean");
    // Priority going from 1 to 2 is the only difference between the two stored objects, so it is
    // the single change. The title comes from the index item.
    EXPECT_EQ(description.changes.changes, std::vector<FieldChange>{FieldChange("Priority", "1", "2")});
}

TEST_F(BackupReaderDescribeTest, WithoutAParentAChangedRowHasNoChanges) {
    writeBackups(false);
    const BackupReader reader = second();
    // The row is still marked changed, but without a parent there is no previous row to compare it
    // with.
    EXPECT_TRUE(reader.describe(row(reader, "scripts/1")).changes.empty());
}

TEST_F(BackupReaderDescribeTest, ARemovedRowShowsItsLastStoredVersion) {
    writeBackups();
    const BackupReader reader = second();
    const ObjectDescription gone = reader.describe(row(reader, "scripts/removed:2"));
    ASSERT_FALSE(gone.outline.empty());
    // The outline ids carry the variant name as a prefix, so the first field of the stored pro
    // object is "pro.name".
    EXPECT_EQ(gone.outline[0].id, "pro.name");
    EXPECT_TRUE(gone.changes.empty());
    // Row 9 has no stored object, so its description has an empty outline.
    const ObjectDescription unknown = reader.describe(row(reader, "scripts/removed:9"));
    EXPECT_TRUE(unknown.outline.empty());
}

TEST_F(BackupReaderDescribeTest, VariantsComeInRoleOrderAndUnreadableOnesAreLeftOut) {
    writeBackups();
    const BackupReader reader = second();
    const ObjectDescription description = reader.describe(row(reader, "scripts/3"));
    // The item lists list, classic, pro, but the outline orders them pro, classic, list. The
    // unreadable zmissing variant is left out.
    EXPECT_EQ(outlineIDs(description), (std::vector<std::string>{"pro", "classic", "list"}));
}

TEST_F(BackupReaderDescribeTest, AStoppedDescriptionEndsWithCancelled) {
    // A closed window's description stops, so the app's quit never waits
    // long for it.
    writeBackups();
    const BackupReader reader = second();
    std::stop_source stop;
    stop.request_stop();
    // The token is stopped before the first call, so every row kind tested here (changed, new and
    // removed) throws orlim::Cancelled.
    for (const std::string id : {"scripts/1", "scripts/3", "scripts/removed:2"}) {
        EXPECT_THROW(reader.describe(row(reader, id), {}, stop.get_token()), orlim::Cancelled) << id;
    }
    const std::vector<Variant> variants{{"pro", Json{{"name", "Clean"}}}};
    // Calling ObjectDescriber::describe directly throws as well, even without a previous version.
    EXPECT_THROW(ObjectDescriber::describe("scripts", "Clean", variants, std::nullopt, stop.get_token()),
                 orlim::Cancelled);
}

TEST_F(BackupReaderDescribeTest, ThePreviousRowIsLookedUpInTheParentIndexAsItIsNow) {
    writeBackups();
    const BackupReader reader = second();
    const BackupReader::Entry changed = row(reader, "scripts/1");
    ASSERT_FALSE(reader.describe(changed).changes.empty());

    // Only the row is built, but the whole index is checked: damage far
    // from the row leaves no previous row.
    const auto parentIndex = backup.indexFile(HandBuiltBackup::kFirstID, "scripts");
    std::string bytes;
    {
        std::ifstream stream(parentIndex, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    // The parent index file is expected to end in '}', so swapping that last byte for ']' makes it
    // invalid JSON.
    ASSERT_EQ(bytes.back(), '}');
    atomicWrite(bytes.substr(0, bytes.size() - 1) + "]", parentIndex);
    // describe reads the parent index again on each call, so the damaged file drops the changes on
    // the same reader without reopening it.
    EXPECT_TRUE(reader.describe(changed).changes.empty());

    atomicWrite(bytes, parentIndex);
    // Putting the original bytes back brings the changes back.
    EXPECT_FALSE(reader.describe(changed).changes.empty());

    // "{}" parses, but it holds no row to compare against, so the changes are empty again.
    atomicWrite(std::string("{}"), parentIndex);
    EXPECT_TRUE(reader.describe(changed).changes.empty());
}

}  // namespace
}  // namespace velto
