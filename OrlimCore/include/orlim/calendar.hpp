// The Gregorian calendar in one time zone: the local date and time of a
// moment, the moment of a local date and time, and adding days or hours.
// Immutable; safe to use from several threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orlim/clock.hpp"

namespace orlim {

class Calendar {
public:
    struct Components {
        int year = 0;
        int month = 0;    // 1 = January
        int day = 0;      // of the month
        int hour = 0;     // 0 to 23
        int minute = 0;
        int second = 0;
        int weekday = 0;  // 1 = Sunday ... 7 = Saturday

        bool operator==(const Components&) const = default;
    };

    enum class Unit { Day, Hour };

    // An IANA zone ("Europe/Berlin", "UTC"); empty means the user's zone, fixed
    // when the calendar is made. Throws std::invalid_argument for a zone the
    // time-zone data does not know.
    explicit Calendar(std::string_view timeZone = {});

    const std::string& timeZone() const { return m_timeZone; }

    // The local fields of `time`; its fraction of a second is dropped.
    Components components(SysTime time) const;

    // The moment of a local date and time. Fields out of range carry over
    // (month 13 is January of the next year, 31 April is 1 May, minute 75 is
    // 15 minutes into the next hour); a local time skipped by a daylight-saving
    // change moves forward by the change. Nothing when the result lies outside
    // what SysTime can hold.
    std::optional<SysTime> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

    // `amount` days later (earlier when negative) at the same local time of day,
    // carrying into months and years; or `amount` elapsed hours. The fraction of
    // a second is kept. Nothing when the result lies outside SysTime's range.
    std::optional<SysTime> adding(Unit unit, int amount, SysTime time) const;

private:
    std::string m_timeZone;
};

}  // namespace orlim
