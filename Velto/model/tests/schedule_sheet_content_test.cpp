/*
 * Tests the schedule sheet's content: the title names the instance, the earliest selectable time
 * is now, and the initial date is one hour after now, checked in a given time zone across midnight
 * and into the next year.
 */
#include "veltomodel/schedule_sheet_content.hpp"

#include <gtest/gtest.h>

#include <orlim/date_formatting.hpp>

namespace {

using velto::ScheduleSheetContent;
using namespace std::chrono;

// A UTC time on the given day of December in a fixed year.
orlim::SysTime at(int day, int hour, int minute) {
    return sys_days(year(2026) / 12 / day) + hours(hour) + minutes(minute);
}

// Formats the time to the minute in the given zone, so results compare as text.
std::string local(orlim::SysTime time, std::string_view zone) {
    return orlim::formatDatePattern(time, "yyyy-MM-dd HH:mm", "en_US", zone);
}

TEST(ScheduleSheetContentTest, StartsAnHourFromNowAcrossMidnight) {
    velto::InstanceConfig instance;
    instance.name = "Acme Production";
    struct Case {
        orlim::SysTime now;
        std::string zone;
        std::string expected;
    };
    // One hour after 22:40 UTC is 23:40 UTC, still the same UTC day, yet Berlin's winter clock
    // shows 00:40 the next day.
    const Case cases[] = {
        {at(14, 10, 20), "UTC", "2026-12-14 11:20"},
        {at(14, 23, 40), "UTC", "2026-12-15 00:40"},
        // 23:40 in Berlin is 22:40 UTC.
        {at(14, 22, 40), "Europe/Berlin", "2026-12-15 00:40"},
        {at(31, 23, 30), "UTC", "2027-01-01 00:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const ScheduleSheetContent content = ScheduleSheetContent::of(instance, c.now);
        EXPECT_EQ(content.title, "Schedule a Backup of Acme Production");
        EXPECT_EQ(local(content.initialDate, c.zone), c.expected);
        EXPECT_EQ(content.earliest, c.now);
    }
}

}  // namespace
