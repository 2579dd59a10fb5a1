// Whole backup runs against a server whose replies quote text that is not
// UTF-8, or whole pages: a bad reply costs its own section or item, every
// record the run writes stays valid UTF-8, and the next run completes too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <orlim/text.hpp>

#include "engine/backup_run_fixture.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class BackupOutsideTextTest : public testing::BackupRunFixture {
protected:
    BackupOutsideTextTest() { clock.set(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) + 9h); }

    BackupManifest backUp() {
        BackupEngine engine(job(), {&clock});
        return engine.run(false, events.sink());
    }

    static const SectionSummary& summary(const BackupManifest& manifest, const std::string& section) {
        for (const auto& s : manifest.sections) {
            if (s.id == section) return s;
        }
        throw std::out_of_range(section);
    }

    // Every object the backup's indexes name reads back intact; returns the
    // plain bytes of one section's objects.
    std::vector<std::string> verifiedObjects(const BackupManifest& manifest, const std::string& section) const {
        const ObjectStore store = repository().store();
        std::vector<std::string> wanted;
        for (const auto& s : manifest.sections) {
            if (!s.index) continue;
            auto index = repository().index(manifest.backupID, s.id);
            EXPECT_TRUE(index) << s.id;
            if (!index) continue;
            for (const auto& item : index->items) {
                for (const auto& [variant, name] : item.objects) {
                    EXPECT_TRUE(store.isIntact(name, store.storedObject(name))) << s.id << " " << item.id;
                    if (s.id == section) wanted.push_back(store.object(name));
                }
            }
        }
        return wanted;
    }

    orlim::ManualClock clock;
};

TEST_F(BackupOutsideTextTest, Latin1ListingsFailTheirSectionsAndLatin1ObjectsAreKeptAsSent) {
    data.setLatin1Names("policies", true, true);   // Classic API listing
    data.setLatin1Names("buildings", false, true);  // Classic API objects
    data.setLatin1Names("scripts", true, false);    // Jamf Pro API page
    data.setLatin1Names("blueprints", false, true);  // Jamf Pro API details

    const BackupManifest first = backUp();

    EXPECT_EQ(first.sections.size(), 78u);
    EXPECT_EQ(first.status, BackupManifest::Status::completeWithWarnings);
    for (const char* section : {"policies", "scripts"}) {
        SCOPED_TRACE(section);
        const SectionSummary& failed = summary(first, section);
        EXPECT_EQ(failed.status, SectionSummary::Status::failed);
        const std::string message = failed.message.value_or("");
        EXPECT_THAT(message, HasSubstr("malformed JSON"));
        EXPECT_THAT(message, HasSubstr("Caf\uFFFD"));
        // In our words, with the place, as every decoding error.
        EXPECT_THAT(message, HasSubstr("a string holds bytes that are not UTF-8 at line 1, column "));
        EXPECT_THAT(message, ::testing::Not(HasSubstr("json.exception")));
        EXPECT_TRUE(orlim::isValidUtf8(message));
    }
    for (const char* section : {"buildings", "blueprints"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(summary(first, section).status, SectionSummary::Status::complete);
        const auto objects = verifiedObjects(first, section);
        ASSERT_EQ(objects.size(), 3u);
        for (const auto& bytes : objects) EXPECT_THAT(bytes, HasSubstr("\"Caf\xE9 "));
    }
    for (const auto& entry : AuditLog::read(repository().backupDirectory(first.backupID))) {
        EXPECT_TRUE(orlim::isValidUtf8(entry.target)) << entry.target;
    }

    clock.advance(1h);
    const BackupManifest second = backUp();

    EXPECT_EQ(second.parentBackupID, first.backupID);
    EXPECT_EQ(second.status, BackupManifest::Status::completeWithWarnings);
    EXPECT_EQ(summary(second, "policies").status, SectionSummary::Status::failed);
    EXPECT_EQ(summary(second, "buildings").counts.unchanged, 3);
    EXPECT_EQ(summary(second, "blueprints").counts.unchanged, 3);
    EXPECT_EQ(repository().completeBackups().size(), 2u);
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    verifiedObjects(second, "buildings");
}

}  // namespace
}  // namespace velto
