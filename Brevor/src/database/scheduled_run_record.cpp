/*
 * Supplies the attribute layout and setters shared by records that run on a schedule. A record's
 * own attributes sit between the leading id and orgID and the six run attributes at the end. The
 * setShared method fills the shared ones.
 */
#include "brevor/database/scheduled_run_record.hpp"

namespace brevor {

// For example, two attributes of its own give ten: id and orgID, then the own two, then the six
// run attributes.
std::vector<ModelAttribute> ScheduledRunRecord::attributes(std::vector<ModelAttribute> own) {
    using Kind = ModelAttribute::Kind;
    std::vector<ModelAttribute> all{
        {"id", Kind::uuid, false, true, std::nullopt},
        {"orgID", Kind::uuid, false, false, std::nullopt},
    };
    for (auto& attribute : own) all.push_back(std::move(attribute));
    // New records start with scheduling on: scheduleEnabled's default is the encoded value true.
    std::vector<ModelAttribute> runs{
        {"nextRunAt", Kind::date, true, false, std::nullopt},
        {"lastRunAt", Kind::date, true, false, std::nullopt},
        {"lastRunSummary", Kind::text, true, false, std::nullopt},
        {"lastRunSucceeded", Kind::boolean, true, false, std::nullopt},
        {"createdAt", Kind::date, false, false, std::nullopt},
        {"scheduleEnabled", Kind::boolean, false, false, ModelCoding<bool>::encode(true)},
    };
    // Ties this list to kRunAttributes, so adding a run attribute here also needs that constant
    // changed.
    static_assert(kRunAttributes == 6);
    for (auto& attribute : runs) all.push_back(std::move(attribute));
    return all;
}

ScheduledRunRecord::ScheduledRunRecord(const ModelEntity& entity) : PersistentModel(entity) {}

// Sets only the shared attributes; each subclass sets its own attributes itself.
void ScheduledRunRecord::setShared(const orlim::Uuid& id, const orlim::Uuid& orgID,
                                   std::optional<orlim::SysTime> nextRunAt, std::optional<orlim::SysTime> lastRunAt,
                                   std::optional<std::string> lastRunSummary, std::optional<bool> lastRunSucceeded,
                                   orlim::SysTime createdAt, bool scheduleEnabled) {
    setID(id);
    setOrgID(orgID);
    setNextRunAt(nextRunAt);
    setLastRunAt(lastRunAt);
    setLastRunSummary(std::move(lastRunSummary));
    setLastRunSucceeded(lastRunSucceeded);
    setCreatedAt(createdAt);
    setScheduleEnabled(scheduleEnabled);
}

}  // namespace brevor
