/*
 * Checks BackupInterval::check, which decides from the last backup time, a minimum in hours, an
 * interrupted flag and the current time whether a run may start. A refusal carries the last time
 * and the next allowed time. The tests cover the exact boundary, the cases that always allow a
 * run, clamping of huge minimums, equality of decisions, and describe, which puts an hour count
 * into words.
 */
#include "veltocore/engine/backup_interval.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include <orlim/iso8601.hpp>

namespace velto {
namespace {

using orlim::SysTime;
using Decision = BackupInterval::Decision;

// Dereferences the parse result, so each literal must be a valid ISO 8601 time.
SysTime at(const char* iso) {
    return *orlim::parseISO8601(iso);
}

// With 24 hours, the next allowed time is last plus one day. One second or one nanosecond before
// it is too soon; exactly at it is allowed.
TEST(BackupIntervalTest, AllowedFromExactlyTheNextTime) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T09:59:59Z")),
              Decision::tooSoon(last, at("2026-03-02T10:00:00Z")));
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T10:00:00Z")), Decision::allowed());
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T10:00:00Z") - std::chrono::nanoseconds(1)),
              Decision::tooSoon(last, at("2026-03-02T10:00:00Z")));
}

// A zero or negative minimum, an interrupted last run, or no last backup each allow a run at once.
TEST(BackupIntervalTest, NoMinimumInterruptedOrNoBackupIsAllowed) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    const SysTime soon = last + std::chrono::seconds(1);
    EXPECT_TRUE(BackupInterval::check(last, 0, false, soon).isAllowed());
    EXPECT_TRUE(BackupInterval::check(last, -5, false, soon).isAllowed());
    EXPECT_TRUE(BackupInterval::check(last, 24, true, last + std::chrono::minutes(1)).isAllowed());
    EXPECT_TRUE(BackupInterval::check(std::nullopt, 24, false, soon).isAllowed());
}

// An int64 maximum of hours would overflow last plus minimum; next is clamped to SysTime::max
// instead.
TEST(BackupIntervalTest, HugeMinimumsStayTooSoonWithoutOverflow) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    Decision decision = BackupInterval::check(last, std::numeric_limits<std::int64_t>::max(), false,
                                              at("2200-01-01T00:00:00Z"));
    ASSERT_EQ(decision.kind(), Decision::Kind::tooSoon);
    EXPECT_EQ(decision.last(), last);
    EXPECT_EQ(decision.next(), SysTime::max());
}

TEST(BackupIntervalTest, DecisionsCompareByCaseAndDates) {
    const SysTime a = at("2026-03-01T10:00:00Z");
    const SysTime b = at("2026-03-02T10:00:00Z");
    EXPECT_EQ(Decision::tooSoon(a, b), Decision::tooSoon(a, b));
    EXPECT_NE(Decision::tooSoon(a, b), Decision::tooSoon(a, a));
    EXPECT_NE(Decision::tooSoon(a, b), Decision::allowed());
}

// Multiples of 168 are given in weeks (1680 is 10 weeks) and other multiples of 24 in days (720 is
// 30 days). Anything else stays in hours, such as 25, and a count of 1 is singular.
TEST(BackupIntervalTest, DescribeWordsWeeksBeforeDaysBeforeHours) {
    struct Case {
        std::int64_t hours;
        const char* text;
    } cases[] = {{0, "no minimum"}, {1, "1 hour"},    {6, "6 hours"},   {12, "12 hours"},
                 {25, "25 hours"},  {24, "1 day"},    {48, "2 days"},   {72, "3 days"},
                 {720, "30 days"},  {168, "1 week"},  {336, "2 weeks"}, {1008, "6 weeks"},
                 {8760, "365 days"}, {1680, "10 weeks"}};
    for (const Case& c : cases) {
        EXPECT_EQ(BackupInterval::describe(c.hours), c.text) << c.hours;
    }
}

}  // namespace
}  // namespace velto
