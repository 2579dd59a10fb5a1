/*
 * Converts a scheduled run to and from its JSON record: the run id, the instance id as UUID
 * strings, and the date in BackupFormat's encoding. The std::hash specialization combines the same
 * three fields.
 */
#include "veltocore/instances/scheduled_run.hpp"

#include <optional>
#include <string_view>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// A missing key or a string that is not a UUID goes to the reader's error path; the return relies
// on fail not returning.
orlim::Uuid readUuid(const orlim::JsonReader& json, std::string_view key) {
    orlim::JsonReader node = json.at(key);
    std::optional<orlim::Uuid> uuid = orlim::Uuid::parse(node.string());
    if (!uuid) {
        node.fail("not a UUID");
    }
    return *uuid;
}

}  // namespace

orlim::Json ScheduledRun::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["id"] = id.string();
    json["instanceID"] = instanceID.string();
    // encodeDate here must match decodeDate in fromJson, or stored schedules would not read back.
    json["date"] = BackupFormat::encodeDate(date);
    return json;
}

ScheduledRun ScheduledRun::fromJson(const orlim::JsonReader& json) {
    return ScheduledRun{readUuid(json, "id"), readUuid(json, "instanceID"),
                        BackupFormat::decodeDate(json.at("date"))};
}

}  // namespace velto

// Combines both ids and the date's raw tick count with the boost-style hash_combine step.
std::size_t std::hash<velto::ScheduledRun>::operator()(const velto::ScheduledRun& run) const noexcept {
    std::size_t seed = std::hash<orlim::Uuid>{}(run.id);
    seed ^= std::hash<orlim::Uuid>{}(run.instanceID) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<orlim::SysTime::rep>{}(run.date.time_since_epoch().count()) + 0x9e3779b97f4a7c15ULL +
            (seed << 6) + (seed >> 2);
    return seed;
}
