// Server bodies nested far past the JSON depth limit, read by real sections
// against the fake Jamf Pro server: objects are stored as their bytes, a
// listing that deep is a broken listing, and nothing recurses on them.
#include <gtest/gtest.h>

#include <orlim/json.hpp>

#include "engine/backup_run_fixture.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "engine/section_runner.hpp"

namespace velto {
namespace {

using testing::FakeResponse;

// 200 KB: deep enough to overflow any recursion over it.
const std::string kDeepBody = std::string(100000, '[') + std::string(100000, ']');

class DeepJsonSectionTest : public testing::BackupRunFixture {
protected:
    SectionSummary run(const std::string& section) {
        SectionRunner runner(*SectionCatalog::definition(section), ctx);
        return runner.run({});
    }

    std::optional<SectionIndex> index(const std::string& section) const {
        return BackupRepository::loadIndex(work, section, [] { return std::nullopt; });
    }

    std::filesystem::path work = instanceFolder() / "backups" / "2025-01-01T000000Z.partial";
    BackupJob backupJob = job();
    RunContext ctx = context(backupJob, work);
};

TEST_F(DeepJsonSectionTest, ObjectsAreStoredAsTheirBytes) {
    server.route("GET", "/JSSResource/smtpserver", FakeResponse::json(kDeepBody));
    server.route("GET", "/JSSResource/policies/id/2", FakeResponse::json(kDeepBody));

    EXPECT_EQ(run("smtpServer").status, SectionSummary::Status::complete);
    const auto settings = index("smtpServer");
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->items.size(), 1u);
    EXPECT_EQ(ctx.store.object(settings->items[0].objects.at("classic")), kDeepBody);

    EXPECT_EQ(run("policies").status, SectionSummary::Status::complete);
    const auto policies = index("policies");
    ASSERT_TRUE(policies);
    ASSERT_EQ(policies->items.size(), 3u);
    for (const auto& item : policies->items) {
        const std::string stored = ctx.store.object(item.objects.at("classic"));
        EXPECT_EQ(stored == kDeepBody, item.id == "2") << item.id;
    }
}

TEST_F(DeepJsonSectionTest, AListingThatDeepIsABrokenListing) {
    server.route("GET", "/api/v3/sso", FakeResponse::json(kDeepBody));
    const SectionSummary summary = run("ssoSettings");
    EXPECT_EQ(summary.status, SectionSummary::Status::failed);
    EXPECT_FALSE(summary.index);
}

}  // namespace
}  // namespace velto
