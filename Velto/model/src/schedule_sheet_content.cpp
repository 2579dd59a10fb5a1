#include "veltomodel/schedule_sheet_content.hpp"

namespace velto {

ScheduleSheetContent ScheduleSheetContent::of(const InstanceConfig& instance, orlim::SysTime now) {
    // The calendar adds an hour as an elapsed hour: 23:40 becomes 00:40 of
    // the next day.
    return {"Schedule a Backup of " + instance.name, now + std::chrono::hours(1), now};
}

}  // namespace velto
