/*
 * Formats and parses times with ICU. DateFormatter maps the style enums to an ICU date-time
 * format, formatDuration writes narrow hour, minute and second measures, and formatDatePattern and
 * parseDatePattern share a strict pattern setup. formatRelativeDate measures the calendar distance
 * from a whole-second reference to the date and takes its largest nonzero unit. It rounds that
 * unit for hours and below, or aligns it to unit boundaries for days and above, then hands it to
 * ICU's relative formatter. The relative helpers share one calendar and each sets its time first.
 */
#include "orlim/date_formatting.hpp"
#include "orlim/date_formatter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include "icu_support.hpp"

namespace orlim {
namespace {

// Abbreviated maps to ICU's medium style, not short; the trailing return covers values outside the
// enum.
icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::Omitted: return icu::DateFormat::kNone;
        case DateStyle::Abbreviated: return icu::DateFormat::kMedium;
        case DateStyle::Complete: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Time styles sit one step lower: Shortened is short and Standard is medium.
icu::DateFormat::EStyle icuStyle(TimeStyle style) {
    switch (style) {
        case TimeStyle::Omitted: return icu::DateFormat::kNone;
        case TimeStyle::Shortened: return icu::DateFormat::kShort;
        case TimeStyle::Standard: return icu::DateFormat::kMedium;
    }
    return icu::DateFormat::kNone;
}

std::unique_ptr<icu::SimpleDateFormat> patternFormat(std::string_view pattern, std::string_view locale,
                                                     std::string_view timeZone) {
    auto zone = icu_support::timeZone(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu_support::fromUtf8(pattern),
                                                          icu_support::locale(locale), status);
    icu_support::check(status, "creating a date pattern");
    // adoptTimeZone takes ownership, so the zone is released from its unique_ptr.
    format->adoptTimeZone(zone.release());
    // Strict parsing rejects out-of-range fields, such as a 13th month, instead of rolling them
    // over.
    format->setLenient(false);
    // Literal text must be there in full, as the pattern writes it.
    format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    // Only the given pattern may match; ICU does not try related patterns instead.
    format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    icu_support::check(status, "setting up a date pattern");
    return format;
}

// Relative dates: the units from the largest down, as the platform weighs them.
enum Unit { Year, Month, Week, Day, Hour, Minute, Second, UnitCount };

// Indexed by Unit, so both arrays must keep the enum's order.
constexpr std::array<UCalendarDateFields, UnitCount> kFields = {
    UCAL_YEAR, UCAL_MONTH, UCAL_WEEK_OF_YEAR, UCAL_DATE, UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
constexpr std::array<URelativeDateTimeUnit, UnitCount> kRelativeUnits = {
    UDAT_REL_UNIT_YEAR, UDAT_REL_UNIT_MONTH, UDAT_REL_UNIT_WEEK,  UDAT_REL_UNIT_DAY,
    UDAT_REL_UNIT_HOUR, UDAT_REL_UNIT_MINUTE, UDAT_REL_UNIT_SECOND};
constexpr double kMillisPerSecond = 1000.0;

struct Span {
    Unit unit;
    int value;
};

// The calendar distance from `from` to `to` in the units first..Second, each
// taken whole before the next (so 40 days may be 1 month and 10 days), and the
// milliseconds left over.
struct Difference {
    std::array<int, UnitCount> values{};
    double remainderMillis = 0;

    // Searches from first toward smaller units; nullopt when every value is zero, as for equal
    // times.
    std::optional<Span> largestNonZero(Unit first = Year) const {
        for (int u = first; u < UnitCount; ++u) {
            if (values[static_cast<std::size_t>(u)] != 0) {
                return Span{static_cast<Unit>(u), values[static_cast<std::size_t>(u)]};
            }
        }
        return std::nullopt;
    }
};

Difference difference(icu::Calendar& calendar, UDate from, UDate to, Unit first = Year) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(from, status);
    Difference d;
    for (int u = first; u < UnitCount; ++u) {
        // fieldDifference also advances the calendar by the amount it counts, so each smaller unit
        // measures only what is left. From the 1st of a month to 2 days and 6 hours past the 1st
        // of the next gives Month 1, Week 0, Day 2, Hour 6.
        d.values[static_cast<std::size_t>(u)] = calendar.fieldDifference(to, kFields[static_cast<std::size_t>(u)], status);
    }
    // Whatever is below a second is left as milliseconds; status is checked once for all steps.
    d.remainderMillis = to - calendar.getTime(status);
    icu_support::check(status, "measuring a calendar distance");
    return d;
}

UDate shifted(icu::Calendar& calendar, UDate date, Unit unit, int amount) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date, status);
    // Adding through the calendar follows its rules for month lengths and zone offsets.
    calendar.add(kFields[unit], amount, status);
    const UDate result = calendar.getTime(status);
    icu_support::check(status, "moving a date");
    return result;
}

