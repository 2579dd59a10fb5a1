/*
 * Table-driven tests of InternetDateTime::parse. Each case gives a text and either its expected
 * UTC form in whole seconds plus the sub-second nanoseconds, or nullptr when the text must be
 * refused. The accepted cases all carry a zone, either "Z" or a ±hh:mm offset. A fraction after
 * "." needs at least one digit, and the date-time separator is an upper-case "T".
 */
#include "reading/internet_date_time.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <orlim/iso8601.hpp>

namespace velto {
namespace {

using namespace std::chrono;

struct DateCase {
    const char* text;
    const char* utc;  // whole seconds in UTC, or nullptr when the text must not read
    // The formatted UTC form shows whole seconds only, so the fraction is checked separately here.
    long long nanoseconds = 0;
};

class InternetDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(InternetDateTimeTest, ReadsServerDates) {
    const auto& c = GetParam();
    const auto time = InternetDateTime::parse(c.text);
    if (!c.utc) {
        EXPECT_FALSE(time) << c.text;
        return;
    }
    ASSERT_TRUE(time) << c.text;
    EXPECT_EQ(orlim::formatISO8601(*time), c.utc);
    // The sub-second remainder: ".5" gives 500000000, and a ten-digit fraction keeps its first
    // nine digits (123456789) without rounding.
    EXPECT_EQ(duration_cast<nanoseconds>(time->time_since_epoch() % seconds(1)).count(), c.nanoseconds);
}

// An offset is subtracted to reach UTC: +02:00 moves the clock back two hours and -05:30 moves it
// forward five and a half.
INSTANTIATE_TEST_SUITE_P(
    Cases, InternetDateTimeTest,
    ::testing::Values(DateCase{"2024-05-01T10:22:33Z", "2024-05-01T10:22:33Z"},
                      DateCase{"2024-05-01T10:22:33.123Z", "2024-05-01T10:22:33Z", 123'000'000},
                      DateCase{"2024-05-01T10:22:33.5+02:00", "2024-05-01T08:22:33Z", 500'000'000},
                      DateCase{"2024-05-01T10:22:33-05:30", "2024-05-01T15:52:33Z"},
                      DateCase{"2024-05-01T10:22:33.1234567891Z", "2024-05-01T10:22:33Z", 123'456'789},
                      DateCase{"2024-02-29T23:59:59.999+00:00", "2024-02-29T23:59:59Z", 999'000'000},
                      DateCase{"2024-05-01T10:22:33", nullptr},         // no zone
                      DateCase{"2024-05-01T10:22:33+0200", nullptr},    // offset without colon
                      DateCase{"2024-05-01T10:22:33.Z", nullptr},       // empty fraction
                      DateCase{"2024-05-01T10:22:33,5Z", nullptr},      // comma fraction
                      DateCase{"2024-05-01t10:22:33Z", nullptr},        // lower-case separator
                      DateCase{"2023-02-29T10:22:33Z", nullptr},        // not a leap year
                      DateCase{"2024-05-01T24:00:00Z", nullptr},
                      DateCase{"2024-05-01T10:22:33.5Zjunk", nullptr},
                      DateCase{"2024-05-01", nullptr}, DateCase{"", nullptr}));

}  // namespace
}  // namespace velto
