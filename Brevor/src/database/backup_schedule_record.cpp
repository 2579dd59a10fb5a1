#include "brevor/database/backup_schedule_record.hpp"

#include "brevor/playbooks/playbook_schedule_json.hpp"

namespace brevor {

const ModelEntity& BackupScheduleRecord::entityDescription() {
    using Kind = ModelAttribute::Kind;
    static const ModelEntity entity{
        "BackupScheduleRecord",
        {
            {"id", Kind::uuid, false, true, std::nullopt},
            {"orgID", Kind::uuid, false, false, std::nullopt},
            {"destinationBookmark", Kind::bytes, false, false, std::nullopt},
            {"destinationDisplayPath", Kind::text, false, false, std::nullopt},
            {"scheduleJSON", Kind::text, false, false, std::nullopt},
            {"nextRunAt", Kind::date, true, false, std::nullopt},
            {"lastRunAt", Kind::date, true, false, std::nullopt},
            {"lastRunSummary", Kind::text, true, false, std::nullopt},
            {"lastRunSucceeded", Kind::boolean, true, false, std::nullopt},
            {"createdAt", Kind::date, false, false, std::nullopt},
            {"scheduleEnabled", Kind::boolean, false, false, ModelCoding<bool>::encode(true)},
        },
        [] { return std::make_shared<BackupScheduleRecord>(Token{}); },
    };
    return entity;
}

BackupScheduleRecord::BackupScheduleRecord(Token) : PersistentModel(entityDescription()) {}

std::optional<PlaybookSchedule> BackupScheduleRecord::schedule() const {
    return playbookScheduleFromJSON(scheduleJSON());
}

std::shared_ptr<BackupScheduleRecord> BackupScheduleRecord::make(
    orlim::Uuid id, orlim::Uuid orgID, ModelBytes destinationBookmark, std::string destinationDisplayPath,
    std::string scheduleJSON, std::optional<orlim::SysTime> nextRunAt, std::optional<orlim::SysTime> lastRunAt,
    std::optional<std::string> lastRunSummary, std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
    bool scheduleEnabled) {
    auto record = std::make_shared<BackupScheduleRecord>(Token{});
    record->setID(id);
    record->setOrgID(orgID);
    record->setDestinationBookmark(std::move(destinationBookmark));
    record->setDestinationDisplayPath(std::move(destinationDisplayPath));
    record->setScheduleJSON(std::move(scheduleJSON));
    record->setNextRunAt(nextRunAt);
    record->setLastRunAt(lastRunAt);
    record->setLastRunSummary(std::move(lastRunSummary));
    record->setLastRunSucceeded(lastRunSucceeded);
    record->setCreatedAt(createdAt);
    record->setScheduleEnabled(scheduleEnabled);
    return record;
}

}  // namespace brevor
