// The texts and the moments of the sheet that schedules one backup: its
// title, its note, the moment it starts at and the earliest the date field offers.
#pragma once

#include <string>
#include <string_view>

#include <orlim/clock.hpp>
#include <veltocore/instances/instance_config.hpp>

namespace velto {

struct ScheduleSheetContent {
    static constexpr std::string_view kNote =
        "Runs once. Velto has to be running (it keeps the Mac awake while the backup runs).";

    std::string title;
    orlim::SysTime initialDate;
    orlim::SysTime earliest;

    // Built each time the sheet opens: an hour from `now`, nothing earlier
    // than `now` on offer.
    static ScheduleSheetContent of(const InstanceConfig& instance, orlim::SysTime now);
};

}  // namespace velto
