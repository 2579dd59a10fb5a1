/*
 * Checks the JSON form of a playbook schedule in both directions. The text writer emits the keys
 * in the order recurrence, time, dayOfWeek, dayOfMonth, date and leaves out absent optionals. The
 * text reader and the tree decoder both give back an equal schedule. Reading returns std::nullopt
 * for anything that is not a schedule instead of throwing, while writing a time that is not UTF-8
 * throws orlim::JsonError.
 */
#include "brevor/playbooks/playbook_schedule_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevor {
namespace {

using Recurrence = PlaybookSchedule::Recurrence;

TEST(PlaybookScheduleJson, WritesTheMappingsKeysInOrderAndReadsThemBack) {
    struct Case {
        PlaybookSchedule schedule;
        std::string text;
    };
    const Case cases[] = {
        {PlaybookSchedule(Recurrence::daily, "09:00"), R"({"recurrence":"daily","time":"09:00"})"},
        {PlaybookSchedule(Recurrence::weekly, "9:30", 2), R"({"recurrence":"weekly","time":"9:30","dayOfWeek":2})"},
        {PlaybookSchedule(Recurrence::monthly, "23:59", std::nullopt, 31),
         R"({"recurrence":"monthly","time":"23:59","dayOfMonth":31})"},
        {PlaybookSchedule(Recurrence::once, "a/\"b\"", 1, 2, "2030-01-15"),
         R"({"recurrence":"once","time":"a\/\"b\"","dayOfWeek":1,"dayOfMonth":2,"date":"2030-01-15"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playbookScheduleJSON(c.schedule), c.text);
        EXPECT_EQ(playbookScheduleFromJSON(c.text), c.schedule) << c.text;
        // The round trip through an orlim::Json tree exercises the JsonCoding specialisation
        // separately from the string functions.
        const orlim::Json tree = JsonCoding<PlaybookSchedule>::encode(c.schedule);
        EXPECT_EQ(JsonCoding<PlaybookSchedule>::decode(orlim::JsonReader(tree)), c.schedule) << c.text;
    }
    EXPECT_THROW(playbookScheduleJSON(PlaybookSchedule(Recurrence::daily, "\xff")), orlim::JsonError);
}

TEST(PlaybookScheduleJson, RefusesWhatIsNotASchedule) {
    const char* refused[] = {
        "",
        "daily at nine",
        "[]",
        R"({"time":"09:00"})",
        R"({"recurrence":"daily"})",
        R"({"recurrence":"Daily","time":"09:00"})",
        R"({"recurrence":"hourly","time":"09:00"})",
        R"({"recurrence":"daily","time":900})",
        R"({"recurrence":"daily","time":null})",
        R"({"recurrence":"weekly","time":"09:00","dayOfWeek":"2"})",
        R"({"recurrence":"weekly","time":"09:00","dayOfWeek":2.5})",
        R"({"recurrence":"once","time":"09:00","date":20300115})",
    };
    // Each refused text must give std::nullopt, not an exception, or the test fails.
    for (const char* text : refused) EXPECT_EQ(playbookScheduleFromJSON(text), std::nullopt) << text;

    // Values whose meaning is unambiguous are still read: 3.0 becomes day 3, a null date counts as
    // absent, and the unknown key x is ignored.
    EXPECT_EQ(playbookScheduleFromJSON(R"({"recurrence":"weekly","time":"09:00","dayOfWeek":3.0,"date":null,"x":1})"),
              PlaybookSchedule(Recurrence::weekly, "09:00", 3));
}

}  // namespace
}  // namespace brevor
