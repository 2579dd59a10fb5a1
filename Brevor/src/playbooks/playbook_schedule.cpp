/*
 * Computes the next run moment of a playbook schedule after a given time, in a calendar's zone.
 * The wall time ("H:M") and the one-off date ("Y-M-D") are parsed strictly, and any parse failure
 * or out-of-range field makes nextRunDate give no run. Each recurrence picks candidate days and
 * turns each day into a moment through candidate(), which resolves a repeated wall time to its
 * earlier moment. The first candidate strictly after the given time is returned.
 */
#include "brevor/playbooks/playbook_schedule.hpp"

#include <chrono>
#include <limits>
#include <vector>

#include "playbooks/hash_combine.hpp"

namespace brevor {
namespace {

using namespace std::chrono;
using orlim::Calendar;
using orlim::SysTime;

// Pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // Each pass takes the text up to the next separator or the end. For example, "12:30" yields
    // "12" then "30", and "12::30" also yields two pieces because the empty one is dropped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            result.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// An optional sign, then decimal digits, nothing else; within int.
std::optional<int> decimal(std::string_view text) {
    std::size_t i = 0;
    // A lone "+" or "-" has no digits and gives nullopt; magnitudes up to int's maximum are
    // accepted with either sign.
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        // Checked after every digit, so the long long never grows more than one digit past int's
        // range.
        if (value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

struct WallTime {
    int hour;
    int minute;
};

// Hours and minutes out of range would carry into another day or hour.
std::optional<WallTime> hourMinute(std::string_view time) {
    const auto parts = pieces(time, ':');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const auto hour = decimal(parts[0]);
    const auto minute = decimal(parts[1]);
    // "24:00" and "7:60" both fail here, while "7:05" gives hour 7, minute 5.
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) {
        return std::nullopt;
    }
    return WallTime{*hour, *minute};
}

std::optional<year_month_day> scheduledDay(const std::optional<std::string>& date) {
    if (!date) {
        return std::nullopt;
    }
    const auto parts = pieces(*date, '-');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto y = decimal(parts[0]);
    const auto m = decimal(parts[1]);
    const auto d = decimal(parts[2]);
    // These are rough bounds; ok() then applies the real month length, so "2024-02-29" passes and
    // "2023-02-29" is refused.
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) {
        return std::nullopt;
    }
    const year_month_day day{year{*y}, month{static_cast<unsigned>(*m)}, ::std::chrono::day{static_cast<unsigned>(*d)}};
    if (!day.ok()) {
        return std::nullopt;  // 30 February is no date, not 2 March
    }
    return day;
}

// The wall time as if the zone were UTC, less the moment: the zone's offset.
seconds offsetAt(const Calendar& calendar, SysTime moment) {
    const Calendar::Components c = calendar.components(moment);
    // Example: in a zone at UTC+2, a moment at 10:00 UTC shows 12:00, so the offset is 7200
    // seconds.
    const sys_days day{year{c.year} / month{static_cast<unsigned>(c.month)} / static_cast<unsigned>(c.day)};
    const seconds wall = day.time_since_epoch() + hours{c.hour} + minutes{c.minute} + seconds{c.second};
    return wall - floor<seconds>(moment).time_since_epoch();
}

// The first moment of `day` that shows the wall time. The calendar takes the
// later of two moments that show a wall time repeated when the clocks go
// back; the earlier one keeps a daily run from firing twice.
std::optional<SysTime> candidate(const Calendar& calendar, year_month_day day, WallTime time) {
    if (!day.ok()) {
        return std::nullopt;
    }
    const auto built = calendar.date(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                                     static_cast<int>(static_cast<unsigned>(day.day())), time.hour, time.minute);
    if (!built) {
        return std::nullopt;
    }
    // No zone changes its offset twice within three hours.
    constexpr auto kLookBack = hours{3};
    // Subtracting the look-back from a moment this close to the minimum would go below SysTime's
    // range, so such a moment is kept as built.
    if (*built < SysTime::min() + kLookBack) {
        return built;
    }
    const seconds before = offsetAt(calendar, *built - kLookBack);
    const seconds now = offsetAt(calendar, *built);
    // Example: clocks go back from +2 to +1 at 03:00 local, and the calendar builds 02:30 as 01:30
    // UTC. Three hours earlier the offset was +2, one hour more, so 00:30 UTC is tried; it shows
    // 02:30 too and is returned.
    if (before > now) {
        const SysTime earlier = *built - (before - now);
        const Calendar::Components c = calendar.components(earlier);
        // The shifted moment counts only if it shows the same day and wall time. With the same
        // change, 03:30 shifts to a moment showing 02:30, so the built moment stays.
        if (c.year == static_cast<int>(day.year()) && c.month == static_cast<int>(static_cast<unsigned>(day.month())) &&
            c.day == static_cast<int>(static_cast<unsigned>(day.day())) && c.hour == time.hour &&
            c.minute == time.minute) {
            return earlier;
        }
    }
    return built;
}

year_month_day dayOf(const Calendar& calendar, SysTime moment) {
    const Calendar::Components c = calendar.components(moment);
    return year{c.year} / month{static_cast<unsigned>(c.month)} / static_cast<unsigned>(c.day);
}

year_month_day plusDays(year_month_day day, int count) { return year_month_day{sys_days{day} + days{count}}; }

}  // namespace

std::string_view PlaybookSchedule::rawValue(Recurrence recurrence) {
    switch (recurrence) {
        case Recurrence::once:
            return "once";
        case Recurrence::daily:
            return "daily";
        case Recurrence::weekly:
            return "weekly";
        case Recurrence::monthly:
            return "monthly";
    }
    return "daily";
}

std::optional<PlaybookSchedule::Recurrence> PlaybookSchedule::recurrenceFromRawValue(std::string_view text) {
    for (Recurrence r : {Recurrence::once, Recurrence::daily, Recurrence::weekly, Recurrence::monthly}) {
        if (rawValue(r) == text) {
            return r;
        }
    }
    return std::nullopt;
}

std::optional<SysTime> PlaybookSchedule::nextRunDate(SysTime after, const Calendar& calendar) const {
    const auto wall = hourMinute(time);
    if (!wall) {
        return std::nullopt;
    }
    switch (recurrence) {
        case Recurrence::once: {
            const auto day = scheduledDay(date);
            if (!day) {
                return std::nullopt;
            }
            const auto run = candidate(calendar, *day, *wall);
            // A one-off run must be strictly after `after`; a date already past gives no run.
            if (run && *run > after) {
                return run;
            }
            return std::nullopt;
        }
        case Recurrence::daily: {
            const year_month_day today = dayOf(calendar, after);
            const auto run = candidate(calendar, today, *wall);
            // If today's moment can't be built, there is no result, and tomorrow is not tried.
            if (!run) {
                return std::nullopt;
            }
            if (*run > after) {
                return run;
            }
            // Today's time has passed, e.g. 08:00 asked after 09:00, so tomorrow's 08:00 is taken.
            return candidate(calendar, plusDays(today, 1), *wall);
        }
        case Recurrence::weekly: {
            // The weekday is compared with the calendar's components, so 1–7 follow the calendar's
            // own numbering.
            if (!dayOfWeek || *dayOfWeek < 1 || *dayOfWeek > 7) {
                return std::nullopt;
            }
            const year_month_day today = dayOf(calendar, after);
            // The day of `after` and the seven after it: every weekday, that of
            // `after` twice.
            for (int offset = 0; offset < 8; ++offset) {
                const auto run = candidate(calendar, plusDays(today, offset), *wall);
                if (!run) {
                    return std::nullopt;
                }
                // The weekday is read from the built moment, and equal times fail the strict `>`,
                // so the same weekday a week later is reached through offset 7.
                if (calendar.components(*run).weekday == *dayOfWeek && *run > after) {
                    return run;
                }
            }
            return std::nullopt;
        }
        case Recurrence::monthly: {
            if (!dayOfMonth || *dayOfMonth < 1 || *dayOfMonth > 31) {
                return std::nullopt;
            }
            const year_month_day today = dayOf(calendar, after);
            const year_month first = today.year() / today.month();
            // The current month and the twelve after it. Example: dayOfMonth 31 asked on 5 April
            // skips April, which has 30 days, and returns 31 May.
            for (int offset = 0; offset <= 12; ++offset) {
                const year_month month = first + months{offset};
                const year_month_day day = month / static_cast<unsigned>(*dayOfMonth);
                if (!day.ok()) {
                    continue;  // too short a month: skipped, never shortened
                }
                const auto run = candidate(calendar, day, *wall);
                // The built moment must still show the requested day of month and lie strictly
                // after `after`; otherwise the next month is tried.
                if (!run || calendar.components(*run).day != *dayOfMonth || *run <= after) {
                    continue;
                }
                return run;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace brevor

std::size_t std::hash<brevor::PlaybookSchedule>::operator()(const brevor::PlaybookSchedule& s) const noexcept {
    // All five fields feed the hash, so schedules equal in every field hash equally.
    return brevor::playbook_hash::of(s.recurrence, s.time, s.dayOfWeek, s.dayOfMonth, s.date);
}