// Hours, minutes and seconds round to the nearest unit by the next smaller
// one; a rounding that fills the unit (59m 40s) moves up to the next (1 hour).
Span roundedSpan(icu::Calendar& calendar, UDate reference, UDate date, Unit largestUnit) {
    // Counting starts at largestUnit, so larger units stay zero and the whole span is expressed in
    // it.
    Difference d = difference(calendar, reference, date, largestUnit);
    // A leftover of half a second or more rounds the seconds away from zero.
    if (std::abs(d.remainderMillis) >= kMillisPerSecond / 2) {
        d.values[Second] += d.remainderMillis > 0 ? 1 : -1;
    }
    Span span = d.largestNonZero(largestUnit).value_or(Span{Second, 0});
    span.value = d.values[span.unit];
    // The next smaller unit decides the rounding: 60 of it per hour or minute, and 1000 ms per
    // second.
    const double smaller = span.unit == Second ? d.remainderMillis : d.values[span.unit + 1];
    const double perUnit = span.unit == Second ? kMillisPerSecond : 60;
    if (std::abs(smaller) * 2 >= perUnit) {
        span.value += smaller > 0 ? 1 : -1;
    }
    // Recounts from the rounded start to see whether rounding filled a unit. For a date 59m 40s
    // before the reference, the span rounds to -60 minutes, and recounting from one hour later
    // gives Hour -1.
    const UDate start = shifted(calendar, date, span.unit, -span.value);
    const auto recounted = difference(calendar, start, date).largestNonZero();
    if (recounted && recounted->unit != span.unit) {
        return *recounted;
    }
    return span;
}

// Days and longer count from the boundary of the unit that holds the
// reference: its start for a later date, its last second for an earlier one.
std::optional<Span> alignedSpan(icu::Calendar& calendar, UDate reference, UDate date, Unit unit) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(reference, status);
    if (unit == Week) {
        // back is the number of days since the locale's first weekday: with Sunday first, a
        // Wednesday gives 3.
        const int back = (calendar.get(UCAL_DAY_OF_WEEK, status) - calendar.getFirstDayOfWeek(status) + 7) % 7;
        calendar.add(UCAL_DATE, -back, status);
    }
    if (unit == Year) {
        calendar.set(UCAL_MONTH, 0);
    }
    if (unit == Year || unit == Month) {
        calendar.set(UCAL_DATE, 1);
    }
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    // start opens the unit that holds the reference; end is one second before the next unit opens.
    const UDate start = calendar.getTime(status);
    calendar.add(kFields[unit], 1, status);
    const UDate end = calendar.getTime(status) - kMillisPerSecond;
    icu_support::check(status, "finding a calendar boundary");
    // Example for days: a reference at 01:00 and a date at 19:00 two calendar days earlier is Day
    // -1 by plain count. Counting from 23:59:59 of the reference day gives Day -2.
    return difference(calendar, reference < date ? start : end, date).largestNonZero();
}

}  // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;  // none when both styles are omitted
};

DateFormatter::DateFormatter(DateStyle date, TimeStyle timeStyle, std::string_view locale,
                             std::string_view timeZone)
    : m_impl(std::make_unique<Impl>()) {
    // With both styles omitted, no ICU format is made and format returns an empty string.
    if (date == DateStyle::Omitted && timeStyle == TimeStyle::Omitted) {
        return;
    }
    auto zone = icu_support::timeZone(timeZone);
    m_impl->format.reset(
        icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(timeStyle), icu_support::locale(locale)));
    if (!m_impl->format) {
        throw std::runtime_error("creating a date format failed");
    }
    m_impl->format->adoptTimeZone(zone.release());
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(SysTime time) const {
    if (!m_impl->format) {
        return {};
    }
    icu::UnicodeString out;
    m_impl->format->format(icu_support::toUDate(time), out);
    return icu_support::toUtf8(out);
}

