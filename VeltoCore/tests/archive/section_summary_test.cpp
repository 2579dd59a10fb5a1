/*
 * Tests SectionSummary through BackupFormat text: the per-section record with id, title, status,
 * an optional message, change counts and an optional index. It pins the exact written layout,
 * round trips every status, and lists documents that fromJson must refuse with JsonError.
 */
#include "veltocore/archive/section_summary.hpp"

#include <gtest/gtest.h>

#include "veltocore/archive/backup_format.hpp"
#include "archive/json_rejection.hpp"

namespace velto {
namespace {

using orlim::Json;
using orlim::JsonError;
using orlim::JsonReader;

SectionSummary decodeSummary(std::string_view text) {
    Json parsed = BackupFormat::decode(text);
    return SectionSummary::fromJson(JsonReader(parsed));
}

TEST(SectionSummaryTest, DisabledSummaryHasOnlyRequiredKeys) {
    // Fields in order are id, title, status, message, counts and index; message and index are
    // unset here.
    SectionSummary summary{"scripts", "Scripts", SectionSummary::Status::disabled, std::nullopt, {}, std::nullopt};
    // Keys are sorted and indented two spaces, with " : " between name and value. Counts are
    // written even when all zero, and the unset message and index are left out.
    EXPECT_EQ(BackupFormat::encode(summary.toJson()),
              "{\n"
              "  \"counts\" : {\n"
              "    \"changed\" : 0,\n"
              "    \"failed\" : 0,\n"
              "    \"new\" : 0,\n"
              "    \"removed\" : 0,\n"
              "    \"total\" : 0,\n"
              "    \"unchanged\" : 0\n"
              "  },\n"
              "  \"id\" : \"scripts\",\n"
              "  \"status\" : \"disabled\",\n"
              "  \"title\" : \"Scripts\"\n"
              "}");
    SectionSummary back = decodeSummary(BackupFormat::encode(summary.toJson()));
    EXPECT_EQ(back, summary);
    EXPECT_FALSE(back.message);
    EXPECT_FALSE(back.index);
}

TEST(SectionSummaryTest, RoundTripsEveryStatus) {
    for (auto status : {SectionSummary::Status::complete, SectionSummary::Status::partial,
                        SectionSummary::Status::notPermitted, SectionSummary::Status::notAvailable,
                        SectionSummary::Status::failed, SectionSummary::Status::disabled}) {
        // Message, counts and index are all set, so every field must survive for each status.
        SectionSummary summary{"computers", "Computers", status, "3 object(s) could not be read",
                               ChangeCounts{10, 2, 3, 5, 1, 3}, "sections/computers.json"};
        EXPECT_EQ(decodeSummary(BackupFormat::encode(summary.toJson())), summary);
        EXPECT_EQ(SectionSummary::parseStatus(SectionSummary::rawValue(status)), status);
    }
}

TEST(SectionSummaryTest, MissingMessageAndIndexDecode) {
    // message and index may be missing, and the unknown "extra" member is ignored.
    auto summary = decodeSummary(
        R"({"id":"a","title":"A","status":"complete","extra":1,
            "counts":{"total":1,"new":1,"changed":0,"unchanged":0,"removed":0,"failed":0}})");
    EXPECT_EQ(summary.counts.new_, 1);
    EXPECT_FALSE(summary.message);
}

class SectionSummaryRejectionTest : public ::testing::TestWithParam<Rejection> {};

TEST_P(SectionSummaryRejectionTest, DoesNotDecode) {
    EXPECT_THROW(decodeSummary(GetParam().json), JsonError) << GetParam().what;
}

// A valid all-zero counts member, shared by the cases below so that each differs from a valid
// summary in one field.
#define COUNTS R"("counts":{"total":0,"new":0,"changed":0,"unchanged":0,"removed":0,"failed":0})"

// Counts are required, with all six numbers and as numbers not text; status must match exactly,
// case included; an id of "../../x" or an empty id is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionSummaryRejectionTest,
    ::testing::Values(Rejection{"no counts", R"({"id":"a","title":"A","status":"complete"})"},
                      Rejection{"counts without failed", R"({"id":"a","title":"A","status":"complete",
                          "counts":{"total":0,"new":0,"changed":0,"unchanged":0,"removed":0}})"},
                      Rejection{"Complete", R"({"id":"a","title":"A","status":"Complete",)" COUNTS "}"},
                      Rejection{"completed", R"({"id":"a","title":"A","status":"completed",)" COUNTS "}"},
                      Rejection{"COMPLETE", R"({"id":"a","title":"A","status":"COMPLETE",)" COUNTS "}"},
                      Rejection{"count as text", R"({"id":"a","title":"A","status":"complete",
                          "counts":{"total":"0","new":0,"changed":0,"unchanged":0,"removed":0,"failed":0}})"},
                      Rejection{"id with a slash", R"({"id":"../../x","title":"A","status":"complete",)" COUNTS "}"},
                      Rejection{"empty id", R"({"id":"","title":"A","status":"complete",)" COUNTS "}"}));

TEST(SectionSummaryTest, ParseStatusRejectsOtherCase) {
    EXPECT_FALSE(SectionSummary::parseStatus("Complete"));
    EXPECT_FALSE(SectionSummary::parseStatus("completed"));
    EXPECT_FALSE(SectionSummary::parseStatus("COMPLETE"));
    EXPECT_EQ(SectionSummary::parseStatus("notPermitted"), SectionSummary::Status::notPermitted);
}

}  // namespace
}  // namespace velto
