// A one-off backup of one instance at one time, as kept in "schedule.json".
// A plain value; copies are independent.
#pragma once

#include <cstddef>
#include <functional>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

namespace velto {

struct ScheduledRun {
    orlim::Uuid id;
    orlim::Uuid instanceID;  // the InstanceConfig to back up
    orlim::SysTime date;     // when the run becomes due

    // "id", "instanceID" (upper-case UUID text) and "date" (ISO-8601 in UTC,
    // whole seconds).
    orlim::Json toJson() const;
    // All three keys required; the date in ISO-8601 with "Z" or an offset.
    // Throws orlim::JsonError.
    static ScheduledRun fromJson(const orlim::JsonReader& json);

    friend bool operator==(const ScheduledRun&, const ScheduledRun&) = default;
};

}  // namespace velto

template <>
struct std::hash<velto::ScheduledRun> {
    std::size_t operator()(const velto::ScheduledRun& run) const noexcept;
};
