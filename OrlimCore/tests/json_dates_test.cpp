/*
 * Tests JSON date fields: readDate and readOptionalDate parse ISO 8601 text from a named field
 * through JsonReader, and dateJson writes a SysTime as whole-second UTC text. Failures surface as
 * JsonError, whose path names the field, including nested ones such as runs[0].date.
 */
#include "orlim/json_dates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;
using orlim::Json;
using orlim::JsonError;
using orlim::JsonReader;
using orlim::SysTime;

const SysTime kStarted = sys_days{year{2025} / 3 / 1} + hours(10) + minutes(15);

// Takes a plain function pointer, so only captureless lambdas can be passed. A read that does not
// throw returns a marker text, so the comparison fails visibly instead of matching an empty path.
std::string errorPath(const Json& doc, void (*read)(const JsonReader&)) {
    try {
        read(JsonReader(doc));
    } catch (const JsonError& e) {
        return e.path();
    }
    return "(no error)";
}

TEST(JsonDatesTest, ReadsRequiredAndOptionalDates) {
    const Json doc = orlim::parseJson(R"({"startedAt": "2025-03-01T10:15:00Z", "finishedAt": null,
                                         "at": "2025-03-01T11:15:00+01:00"})");
    const JsonReader reader(doc);
    EXPECT_EQ(orlim::readDate(reader, "startedAt"), kStarted);
    // The +01:00 offset is normalized, so 11:15 there equals the 10:15 UTC start.
    EXPECT_EQ(orlim::readDate(reader, "at"), kStarted);
    EXPECT_EQ(orlim::readOptionalDate(reader, "startedAt"), kStarted);
    // A null and a missing field both give nullopt, but malformed text still throws, as the "a"
    // case below shows.
    EXPECT_FALSE(orlim::readOptionalDate(reader, "finishedAt").has_value());
    EXPECT_FALSE(orlim::readOptionalDate(reader, "missing").has_value());
}

TEST(JsonDatesTest, FailuresNameTheField) {
    const Json doc = orlim::parseJson(R"({"a": "2025-03-01T10:15:00.5Z", "b": 1740824100, "c": null,
                                         "runs": [{"date": "yesterday"}]})");
    // A fraction, a bare number and null are each rejected by readDate, and each error is reported
    // under the field's own name.
    EXPECT_EQ(errorPath(doc, [](const JsonReader& r) { orlim::readDate(r, "a"); }), "a");
    EXPECT_EQ(errorPath(doc, [](const JsonReader& r) { orlim::readDate(r, "b"); }), "b");
    EXPECT_EQ(errorPath(doc, [](const JsonReader& r) { orlim::readDate(r, "c"); }), "c");
    EXPECT_EQ(errorPath(doc, [](const JsonReader& r) { orlim::readOptionalDate(r, "a"); }), "a");
    EXPECT_EQ(errorPath(doc, [](const JsonReader& r) { orlim::readDate(r.at("runs").elements()[0], "date"); }),
              "runs[0].date");
}

TEST(JsonDatesTest, WritesWholeSecondsInUtc) {
    // The 750 ms are dropped on write, so reading the field back returns kStarted exactly.
    const Json doc = {{"date", orlim::dateJson(kStarted + milliseconds(750))}};
    EXPECT_EQ(orlim::writeJson(doc, orlim::JsonLayout::Compact), R"({"date":"2025-03-01T10:15:00Z"})");
    EXPECT_EQ(orlim::readDate(JsonReader(doc), "date"), kStarted);
}

}  // namespace
