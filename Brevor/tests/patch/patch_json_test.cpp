/*
 * Tests the JSON coding of patch records: title configurations, summaries, report rows and report
 * pages. The helpers decode text through a reader, encode to compact JSON for exact string
 * comparison, and report whether decoding throws JsonError. The expected strings show that encoded
 * keys come out in sorted order and that absent optionals are omitted. Dates decode from ISO 8601
 * text with an offset or a fraction and encode as whole UTC seconds.
 */
#include "brevor/patch/patch_json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

namespace brevor {
namespace {

using namespace std::chrono_literals;

template <class T>
T decode(const std::string& text) {
    const orlim::Json json = orlim::parseJson(text);
    return JsonCoding<T>::decode(orlim::JsonReader(json));
}

template <class T>
std::string encode(const T& value) {
    return orlim::writeJson(JsonCoding<T>::encode(value), orlim::JsonLayout::Compact);
}

// Only JsonError counts as a failed decode; any other exception escapes and fails the test.
template <class T>
bool decodes(const std::string& text) {
    try {
        decode<T>(text);
        return true;
    } catch (const orlim::JsonError&) {
        return false;
    }
}

// Builds a UTC time point from civil date and time parts, to whole seconds.
orlim::SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return std::chrono::sys_days(std::chrono::year(y) / mo / d) + std::chrono::hours(h) + std::chrono::minutes(mi) +
           std::chrono::seconds(s);
}

// Includes an "extra" member that decoding must ignore. The second package has no displayName.
const std::string kConfiguration =
    R"({"id":"12","displayName":"Firefox","categoryId":"3","siteId":"-1","uiNotifications":true,)"
    R"("emailNotifications":false,"softwareTitleId":"77","jamfOfficial":true,"softwareTitleName":"Mozilla Firefox",)"
    R"("softwareTitleNameId":"firefox","softwareTitlePublisher":"Mozilla","patchSourceName":"Jamf",)"
    R"("patchSourceEnabled":true,"extra":{"ignored":1},)"
    R"("packages":[{"packageId":"5","version":"128.0","displayName":"Firefox 128"},{"packageId":"6","version":"129.0"}]})";

TEST(PatchJsonConfiguration, RoundTripsEveryFieldAndLeavesAbsentOnesOut) {
    const auto configuration = decode<PatchSoftwareTitleConfiguration>(kConfiguration);
    EXPECT_EQ(configuration.id, "12");
    EXPECT_EQ(configuration.uiNotifications, true);
    EXPECT_EQ(configuration.emailNotifications, false);
    ASSERT_TRUE(configuration.packages);
    ASSERT_EQ(configuration.packages->size(), 2u);
    EXPECT_EQ((*configuration.packages)[1].displayName, std::nullopt);
    // The absent displayName is left out of the encoded package.
    EXPECT_EQ(encode((*configuration.packages)[1]), R"({"packageId":"6","version":"129.0"})");

    const auto again = decode<PatchSoftwareTitleConfiguration>(encode(configuration));
    EXPECT_EQ(again, configuration);
    // Equal values must hash equally.
    EXPECT_EQ(std::hash<PatchSoftwareTitleConfiguration>{}(again),
              std::hash<PatchSoftwareTitleConfiguration>{}(configuration));

    const auto bare = decode<PatchSoftwareTitleConfiguration>(
        R"({"id":"1","displayName":"A","categoryId":null,"softwareTitleId":"2"})");
    EXPECT_EQ(bare.categoryId, std::nullopt);
    EXPECT_EQ(bare.siteId, std::nullopt);
    EXPECT_EQ(bare.packages, std::nullopt);
    EXPECT_EQ(encode(bare), R"({"displayName":"A","id":"1","softwareTitleId":"2"})");
    auto withEmpty = bare;
    // An empty packages list differs from having none and is written as [].
    withEmpty.packages.emplace();
    EXPECT_NE(withEmpty, bare);
    EXPECT_EQ(encode(withEmpty), R"({"displayName":"A","id":"1","packages":[],"softwareTitleId":"2"})");
}

TEST(PatchJsonConfiguration, RejectsWrongTypesAndMissingRequiredKeys) {
    // In order: a numeric id, a missing softwareTitleId, a bool sent as a string, a package
    // without a version, a null required displayName, and an array instead of an object.
    const char* bad[] = {
        R"({"id":12,"displayName":"A","softwareTitleId":"2"})",
        R"({"id":"1","displayName":"A"})",
        R"({"id":"1","displayName":"A","softwareTitleId":"2","uiNotifications":"true"})",
        R"({"id":"1","displayName":"A","softwareTitleId":"2","packages":[{"packageId":"5"}]})",
        R"({"id":"1","displayName":null,"softwareTitleId":"2"})",
        R"([])",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(decodes<PatchSoftwareTitleConfiguration>(text)) << text;
    }
}

TEST(PatchJsonSummary, ReadsDatesWithAndWithoutAFractionAndWritesWholeSeconds) {
    const std::string base =
        R"("softwareTitleId":"77","title":"Firefox","latestVersion":"129.0","upToDate":5,"outOfDate":2,)"
        R"("onDashboard":true,"softwareTitleConfigurationId":"12")";
    // The +01:00 offset converts to 10:00 UTC. Fractions are truncated: .123 gives 10:00:00 and
    // 07.5 gives 10:00:07.
    const struct {
        std::string date;
        orlim::SysTime expected;
    } dates[] = {
        {"2024-03-05T10:00:00Z", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T11:00:00+01:00", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T10:00:00.123Z", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T10:00:07.5+00:00", utc(2024, 3, 5, 10, 0, 7)},
    };
    for (const auto& d : dates) {
        const auto summary = decode<PatchSummary>("{" + base + R"(,"releaseDate":")" + d.date + "\"}");
        EXPECT_EQ(summary.releaseDate, d.expected) << d.date;
        const auto again = decode<PatchSummary>(encode(summary));
        EXPECT_EQ(again.releaseDate, d.expected);
    }
    const auto summary = decode<PatchSummary>("{" + base + "}");
    EXPECT_EQ(summary.releaseDate, std::nullopt);
    EXPECT_EQ(summary.upToDate, 5);
    EXPECT_EQ(summary.outOfDate, 2);
    EXPECT_TRUE(summary.onDashboard);
    EXPECT_EQ(encode(summary),
              R"({"latestVersion":"129.0","onDashboard":true,"outOfDate":2,"softwareTitleConfigurationId":"12",)"
              R"("softwareTitleId":"77","title":"Firefox","upToDate":5})");
    // Even .999 is written as 10:00:00Z, so fractions are dropped, not rounded.
    EXPECT_EQ(encode(decode<PatchSummary>("{" + base + R"(,"releaseDate":"2024-03-05T10:00:00.999Z"})")),
              R"({"latestVersion":"129.0","onDashboard":true,"outOfDate":2,"releaseDate":"2024-03-05T10:00:00Z",)"
              R"("softwareTitleConfigurationId":"12","softwareTitleId":"77","title":"Firefox","upToDate":5})");

    // Rejected in turn: a numeric date, a space in place of T, a dot with no digits after it, and
    // a fractional count.
    for (const std::string bad : {R"(,"releaseDate":1709632800)", R"(,"releaseDate":"2024-03-05 10:00:00")",
                                  R"(,"releaseDate":"2024-03-05T10:00:00.Z")", R"(,"upToDate":1.5)"}) {
        EXPECT_FALSE(decodes<PatchSummary>("{" + base + bad + "}")) << bad;
    }
    // Omitting onDashboard makes decoding fail, so that member is required.
    EXPECT_FALSE(decodes<PatchSummary>(
        R"({"softwareTitleId":"77","title":"F","latestVersion":"1","upToDate":5,"outOfDate":2,)"
        R"("softwareTitleConfigurationId":"12"})"));
}

TEST(PatchJsonReport, EmptyRowIsAllAbsentAndOnlyLastCheckInIsTheCheckIn) {
    const auto empty = decode<PatchReport>("{}");
    EXPECT_EQ(empty, PatchReport{});
    EXPECT_EQ(encode(empty), "{}");
    // lastContactTime is not read as lastCheckIn.
    EXPECT_EQ(decode<PatchReport>(R"({"lastContactTime":"2024-03-05T10:00:00Z"})").lastCheckIn, std::nullopt);

    const auto row = decode<PatchReport>(
        R"({"computerName":"Mac-1","deviceId":"9","username":"ann","operatingSystemVersion":"14.4",)"
        R"("lastCheckIn":"2024-03-05T10:00:00.250Z","buildingName":"North","departmentName":"IT",)"
        R"("siteName":"HQ","version":"128.0"})");
    EXPECT_EQ(row.lastCheckIn, utc(2024, 3, 5, 10, 0, 0));
    EXPECT_EQ(decode<PatchReport>(encode(row)), row);
    // The duplicate row collapses, so the set holds 2 entries.
    std::unordered_set<PatchReport> set{row, empty, row};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_FALSE(decodes<PatchReport>(R"({"deviceId":9})"));
}

TEST(PatchJsonReportPage, NeedsResultsAndDecodesAnEmptyPage) {
    const auto page = decode<PatchReportPage>(R"({"totalCount":0,"results":[]})");
    EXPECT_EQ(page.totalCount, 0);
    EXPECT_TRUE(page.results.empty());
    // results is required, and one bad row fails the whole page.
    EXPECT_FALSE(decodes<PatchReportPage>(R"({"totalCount":3})"));
    EXPECT_FALSE(decodes<PatchReportPage>(R"({"totalCount":3,"results":[{},{"username":7}]})"));
    const auto two = decode<PatchReportPage>(R"({"totalCount":3,"results":[{},{"username":"b"}]})");
    EXPECT_EQ(two.totalCount, 3);
    ASSERT_EQ(two.results.size(), 2u);
    EXPECT_EQ(two.results[1].username, "b");
}

}  // namespace
}  // namespace brevor
