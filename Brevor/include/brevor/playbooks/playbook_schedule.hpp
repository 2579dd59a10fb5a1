// When a host runs a playbook or an export again: the schedule record of a
// playbook document and the calculation of its next run. A value; safe to
// share between threads once built.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orlim/calendar.hpp"
#include "orlim/clock.hpp"

namespace brevor {

struct PlaybookSchedule {
    enum class Recurrence { once, daily, weekly, monthly };

    static std::string_view rawValue(Recurrence recurrence);
    // Exact and case-sensitive; nothing for any other text.
    static std::optional<Recurrence> recurrenceFromRawValue(std::string_view text);

    PlaybookSchedule(Recurrence recurrence, std::string time, std::optional<std::int64_t> dayOfWeek = std::nullopt,
                     std::optional<std::int64_t> dayOfMonth = std::nullopt,
                     std::optional<std::string> date = std::nullopt)
        : recurrence(recurrence),
          time(std::move(time)),
          dayOfWeek(dayOfWeek),
          dayOfMonth(dayOfMonth),
          date(std::move(date)) {}

    Recurrence recurrence;
    // "HH:mm" in the calendar's time zone, kept as written.
    std::string time;
    // 1 Sunday to 7 Saturday; for weekly.
    std::optional<std::int64_t> dayOfWeek;
    // For monthly; a month without that day is skipped, never shortened.
    std::optional<std::int64_t> dayOfMonth;
    // "yyyy-MM-dd"; for once.
    std::optional<std::string> date;

    // The next run strictly after `after`, in the calendar's time zone; nothing
    // when the schedule has no further run or cannot be read (a time that is
    // not hours and minutes, an hour over 23, a minute over 59, a day of week
    // outside 1 to 7, a day of month outside 1 to 31, a date that does not
    // exist). Each run is the first moment of its day that shows the wall
    // time; a wall time skipped by a daylight-saving change moves forward by
    // the change. Reads no clock.
    std::optional<orlim::SysTime> nextRunDate(orlim::SysTime after, const orlim::Calendar& calendar) const;

    bool operator==(const PlaybookSchedule&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookSchedule> {
    std::size_t operator()(const brevor::PlaybookSchedule& schedule) const noexcept;
};
