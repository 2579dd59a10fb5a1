#include "orlim/date_formatting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace {

using namespace std::chrono;
using orlim::DateStyle;
using orlim::SysTime;
using orlim::TimeStyle;

SysTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s);
}

// ICU's locale data puts a narrow no-break space before AM and PM.
const std::string kNarrowSpace = "\u202F";

struct StyleCase {
    DateStyle date;
    TimeStyle time;
    const char* locale;
    const char* zone;
    std::string expected;
};

TEST(DateFormattingTest, StylesFollowTheLocaleAndZone) {
    const SysTime t = utc(2026, 12, 14, 6, 4, 7);
    const StyleCase cases[] = {
        {DateStyle::Abbreviated, TimeStyle::Shortened, "en_US", "UTC", "Dec 14, 2026, 6:04" + kNarrowSpace + "AM"},
        {DateStyle::Abbreviated, TimeStyle::Shortened, "en_US", "America/New_York",
         "Dec 14, 2026, 1:04" + kNarrowSpace + "AM"},
        {DateStyle::Abbreviated, TimeStyle::Shortened, "en_US", "America/Los_Angeles",
         "Dec 13, 2026, 10:04" + kNarrowSpace + "PM"},
        {DateStyle::Abbreviated, TimeStyle::Shortened, "de_DE", "Europe/Berlin", "14.12.2026, 07:04"},
        {DateStyle::Abbreviated, TimeStyle::Shortened, "en_GB", "Europe/London", "14 Dec 2026, 06:04"},
        {DateStyle::Abbreviated, TimeStyle::Standard, "en_US", "UTC", "Dec 14, 2026, 6:04:07" + kNarrowSpace + "AM"},
        {DateStyle::Complete, TimeStyle::Shortened, "en_US", "UTC",
         "Monday, December 14, 2026 at 6:04" + kNarrowSpace + "AM"},
        {DateStyle::Omitted, TimeStyle::Shortened, "en_US", "UTC", "6:04" + kNarrowSpace + "AM"},
        {DateStyle::Abbreviated, TimeStyle::Omitted, "en_US", "UTC", "Dec 14, 2026"},
        {DateStyle::Omitted, TimeStyle::Omitted, "en_US", "UTC", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::formatDate(t, c.date, c.time, c.locale, c.zone), c.expected) << c.locale << " " << c.zone;
    }
}

TEST(DateFormattingTest, DefaultsAreTheProcessLocaleAndZone) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const SysTime t = utc(2026, 12, 14, 6, 4, 7);
    EXPECT_EQ(orlim::formatDate(t, DateStyle::Abbreviated, TimeStyle::Shortened), "14.12.2026, 07:04");
    EXPECT_EQ(orlim::formatDuration(seconds(75)), "1 Min., 15 Sek.");

    // A process in the C locale shows English texts, not the POSIX variant.
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    EXPECT_EQ(orlim::formatDate(t, DateStyle::Abbreviated, TimeStyle::Shortened),
              "Dec 14, 2026, 7:04" + kNarrowSpace + "AM");
}

TEST(DateFormattingTest, RejectsAnUnknownZone) {
    EXPECT_THROW(orlim::formatDate(SysTime{}, DateStyle::Abbreviated, TimeStyle::Shortened, "en_US", "Nowhere/City"),
                 std::invalid_argument);
    EXPECT_THROW(orlim::formatRelativeDate(SysTime{}, SysTime{}, "en_US", "Nowhere/City"), std::invalid_argument);
}

struct RelativeCase {
    SysTime time;
    const char* expected;
};

TEST(DateFormattingTest, RelativeDatesNameDaysAndRoundTimes) {
    const SysTime now = utc(2026, 12, 14, 12, 0, 0);  // a Monday
    const RelativeCase cases[] = {
        {now, "now"},
        {now - milliseconds(400), "now"},
        {now - seconds(30), "30 seconds ago"},
        {now - milliseconds(29600), "30 seconds ago"},
        {now - seconds(89), "1 minute ago"},
        {now - seconds(90), "2 minutes ago"},
        {now - hours(3), "3 hours ago"},
        {now - minutes(59) - seconds(40), "1 hour ago"},   // rounds up into the next unit
        {now - hours(23) - minutes(50), "yesterday"},
        {utc(2026, 12, 13, 0, 0, 0), "yesterday"},        // 36 hours, but only one day boundary
        {utc(2026, 12, 12, 23, 0, 0), "2 days ago"},
        {utc(2026, 12, 7, 12, 0, 0), "last week"},
        {utc(2026, 12, 4, 12, 0, 0), "2 weeks ago"},        // weeks start on Sunday in en_US
        {utc(2026, 11, 4, 12, 0, 0), "last month"},
        {utc(2024, 6, 1, 0, 0, 0), "2 years ago"},
        {now + minutes(5), "in 5 minutes"},
        {now + hours(24), "tomorrow"},
        {now + days(40), "next month"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::formatRelativeDate(c.time, now, "en_US", "UTC"), c.expected)
            << duration_cast<seconds>(now - c.time).count() << " s before";
    }
}

