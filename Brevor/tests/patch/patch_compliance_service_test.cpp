/*
 * Tests the patch compliance service against fake patch routes on the client fixture's server. The
 * service tries the v3 path first and retries on v2 only when v3 answers 404; any other error, or
 * a second 404, ends the call. The helpers read back the request log: paths() lists the API
 * request paths, and reportQueries() lists the query items of each patch-report request. Each test
 * configures the fake routes to add configurations, disable API versions, overstate counts or
 * repeat pages.
 */
#include "brevor/patch/patch_compliance_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/fake_patch_routes.hpp"
#include "transport/client_fixture.hpp"

namespace brevor {
namespace {

using velto::testing::Fault;
using velto::testing::FakePatchRoutes;
using Items = std::vector<std::pair<std::string, std::string>>;

const std::string kV3(FakePatchRoutes::kV3Path);
const std::string kV2(FakePatchRoutes::kV2Path);

class PatchComplianceServiceTest : public testing::ClientTest {
protected:
    FakePatchRoutes patch{server};
    // The aliasing shared_ptr points at the fixture's client but has an empty owner, so the
    // service does not keep the client alive and the fixture must outlive it.
    PatchComplianceService service{std::shared_ptr<const APIClient>(std::shared_ptr<void>(), &client)};

    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& request : server.apiRequests()) out.push_back(request.path());
        return out;
    }
    std::vector<Items> reportQueries() {
        std::vector<Items> out;
        for (const auto& request : server.requests()) {
            if (request.path().ends_with("/patch-report")) out.push_back(request.queryItems());
        }
        return out;
    }
};

TEST_F(PatchComplianceServiceTest, ListTriesV3AndFallsBackToV2OnlyOn404) {
    patch.addConfiguration("1", "Firefox");
    patch.addConfiguration("2", "Chrome");
    auto titles = service.list();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1].displayName, "Chrome");
    ASSERT_TRUE(titles[0].packages);
    EXPECT_EQ(titles[0].siteId, std::nullopt);
    // When v3 answers, only v3 is asked.
    EXPECT_EQ(paths(), std::vector<std::string>{kV3});

    server.clearRequests();
    patch.setVersionEnabled(3, false);
    // With v3 disabled, the same titles come from v2 after a single v3 request.
    EXPECT_EQ(service.list(), titles);
    EXPECT_EQ(paths(), (std::vector<std::string>{kV3, kV2}));
    const auto request = server.requests("GET", kV2);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].header("Content-Type"), "application/json");
}

TEST_F(PatchComplianceServiceTest, OtherFailuresAndASecond404AreFinal) {
    patch.addConfiguration("1", "Firefox");
    // A 500 from v3 is no reason to fall back, so exactly one request is made.
    server.addFault("GET", kV3, Fault::withStatus(500, 1, "boom"));
    auto error = errorOf([&] { service.list(); });
    EXPECT_EQ(error.errorCase(), APIError::Case::requestFailed);
    EXPECT_EQ(error.statusCode(), 500);
    EXPECT_EQ(paths(), std::vector<std::string>{kV3});

    server.clearRequests();
    patch.setVersionEnabled(3, false);
    patch.setVersionEnabled(2, false);
    // With both versions disabled, summary asks v3, then v2, and reports the second 404.
    error = errorOf([&] { service.summary("1"); });
    EXPECT_EQ(error.statusCode(), 404);
    EXPECT_EQ(paths(), (std::vector<std::string>{kV3 + "/1/patch-summary", kV2 + "/1/patch-summary"}));

    patch.setVersionEnabled(3, true);
    patch.setListJson(R"({"results":[]})");
    // A list body without the expected shape fails as decodingFailed instead of triggering a
    // fallback.
    EXPECT_EQ(errorOf([&] { service.list(); }).errorCase(), APIError::Case::decodingFailed);
}

TEST_F(PatchComplianceServiceTest, GetAndSummaryReadFractionalDatesAndIdsStayOneSegment) {
    // An id containing a slash must be sent percent-encoded, as a%2Fb, so it stays a single path
    // segment.
    patch.addConfiguration("a/b", "Slashed");
    EXPECT_EQ(service.get("a/b").id, "a/b");
    const auto summary = service.summary("a/b");
    EXPECT_EQ(summary.title, "Slashed");
    EXPECT_EQ(summary.releaseDate,
              std::chrono::sys_days(std::chrono::year(2024) / 2 / 1) + std::chrono::hours(8) + std::chrono::minutes(30));
    EXPECT_EQ(paths(), (std::vector<std::string>{kV3 + "/a%2Fb", kV3 + "/a%2Fb/patch-summary"}));

    server.clearRequests();
    // Each of these ids would change the meaning of the path, so both calls throw before sending
    // anything, which the empty path list confirms.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_THROW(service.get(id), std::invalid_argument) << id;
        EXPECT_THROW(service.report(id, 0, 10), std::invalid_argument) << id;
    }
    EXPECT_TRUE(paths().empty());
}