std::string formatDate(SysTime time, DateStyle date, TimeStyle timeStyle, std::string_view locale,
                       std::string_view timeZone) {
    // Builds a fresh formatter on each call; keep a DateFormatter to reuse one.
    return DateFormatter(date, timeStyle, locale, timeZone).format(time);
}

std::string formatRelativeDate(SysTime time, SysTime now, std::string_view locale, std::string_view timeZone) {
    auto zone = icu_support::timeZone(timeZone);
    const icu::Locale icuLocale = icu_support::locale(locale);
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the released zone.
    icu::GregorianCalendar calendar(zone.release(), icuLocale, status);
    icu_support::check(status, "creating a calendar");

    // Only whole seconds count: the reference is moved to a whole number of
    // seconds from the date.
    const double seconds = std::chrono::duration<double>(now - time).count();
    const UDate date = icu_support::toUDate(time);
    // Example: 90.4 seconds between them puts the reference exactly 90000 ms after the date.
    const UDate reference = date + std::round(seconds) * kMillisPerSecond;

    Span span = difference(calendar, reference, date).largestNonZero().value_or(Span{Second, 0});
    // Hour, Minute and Second come after Day in Unit, so they take the rounding path; days and
    // longer take the aligned one.
    if (span.unit >= Hour) {
        span = roundedSpan(calendar, reference, date, span.unit);
    } else if (auto aligned = alignedSpan(calendar, reference, date, span.unit)) {
        span = *aligned;
    }

    // Long unit names, with no capitalization context.
    icu::RelativeDateTimeFormatter formatter(icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu_support::check(status, "creating a relative date format");
    icu::UnicodeString out;
    formatter.format(static_cast<double>(span.value), kRelativeUnits[span.unit], out, status);
    icu_support::check(status, "formatting a relative date");
    return icu_support::toUtf8(out);
}

std::string formatDuration(std::chrono::seconds duration, std::string_view locale) {
    // Negative durations are shown as zero.
    const long long total = std::max<long long>(duration.count(), 0);
    // Example: 3725 s splits into 1 h, 2 min and 5 s; hours are not wrapped into days.
    const std::array<long long, 3> values = {total / 3600, total / 60 % 60, total % 60};
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    measures.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Zero parts are dropped, except seconds when nothing else was added: 3600 s shows only
        // hours, and 0 s still shows 0 seconds.
        if (values[i] == 0 && !(i == 2 && measures.empty())) {
            continue;
        }
        icu::MeasureUnit* unit = i == 0   ? icu::MeasureUnit::createHour(status)
                                 : i == 1 ? icu::MeasureUnit::createMinute(status)
                                          : icu::MeasureUnit::createSecond(status);
        // The Measure adopts the unit object, so it is not freed here.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(values[i])), unit, status);
    }
    icu::MeasureFormat format(icu_support::locale(locale), UMEASFMT_WIDTH_NARROW, status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position, status);
    icu_support::check(status, "formatting a duration");
    return icu_support::toUtf8(out);
}

std::string formatDatePattern(SysTime time, std::string_view pattern, std::string_view locale,
                              std::string_view timeZone) {
    auto format = patternFormat(pattern, locale, timeZone);
    icu::UnicodeString out;
    format->format(icu_support::toUDate(time), out);
    return icu_support::toUtf8(out);
}

std::optional<SysTime> parseDatePattern(std::string_view text, std::string_view pattern, std::string_view locale,
                                        std::string_view timeZone) {
    auto format = patternFormat(pattern, locale, timeZone);
    const icu::UnicodeString input = icu_support::fromUtf8(text);
    icu::ParsePosition position(0);
    const UDate date = format->parse(input, position);
    // Fails unless the parse succeeded and consumed the whole input; trailing text is not ignored.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return icu_support::fromUDate(date);
}

}  // namespace orlim
