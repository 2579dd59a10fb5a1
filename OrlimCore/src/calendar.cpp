/*
 * Converts between instants and local calendar fields in one time zone, and adds days or hours,
 * through ICU's Gregorian calendar. Each call builds its own lenient calendar object, so no
 * mutable ICU state is shared between calls.
 */
#include "orlim/calendar.hpp"

#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/gregocal.h>

#include "icu_support.hpp"
#include "orlim/user_locale.hpp"

namespace orlim {
namespace {

std::unique_ptr<icu::GregorianCalendar> makeCalendar(const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: weekday numbering is fixed, and nothing here depends on
    // where a week starts.
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu_support::timeZone(zone).release(),
                                                             icu::Locale::getRoot(), status);
    icu_support::check(status, "creating a calendar");
    // Lenient fields roll over instead of failing: date(2024, 2, 30) gives 1 March 2024.
    calendar->setLenient(true);
    return calendar;
}

// Whole milliseconds for ICU and the rest, so arithmetic keeps the fraction.
std::pair<UDate, SysTime::duration> splitMillis(SysTime time) {
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch());
    // Flooring keeps the rest non-negative: -1.5 ms splits into -2 ms and +0.5 ms.
    return {static_cast<UDate>(millis.count()), time.time_since_epoch() - millis};
}

}  // namespace

Calendar::Calendar(std::string_view timeZone) : m_timeZone(timeZone.empty() ? userTimeZone() : timeZone) {
    makeCalendar(m_timeZone);  // rejects an unknown zone now rather than on first use
}

Calendar::Components Calendar::components(SysTime time) const {
    auto calendar = makeCalendar(m_timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(splitMillis(time).first, status);
    Components c;
    c.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0. The extended year numbers the years before 1 AD as 0, -1 and so
    // on, instead of counting by era.
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar->get(UCAL_MINUTE, status);
    c.second = calendar->get(UCAL_SECOND, status);
    // ICU numbers weekdays from 1 (Sunday) to 7 (Saturday).
    c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    icu_support::check(status, "reading calendar fields");
    return c;
}

std::optional<SysTime> Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
    auto calendar = makeCalendar(m_timeZone);
    // Clearing first leaves the unset fields, milliseconds included, at zero rather than at the
    // current time.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return icu_support::fromUDate(result);
}

std::optional<SysTime> Calendar::adding(Unit unit, int amount, SysTime time) const {
    auto calendar = makeCalendar(m_timeZone);
    const auto [millis, rest] = splitMillis(time);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(millis, status);
    // Adding days keeps the wall-clock time across a daylight-saving change; adding hours moves by
    // elapsed time.
    calendar->add(unit == Unit::Day ? UCAL_DATE : UCAL_HOUR, amount, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto moved = icu_support::fromUDate(result);
    // The sub-millisecond rest is added back. A result that would pass SysTime::max gives nothing
    // instead.
    if (!moved || *moved > SysTime::max() - rest) {
        return std::nullopt;
    }
    return *moved + rest;
}

}  // namespace orlim
