/*
 * Formats a scheduled run's date as a complete date with a short time, in the caller's locale and
 * time zone.
 */
#include "veltomodel/instance_page_schedule.hpp"

#include <orlim/date_formatting.hpp>

namespace velto {

std::string InstancePageSchedule::lineText(orlim::SysTime date, std::string_view locale, std::string_view timeZone) {
    return orlim::formatDate(date, orlim::DateStyle::Complete, orlim::TimeStyle::Shortened, locale, timeZone);
}

}  // namespace velto
