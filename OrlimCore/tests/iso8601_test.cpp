/*
 * Tests ISO 8601 conversion of SysTime. formatISO8601 writes UTC with whole seconds and a trailing
 * Z. parseISO8601 accepts only the full extended date-time with Z or a numeric offset and rejects
 * out-of-range fields. A value written and read back equals the original floored to the second.
 */
#include "orlim/iso8601.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;
using orlim::formatISO8601;
using orlim::parseISO8601;
using orlim::SysTime;

SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, milliseconds ms = milliseconds(0)) {
    // Adds the clock fields onto midnight of the given civil day, so every expected value is
    // already UTC with no zone arithmetic.
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s) + ms;
}

struct FormatCase {
    SysTime time;
    const char* text;
};

TEST(Iso8601Test, FormatsUtcWithWholeSeconds) {
    // 999 ms still prints :07. Minus 500 ms floors to minus 1 s, which is 23:59:59 of the previous
    // day. The 1700 case shows that years well before the epoch format normally.
    const FormatCase cases[] = {
        {SysTime{}, "1970-01-01T00:00:00Z"},
        {utc(2026, 12, 14, 6, 4, 7), "2026-12-14T06:04:07Z"},
        {utc(2026, 12, 14, 6, 4, 7, milliseconds(999)), "2026-12-14T06:04:07Z"},
        {utc(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
        // The fraction is cut towards the past, before 1970 too.
        {SysTime{} - milliseconds(500), "1969-12-31T23:59:59Z"},
        {utc(1700, 1, 1, 0, 0, 0), "1700-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatISO8601(c.time), c.text);
    }
}

struct ParseCase {
    const char* text;
    SysTime expected;
};

TEST(Iso8601Test, ReadsZuluAndNumericOffsets) {
    // The offset is subtracted to reach UTC: 11:00+01:00 and 04:30-05:30 both give 10:00.
    // 00:30+01:00 on 1 January rolls back into the previous year. The offset colon is optional and
    // -00:00 reads as zero.
    const ParseCase cases[] = {
        {"2026-12-14T06:04:07Z", utc(2026, 12, 14, 6, 4, 7)},
        {"2024-03-05T11:00:00+01:00", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T11:00:00+0100", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T04:30:00-05:30", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-03-05T10:00:00-00:00", utc(2024, 3, 5, 10, 0, 0)},
        {"2024-01-01T00:30:00+01:00", utc(2023, 12, 31, 23, 30, 0)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"1969-12-31T23:59:59Z", SysTime{} - seconds(1)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseISO8601(c.text);
        // ASSERT stops this case before the empty optional would be dereferenced.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Iso8601Test, RefusesOtherFormsAndOutOfRangeFields) {
    // Only uppercase T and Z are accepted, with two-digit fields, no whitespace, no fraction and
    // no sign on the year. Days are checked against the month and leap years. Hours and offset
    // hours must stay below 24, and minutes, seconds and offset minutes below 60.
    const char* cases[] = {
        "",
        "2026-12-14",
        "2026-12-14T06:04:07",        // no zone
        "2026-12-14T06:04:07.5Z",     // fraction
        "2026-12-14T06:04:07.000Z",
        "2026-12-14t06:04:07Z",
        "2026-12-14T06:04:07z",
        "2026-12-14 06:04:07Z",
        " 2026-12-14T06:04:07Z",
        "2026-12-14T06:04:07Z ",
        "2026-12-14T06:04:07ZZ",
        "2026-12-14T6:04:07Z",
        "20261214T060407Z",
        "2O26-12-14T06:04:07Z",
        "+2026-12-14T06:04:07Z",
        "2026-13-14T06:04:07Z",
        "2026-00-14T06:04:07Z",
        "2026-12-00T06:04:07Z",
        "2023-02-29T06:04:07Z",       // not a leap year
        "2026-04-31T06:04:07Z",
        "2026-12-14T24:00:00Z",
        "2026-12-14T06:60:07Z",
        "2026-12-14T06:04:60Z",       // no leap seconds
        "2026-12-14T06:04:07+24:00",
        "2026-12-14T06:04:07+01:60",
        "2026-12-14T06:04:07+1:00",
        "2026-12-14T06:04:07+01",
        "2026-12-14T06:04:07+01:0",
        "2026-12-14T06:04:07+01-00",
        "2026-12-14T06:04:07 +01:00",
        "9999-12-31T23:59:59Z",       // beyond what SysTime holds
        "0001-01-01T00:00:00Z",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseISO8601(text).has_value()) << text;
    }
}

TEST(Iso8601Test, WrittenDatesReadBackCutToTheSecond) {
    for (const SysTime t : {utc(2025, 3, 1, 10, 15, 0, milliseconds(250)), SysTime{} - milliseconds(1500),
                            utc(2261, 12, 31, 23, 59, 59)}) {
        // Minus 1500 ms writes as 23:59:58 and reads back as minus 2 s, which equals the floor,
        // not a truncation toward zero.
        EXPECT_EQ(parseISO8601(formatISO8601(t)), floor<seconds>(t));
    }
}

}  // namespace
