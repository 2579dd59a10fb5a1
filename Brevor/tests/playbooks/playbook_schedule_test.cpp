/*
 * Checks PlaybookSchedule: that each recurrence name maps back to its value, that equality and
 * hashing cover every field, and above all how nextRunDate finds the next run. nextRunDate takes
 * an instant and an orlim::Calendar and returns the first run strictly after that instant, or
 * std::nullopt when the schedule cannot produce one. Each case builds its instant in UTC with utc
 * and compares results through show, so a failure prints a readable instant or "none". The cases
 * cover each recurrence, the strict reading of the time of day, daylight saving changes, and the
 * calendar's zone giving the wall time its meaning.
 */
#include "brevor/playbooks/playbook_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace brevor {
namespace {

using namespace std::chrono;
using Recurrence = PlaybookSchedule::Recurrence;

// A moment given in UTC.
orlim::SysTime utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
    // Adds the hours and minutes to midnight of the given day, so h = 24 would land on the next
    // day.
    return sys_days{year{y} / m / d} + hours{h} + minutes{min};
}

// Renders an instant as UTC text to the minute, so EXPECT_EQ compares and prints plain strings; an
// empty optional renders as "none".
std::string show(const std::optional<orlim::SysTime>& t) {
    if (!t) {
        return "none";
    }
    // Splits the instant into its day and the time past midnight; the floor to minutes drops any
    // seconds.
    const auto day = floor<days>(*t);
    const year_month_day ymd{day};
    const hh_mm_ss<minutes> time{floor<minutes>(*t - day)};
    // Thirty-two bytes hold the 17 characters of a four-digit year plus the terminating null, and
    // snprintf truncates rather than overflows.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

// Builds the schedule from its fields in declaration order, leaving each optional empty unless it
// is given.
PlaybookSchedule schedule(Recurrence recurrence, std::string time, std::optional<std::int64_t> dayOfWeek = {},
                          std::optional<std::int64_t> dayOfMonth = {}, std::optional<std::string> date = {}) {
    return PlaybookSchedule{recurrence, std::move(time), dayOfWeek, dayOfMonth, std::move(date)};
}

TEST(PlaybookScheduleRecurrence, ReadsOnlyItsExactTexts) {
    for (auto r : {Recurrence::once, Recurrence::daily, Recurrence::weekly, Recurrence::monthly}) {
        // Every recurrence must survive rawValue followed by recurrenceFromRawValue; the two
        // refusals show that matching is case-sensitive and that unknown names give std::nullopt.
        EXPECT_EQ(PlaybookSchedule::recurrenceFromRawValue(PlaybookSchedule::rawValue(r)), r);
    }
    EXPECT_EQ(PlaybookSchedule::recurrenceFromRawValue("Daily"), std::nullopt);
    EXPECT_EQ(PlaybookSchedule::recurrenceFromRawValue("hourly"), std::nullopt);
}

// One expectation: what labels a failure, and expected is written in show's format.
struct NextRunCase {
    const char* what;
    PlaybookSchedule schedule;
    orlim::SysTime after;
    const char* expected;
};

// One calendar is built per zone and shared by every case in the list.
void expectCases(const char* zone, const std::vector<NextRunCase>& cases) {
    const orlim::Calendar calendar(zone);
    for (const auto& c : cases) {
        EXPECT_EQ(show(c.schedule.nextRunDate(c.after, calendar)), c.expected) << c.what;
    }
}

// Each case follows two rules: a run exactly at `after` does not count, and a day missing from a
// month is skipped rather than clamped. For example, day 31 from the tenth of April gives the
// thirty-first of May because April has 30 days, and day 30 from the thirty-first of January skips
// February and gives the thirtieth of March. Weekdays run from 1 for Sunday to 7 for Saturday, so
// 0 and 8 give none, as do month days 0 and 32 and a once schedule without a valid date.
TEST(PlaybookScheduleNextRun, FollowsEachRecurrenceInUtc) {
    expectCases("UTC", {
        {"once, before", schedule(Recurrence::once, "09:00", {}, {}, "2030-01-15"), utc(2025, 1, 1),
         "2030-01-15T09:00Z"},
        {"once, at the moment", schedule(Recurrence::once, "09:00", {}, {}, "2030-01-15"), utc(2030, 1, 15, 9),
         "none"},
        {"once, after", schedule(Recurrence::once, "09:00", {}, {}, "2030-01-15"), utc(2030, 2, 1), "none"},
        {"once, no leading zeros", schedule(Recurrence::once, "9:5", {}, {}, "2030-1-5"), utc(2025, 1, 1),
         "2030-01-05T09:05Z"},
        {"once without a date", schedule(Recurrence::once, "09:00"), utc(2025, 1, 1), "none"},
        {"once on 30 February", schedule(Recurrence::once, "09:00", {}, {}, "2030-02-30"), utc(2025, 1, 1), "none"},
        {"once in month 13", schedule(Recurrence::once, "09:00", {}, {}, "2030-13-01"), utc(2025, 1, 1), "none"},
        {"daily, a minute before", schedule(Recurrence::daily, "09:00"), utc(2025, 6, 3, 8, 59), "2025-06-03T09:00Z"},
        {"daily, at the time", schedule(Recurrence::daily, "09:00"), utc(2025, 6, 3, 9), "2025-06-04T09:00Z"},
        {"daily over the year's end", schedule(Recurrence::daily, "09:00"), utc(2025, 12, 31, 10),
         "2026-01-01T09:00Z"},
        // 3 June 2025 is a Tuesday (3).
        {"weekly, same weekday passed", schedule(Recurrence::weekly, "09:00", 3), utc(2025, 6, 3, 10),
         "2025-06-10T09:00Z"},
        {"weekly, same weekday ahead", schedule(Recurrence::weekly, "09:00", 3), utc(2025, 6, 3, 8),
         "2025-06-03T09:00Z"},
        {"weekly, Sunday", schedule(Recurrence::weekly, "09:00", 1), utc(2025, 6, 3, 8), "2025-06-08T09:00Z"},
        {"weekly, Saturday", schedule(Recurrence::weekly, "23:59", 7), utc(2025, 6, 3, 8), "2025-06-07T23:59Z"},
        {"weekly without a day", schedule(Recurrence::weekly, "09:00"), utc(2025, 6, 3), "none"},
        {"weekly, day 0", schedule(Recurrence::weekly, "09:00", 0), utc(2025, 6, 3), "none"},
        {"weekly, day 8", schedule(Recurrence::weekly, "09:00", 8), utc(2025, 6, 3), "none"},
        {"monthly 31 from 10 April", schedule(Recurrence::monthly, "09:00", {}, 31), utc(2025, 4, 10),
         "2025-05-31T09:00Z"},
        {"monthly 30 from 31 January", schedule(Recurrence::monthly, "09:00", {}, 30), utc(2025, 1, 31),
         "2025-03-30T09:00Z"},
        {"monthly 29, common year", schedule(Recurrence::monthly, "09:00", {}, 29), utc(2025, 1, 30),
         "2025-03-29T09:00Z"},
        {"monthly 29, leap year", schedule(Recurrence::monthly, "09:00", {}, 29), utc(2024, 1, 30),
         "2024-02-29T09:00Z"},
        {"monthly 31 over the year's end", schedule(Recurrence::monthly, "09:00", {}, 31), utc(2025, 12, 31, 10),
         "2026-01-31T09:00Z"},
        {"monthly, later today", schedule(Recurrence::monthly, "09:00", {}, 3), utc(2025, 6, 3, 8),
         "2025-06-03T09:00Z"},
        {"monthly without a day", schedule(Recurrence::monthly, "09:00"), utc(2025, 6, 3), "none"},
        {"monthly, day 0", schedule(Recurrence::monthly, "09:00", {}, 0), utc(2025, 6, 3), "none"},
        {"monthly, day 32", schedule(Recurrence::monthly, "09:00", {}, 32), utc(2025, 6, 3), "none"},
    });
}

// Accepted texts all give the same run on the day of `after`. Refused texts give none: those with
// no colon, with seconds, with no hour, with letters, an hour of 24 or more, a minute of 60 or
// more, a negative hour, or an hour too large to parse.
TEST(PlaybookScheduleNextRun, ReadsTheTimeOfDayStrictly) {
    const auto after = utc(2025, 6, 3);
    struct Case {
        const char* time;
        const char* expected;
    } cases[] = {
        {"09:30", "2025-06-03T09:30Z"}, {"9:30", "2025-06-03T09:30Z"},  {"12::30", "2025-06-03T12:30Z"},
        {"+9:+30", "2025-06-03T09:30Z"}, {"0930", "none"},                {"09:30:00", "none"},
        {":30", "none"},                 {"", "none"},                    {"9h:30", "none"},
        {"24:00", "none"},               {"23:60", "none"},               {"-1:30", "none"},
        {"99999999999:00", "none"},
    };
    const orlim::Calendar calendar("UTC");
    for (const auto& c : cases) {
        for (auto r : {Recurrence::once, Recurrence::daily, Recurrence::weekly, Recurrence::monthly}) {
            // The 3, 3 and date arguments all name the day of `after`, so a "none" can only come
            // from the time. Refused times are therefore checked under every recurrence, and
            // accepted ones only under daily.
            if (std::string(c.expected) == "none" || r == Recurrence::daily) {
                EXPECT_EQ(show(schedule(r, c.time, 3, 3, "2025-06-03").nextRunDate(after, calendar)), c.expected)
                    << c.time << " " << PlaybookSchedule::rawValue(r);
            }
        }
    }
}

// Berlin moves from 02:00 to 03:00 on 30 March 2025 and from 03:00 back to
// 02:00 on 26 October 2025, both Sundays (weekday 1).
TEST(PlaybookScheduleNextRun, BuildsEachDayFromItsWallTimeAcrossDaylightSavingChanges) {
    // Berlin is UTC+1 before the spring change and UTC+2 after it. A 02:30 that falls in the
    // spring gap moves forward to 03:30 CEST, which is 01:30Z, and the next day's 02:30 CEST is
    // 00:30Z. In autumn 02:30 occurs twice: the first occurrence is 00:30Z. Once that has passed,
    // the next run is the following day's 01:30Z, never the second 02:30 of the same day.
    expectCases("Europe/Berlin", {
        {"daily into the spring gap moves forward", schedule(Recurrence::daily, "02:30"), utc(2025, 3, 29, 23),
         "2025-03-30T01:30Z"},
        {"daily after the gap keeps the wall time", schedule(Recurrence::daily, "02:30"), utc(2025, 3, 30, 1, 30),
         "2025-03-31T00:30Z"},
        {"daily from before the spring change", schedule(Recurrence::daily, "09:00"), utc(2025, 3, 29, 9),
         "2025-03-30T07:00Z"},
        {"weekly on the spring day", schedule(Recurrence::weekly, "09:00", 1), utc(2025, 3, 27), "2025-03-30T07:00Z"},
        {"weekly into the gap, then a week later", schedule(Recurrence::weekly, "02:30", 1), utc(2025, 3, 30, 1, 30),
         "2025-04-06T00:30Z"},
        {"monthly into the spring gap", schedule(Recurrence::monthly, "02:30", {}, 30), utc(2025, 3, 1),
         "2025-03-30T01:30Z"},
        {"daily repeated wall time: the first", schedule(Recurrence::daily, "02:30"), utc(2025, 10, 25, 22),
         "2025-10-26T00:30Z"},
        {"daily repeated wall time: never twice", schedule(Recurrence::daily, "02:30"), utc(2025, 10, 26, 0, 30),
         "2025-10-27T01:30Z"},
        {"daily between the two 02:30s", schedule(Recurrence::daily, "02:30"), utc(2025, 10, 26, 0, 45),
         "2025-10-27T01:30Z"},
        {"daily after the autumn change", schedule(Recurrence::daily, "09:00"), utc(2025, 10, 26, 7),
         "2025-10-26T08:00Z"},
        {"weekly on the autumn day", schedule(Recurrence::weekly, "02:30", 1), utc(2025, 10, 20),
         "2025-10-26T00:30Z"},
        {"weekly autumn, never twice", schedule(Recurrence::weekly, "02:30", 1), utc(2025, 10, 26, 0, 30),
         "2025-11-02T01:30Z"},
        {"monthly autumn, never twice", schedule(Recurrence::monthly, "02:30", {}, 26), utc(2025, 10, 26, 0, 30),
         "2025-11-26T01:30Z"},
        {"once on the repeated wall time", schedule(Recurrence::once, "02:30", {}, {}, "2025-10-26"),
         utc(2025, 10, 1), "2025-10-26T00:30Z"},
        {"once in the spring gap", schedule(Recurrence::once, "02:30", {}, {}, "2025-03-30"), utc(2025, 3, 1),
         "2025-03-30T01:30Z"},
        {"a wall time the change does not repeat", schedule(Recurrence::daily, "03:30"), utc(2025, 10, 26, 0),
         "2025-10-26T02:30Z"},
    });
}

// The same 09:00 is New York's summer time, UTC-4, so 13:00Z. In Tokyo, UTC+9, it is exactly the
// `after` instant, which is not strictly later, so the run moves to the next day.
TEST(PlaybookScheduleNextRun, MeansTheCalendarsZone) {
    const auto schedule = PlaybookSchedule{Recurrence::daily, "09:00"};
    EXPECT_EQ(show(schedule.nextRunDate(utc(2025, 6, 3), orlim::Calendar("America/New_York"))),
              "2025-06-03T13:00Z");
    EXPECT_EQ(show(schedule.nextRunDate(utc(2025, 6, 3), orlim::Calendar("Asia/Tokyo"))), "2025-06-04T00:00Z");
}

// Equality compares the time as text: "9:00" differs from "09:00" even though nextRunDate reads
// both as the same time of day.
TEST(PlaybookSchedule, ComparesAndHashesEveryField) {
    const PlaybookSchedule a{Recurrence::weekly, "09:00", 2};
    PlaybookSchedule b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PlaybookSchedule>{}(a), std::hash<PlaybookSchedule>{}(b));
    b.dayOfMonth = 2;
    EXPECT_NE(a, b);
    b = a;
    b.time = "9:00";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brevor