TEST_F(PatchComplianceServiceTest, ReportSendsPageQueryItemsInOrder) {
    patch.addConfiguration("7", "Zoom", 3);
    const auto page = service.report("7", 0, 100);
    EXPECT_EQ(page.totalCount, 3);
    ASSERT_EQ(page.results.size(), 3u);
    // Row 1 has a fraction of a second, rows 0 and 2 have none.
    EXPECT_EQ(page.results[1].lastCheckIn,
              std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(10) + std::chrono::minutes(1));
    EXPECT_EQ(page.results[2].computerName, "Mac-2");
    // A negative page is sent as given. The optional filter and sort follow page and page-size, in
    // that order.
    service.report("7", -1, 5, std::string("version==\"2.0\""), std::string("computerName:asc"));
    // An empty filter string is still sent as an empty filter item, while a nullopt sort is left
    // out.
    service.report("7", 2, 5, std::string(), std::nullopt);
    EXPECT_EQ(reportQueries(), (std::vector<Items>{{{"page", "0"}, {"page-size", "100"}},
                                                   {{"page", "-1"},
                                                    {"page-size", "5"},
                                                    {"filter", "version==\"2.0\""},
                                                    {"sort", "computerName:asc"}},
                                                   {{"page", "2"}, {"page-size", "5"}, {"filter", ""}}}));
}

TEST_F(PatchComplianceServiceTest, FullReportStopsAtTheRightPage) {
    // For each case: the rows the fake holds, the totalCount it claims (nullopt means the true
    // count), whether every page repeats the first, and the expected number of report requests and
    // rows gathered.
    const struct {
        const char* what;
        std::int64_t rows;
        std::optional<std::int64_t> claimed;
        bool repeat;
        std::size_t requests;
        std::size_t gathered;
    } cases[] = {
        {"three pages", 250, std::nullopt, false, 3, 250},
        {"an exact multiple needs no empty page", 200, std::nullopt, false, 2, 200},
        {"nothing at all", 0, std::nullopt, false, 1, 0},
        {"an empty page ends an overstated count", 150, 1000, false, 3, 150},
        {"the count read first bounds the pages", 250, 120, false, 2, 200},
        {"a page repeating the first is dropped", 250, std::nullopt, true, 2, 100},
    };
    // At 100 rows a page: 250 rows take pages 0, 1 and 2. For 200 rows the count is reached after
    // two full pages. A claimed 1000 stops at the empty page 2. A claimed 120 bounds the report to
    // two pages, giving 200 rows. A repeated page 1 is dropped and ends the report, giving 100
    // rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        patch.addConfiguration("9", "Office", c.rows);
        patch.setClaimedTotalCount(c.claimed);
        patch.setPagesRepeat(c.repeat);
        server.clearRequests();
        const auto rows = service.fullReport("9", 100);
        EXPECT_EQ(reportQueries().size(), c.requests);
        ASSERT_EQ(rows.size(), c.gathered);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The names Mac-0, Mac-1 and so on must come back in order, which shows no page was
            // skipped or counted twice.
            ASSERT_EQ(rows[i].computerName, "Mac-" + std::to_string(i));
        }
    }
    // 150 rows at 100 a page: page 1 holds 50, and no page 2 is asked for.
    patch.setClaimedTotalCount(std::nullopt);
    patch.setPagesRepeat(false);
    patch.addConfiguration("9", "Office", 150);
    server.clearRequests();
    EXPECT_EQ(service.fullReport("9", 100, std::string("f")).size(), 150u);
    // The filter goes with every page request.
    EXPECT_EQ(reportQueries(), (std::vector<Items>{{{"page", "0"}, {"page-size", "100"}, {"filter", "f"}},
                                                   {{"page", "1"}, {"page-size", "100"}, {"filter", "f"}}}));
    // A page size of zero is rejected.
    EXPECT_THROW(service.fullReport("9", 0), std::invalid_argument);
}

}  // namespace
}  // namespace brevor