TEST(DateFormattingTest, RelativeDaysCountBoundariesInTheGivenZone) {
    // 26 hours apart: two midnights pass in UTC, one in New York.
    const SysTime then = utc(2026, 12, 12, 23, 0, 0);
    const SysTime now = utc(2026, 12, 14, 1, 0, 0);
    EXPECT_EQ(orlim::formatRelativeDate(then, now, "en_US", "UTC"), "2 days ago");
    EXPECT_EQ(orlim::formatRelativeDate(then, now, "en_US", "America/New_York"), "yesterday");
    EXPECT_EQ(orlim::formatRelativeDate(now - hours(24), now, "de_DE", "UTC"), "gestern");
}

struct DurationCase {
    long long seconds;
    const char* expected;
};

TEST(DateFormattingTest, DurationsLeaveOutZeroUnits) {
    const DurationCase cases[] = {
        {0, "0s"}, {59, "59s"}, {75, "1m 15s"}, {3600, "1h"}, {3661, "1h 1m 1s"}, {90003, "25h 3s"}, {-5, "0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::formatDuration(seconds(c.seconds), "en_US"), c.expected) << c.seconds;
    }
}

TEST(DateFormattingTest, PatternsWriteAndReadFixedForms) {
    const SysTime t = utc(2025, 3, 14, 9, 30, 15) + milliseconds(999);
    const char* backupPattern = "yyyy-MM-dd'T'HHmmss'Z'";
    EXPECT_EQ(orlim::formatDatePattern(t, backupPattern, "en_US_POSIX", "UTC"), "2025-03-14T093015Z");
    EXPECT_EQ(orlim::parseDatePattern("2025-03-14T093015Z", backupPattern, "en_US_POSIX", "UTC"),
              utc(2025, 3, 14, 9, 30, 15));
    EXPECT_EQ(orlim::formatDatePattern(t, "yyyy-MM-dd-HHmmss", "en_US", "Europe/Berlin"), "2025-03-14-103015");

    const char* refused[] = {"2025-03-14T09:30:15Z", "2025-03-14T093015Zjunk", "2025-13-14T093015Z",
                             "2025-02-30T093015Z", "2025-03-14T0930", ""};
    for (const char* text : refused) {
        EXPECT_FALSE(orlim::parseDatePattern(text, backupPattern, "en_US_POSIX", "UTC").has_value()) << text;
    }
}

TEST(DateFormattingTest, PatternParsingIsAsLenientAsThePlatformsAndExactFormsCompareBack) {
    const char* backupPattern = "yyyy-MM-dd'T'HHmmss'Z'";
    auto exact = [&](const char* text) {
        const auto date = orlim::parseDatePattern(text, backupPattern, "en_US_POSIX", "UTC");
        return date && orlim::formatDatePattern(*date, backupPattern, "en_US_POSIX", "UTC") == text;
    };
    for (const char* loose : {"2025-3-14T093015Z", "2025-03-14T093015"}) {
        EXPECT_TRUE(orlim::parseDatePattern(loose, backupPattern, "en_US_POSIX", "UTC").has_value()) << loose;
        EXPECT_FALSE(exact(loose)) << loose;
    }
    EXPECT_TRUE(exact("2025-03-14T093015Z"));
}

TEST(DateFormattingTest, PatternParsingHonoursAWrittenOffset) {
    const char* pattern = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";
    EXPECT_EQ(orlim::parseDatePattern("2024-03-01T10:15:00.250+0000", pattern, "en_US_POSIX", "UTC"),
              utc(2024, 3, 1, 10, 15, 0) + milliseconds(250));
    EXPECT_EQ(orlim::parseDatePattern("2024-03-01T10:15:00.000+0100", pattern, "en_US_POSIX", "UTC"),
              utc(2024, 3, 1, 9, 15, 0));
    EXPECT_FALSE(orlim::parseDatePattern("2024-03-01T10:15:00+0000", pattern, "en_US_POSIX", "UTC").has_value());
}

}  // namespace
