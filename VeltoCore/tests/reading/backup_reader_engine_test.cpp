// The reader over backups the real engine wrote, plain and encrypted.
#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/reading/backup_reader.hpp"

namespace velto {
namespace {

using testing::EngineWrittenInstance;
using ChangeKind = BackupReader::ChangeKind;

// Written once per kind for the whole program: the engine's runs are the
// slow part, and the reader changes nothing. Any test of the program may have
// forgotten the process's keys since, so the sealed one is unlocked again.
EngineWrittenInstance& shared(bool encrypted) {
    // One temporary directory holds both instances. Like them it is a function-level static, built
    // on first use and kept for the whole program.
    static testing::TempDir dir;
    if (encrypted) {
        static EngineWrittenInstance sealed(dir / "sealed", {true});
        sealed.unlock();
        return sealed;
    }
    static EngineWrittenInstance plain(dir / "plain", {false});
    return plain;
}

// The parameter selects the encrypted instance when true and the plain one when false.
class BackupReaderEngineTest : public ::testing::TestWithParam<bool> {
protected:
    BackupReader second() const {
        return *BackupReader::open(instance.repository(), instance.second().backupID, "en_US");
    }

    // Throws rather than returning, so a missing section fails the test instead of handing back a
    // reference to nothing.
    const BackupReader::Section& section(const std::vector<BackupReader::Section>& sections, const std::string& id) {
        for (const auto& s : sections) {
            if (s.id() == id) return s;
        }
        throw std::out_of_range(id);
    }

    // Pairs each entry's id with its change kind, so the order and the kinds of a section's rows
    // can be checked in one comparison.
    static std::vector<std::pair<std::string, ChangeKind>> rows(const BackupReader& reader, const std::string& section) {
        std::vector<std::pair<std::string, ChangeKind>> rows;
        for (const auto& entry : reader.entries(section)) rows.emplace_back(entry.id(), entry.change());
        return rows;
    }

    // Set for each test from its parameter. Both kinds share their instance with every other test
    // in the program.
    EngineWrittenInstance& instance = shared(GetParam());
};

TEST_P(BackupReaderEngineTest, RowsOfEveryKind) {
    const BackupReader reader = second();
    EXPECT_EQ(reader.isEncrypted(), GetParam());
    // In the expected list, the removed and error rows sit among the current rows at the position
    // of their ids.
    EXPECT_EQ(rows(reader, "policies"), (std::vector<std::pair<std::string, ChangeKind>>{
                                            {"policies/removed:1", ChangeKind::removed},
                                            {"policies/error:1", ChangeKind::failed},
                                            {"policies/2", ChangeKind::changed},
                                            {"policies/removed:3", ChangeKind::removed},
                                            {"policies/4", ChangeKind::new_},
                                        }));
    const auto sections = reader.sections();
    EXPECT_FALSE(section(sections, "printers").hasContent());
    // The printers section was not permitted, so it has a summary but no content.
    EXPECT_EQ(section(sections, "printers").summary.status, SectionSummary::Status::notPermitted);
    EXPECT_TRUE(section(sections, "policies").hasContent());
    // The section list is expected to begin with computers.
    EXPECT_EQ(sections.front().id(), "computers");
}

TEST_P(BackupReaderEngineTest, ChangedRowsAreDescribedWithTheirChangesFromPackedObjects) {
    const BackupReader reader = second();
    for (const std::string section : {"policies", "computers"}) {
        // Policy 2 and computer 4 are each expected to exist and to be described with a non-empty
        // outline and non-empty changes.
        const std::string id = section + (section == "policies" ? "/2" : "/4");
        bool found = false;
        for (const auto& entry : reader.entries(section)) {
            if (entry.id() != id) continue;
            found = true;
            const ObjectDescription description = reader.describe(entry);
            EXPECT_FALSE(description.outline.empty()) << id;
            EXPECT_FALSE(description.changes.empty()) << id;
        }
        EXPECT_TRUE(found) << id;
    }
    // A removed policy is shown as the first backup stored it, from its pack.
    const auto policies = reader.entries("policies");
    // Index 3 is the removed policy 3, by the row order checked in RowsOfEveryKind.
    ASSERT_GT(policies.size(), 3u);
    const auto& removed = policies[3];
    ASSERT_EQ(removed.id(), "policies/removed:3");
    EXPECT_FALSE(reader.describe(removed).outline.empty());
}

// Not parameterized: this test always uses the encrypted instance and changes the process's keys.
TEST(BackupReaderEngine, WithoutTheKeyAnEncryptedBackupShowsNoRows) {
    EngineWrittenInstance& instance = shared(true);
    const BackupReader reader = *BackupReader::open(instance.repository(), instance.second().backupID, "en_US");
    ASSERT_FALSE(reader.entries("scripts").empty());
    // Once the keys are forgotten, the reader that was already open reports itself locked, shows
    // no rows and returns no index.
    BackupEncryption::forgetKeys();
    EXPECT_TRUE(reader.isLocked());
    EXPECT_TRUE(reader.entries("scripts").empty());
    EXPECT_FALSE(reader.index("scripts").has_value());
    // Unlocking brings the rows back on that same reader without reopening it, and the three
    // scripts are listed again.
    instance.unlock();
    EXPECT_EQ(reader.entries("scripts").size(), 3u);
}

// Names the two instantiations "encrypted" and "plain" instead of by the bool parameter.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, BackupReaderEngineTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "encrypted" : "plain"; });

}  // namespace
}  // namespace velto
