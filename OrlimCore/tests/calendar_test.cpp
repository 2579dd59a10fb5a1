/*
 * Tests Calendar's local components, dates built from out-of-range fields, adding days and hours
 * across daylight-saving changes, and falling back to the process time zone.
 */
#include "orlim/calendar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <unicode/timezone.h>

namespace {

using namespace std::chrono;
using orlim::Calendar;
using orlim::SysTime;

SysTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s);
}

TEST(CalendarTest, ComponentsAreLocalToTheZone) {
    // The 900 ms are dropped from the seconds. The last component is the weekday counted from
    // Sunday as 1, so this Monday is 2.
    const SysTime t = utc(2026, 12, 14, 6, 4, 7) + milliseconds(900);
    EXPECT_EQ(Calendar("UTC").components(t), (Calendar::Components{2026, 12, 14, 6, 4, 7, 2}));
    EXPECT_EQ(Calendar("Europe/Berlin").components(t), (Calendar::Components{2026, 12, 14, 7, 4, 7, 2}));
    // Still Sunday the 13th in Los Angeles.
    EXPECT_EQ(Calendar("America/Los_Angeles").components(t), (Calendar::Components{2026, 12, 13, 22, 4, 7, 1}));
    // New Year's Eve in Tokyo is already a Saturday... of the new year.
    EXPECT_EQ(Calendar("Asia/Tokyo").components(utc(2026, 12, 31, 15, 0, 0)),
              (Calendar::Components{2027, 1, 1, 0, 0, 0, 6}));
}

struct DateCase {
    const char* zone;
    int year, month, day, hour, minute;
    SysTime expected;
};

TEST(CalendarTest, DatesFromComponentsCarryOutOfRangeFields) {
    // Fields overflow into the next larger unit: month 13 is January of the next year, February 30
    // of 2025 is March 2, 25 h 75 min is 02:15 the next day, and month 0 is December of the year
    // before. The New York case lands at 03:30 local daylight time.
    const DateCase cases[] = {
        {"Europe/Berlin", 2030, 1, 15, 9, 0, utc(2030, 1, 15, 8, 0)},
        {"Europe/Berlin", 2030, 7, 15, 9, 0, utc(2030, 7, 15, 7, 0)},  // summer time
        {"UTC", 2025, 13, 1, 0, 0, utc(2026, 1, 1)},
        {"UTC", 2025, 4, 31, 0, 0, utc(2025, 5, 1)},
        {"UTC", 2025, 2, 30, 0, 0, utc(2025, 3, 2)},
        {"UTC", 2025, 1, 1, 25, 75, utc(2025, 1, 2, 2, 15)},
        {"UTC", 2025, 0, 1, 0, 0, utc(2024, 12, 1)},
        // 02:30 does not exist on that night; the clock jumps from 2:00 to 3:00.
        {"America/New_York", 2026, 3, 8, 2, 30, utc(2026, 3, 8, 7, 30)},
    };
    for (const auto& c : cases) {
        const auto date = Calendar(c.zone).date(c.year, c.month, c.day, c.hour, c.minute);
        ASSERT_TRUE(date.has_value()) << c.zone << " " << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(*date, c.expected) << c.zone << " " << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(CalendarTest, DatesOutsideTheRepresentableRangeAreAbsent) {
    EXPECT_FALSE(Calendar("UTC").date(300000, 1, 1).has_value());
    // A year of 300000, two billion minutes or two billion days each give an empty result.
    EXPECT_FALSE(Calendar("UTC").date(2025, 1, 1, 0, 2000000000).has_value());
    EXPECT_FALSE(Calendar("UTC").adding(Calendar::Unit::Day, 2000000000, utc(2025, 1, 1)).has_value());
}

TEST(CalendarTest, AddingDaysKeepsTheLocalTimeAcrossDaylightSavingChanges) {
    const Calendar newYork("America/New_York");
    // Noon on the Saturday before the change, noon on the Sunday of it: 23 hours apart.
    const SysTime saturdayNoon = utc(2026, 3, 7, 17, 0);
    // Adding a day keeps local noon: 17:00 UTC is noon EST on Saturday and 16:00 UTC is noon EDT
    // on Sunday. Adding 24 hours instead gives 17:00 UTC, which is 13:00 local.
    EXPECT_EQ(newYork.adding(Calendar::Unit::Day, 1, saturdayNoon), utc(2026, 3, 8, 16, 0));
    EXPECT_EQ(newYork.adding(Calendar::Unit::Day, -1, utc(2026, 3, 8, 16, 0)), saturdayNoon);
    // Hours are elapsed hours.
    EXPECT_EQ(newYork.adding(Calendar::Unit::Hour, 24, saturdayNoon), utc(2026, 3, 8, 17, 0));
    // Days carry into the next month and year.
    EXPECT_EQ(Calendar("UTC").adding(Calendar::Unit::Day, 1, utc(2025, 12, 31, 9, 0)), utc(2026, 1, 1, 9, 0));
}

TEST(CalendarTest, AddingAnHourCrossesMidnightAndKeepsTheFraction) {
    const Calendar berlin("Europe/Berlin");
    // 21:40 UTC is 23:40 in Berlin summer time, so one hour later is 00:40 on May 5, and the
    // sub-second part must survive unchanged.
    const SysTime lateEvening = utc(2026, 5, 4, 21, 40) + milliseconds(123) + microseconds(456);
    const auto later = berlin.adding(Calendar::Unit::Hour, 1, lateEvening);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(*later - lateEvening, hours(1));
    const auto local = berlin.components(*later);
    EXPECT_EQ(local.day, 5);
    EXPECT_EQ(local.hour, 0);
    EXPECT_EQ(local.minute, 40);
}

TEST(CalendarTest, RejectsAnUnknownZone) {
    // Constructing a Calendar with an unknown zone name throws invalid_argument.
    EXPECT_THROW(Calendar("Mars/Olympus_Mons"), std::invalid_argument);
}

TEST(CalendarTest, DefaultsToTheProcessZone) {
    // Sets TZ, rereads it with tzset and makes ICU adopt the detected host zone, so the
    // default-constructed Calendar picks it up. Kolkata is UTC+5:30, so midnight UTC shows as
    // 05:30.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    const Calendar calendar;
    EXPECT_EQ(calendar.timeZone(), "Asia/Kolkata");
    EXPECT_EQ(calendar.components(utc(2026, 1, 1, 0, 0)).hour, 5);
    EXPECT_EQ(calendar.components(utc(2026, 1, 1, 0, 0)).minute, 30);
}

}  // namespace
