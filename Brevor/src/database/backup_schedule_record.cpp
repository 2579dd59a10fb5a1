/*
 * Defines the persisted backup schedule: a ScheduledRunRecord whose entity adds a destination
 * bookmark, its display path and the schedule as JSON text. make sets the shared run fields first,
 * then these three. schedule() parses the stored JSON on each call.
 */
#include "brevor/database/backup_schedule_record.hpp"

#include "brevor/playbooks/playbook_schedule_json.hpp"

namespace brevor {

const ModelEntity& BackupScheduleRecord::entityDescription() {
    using Kind = ModelAttribute::Kind;
    // Built once, on the first call, and reused after that; the lambda makes blank records for the
    // model layer.
    static const ModelEntity entity{
        "BackupScheduleRecord",
        attributes({
            {"destinationBookmark", Kind::bytes, false, false, std::nullopt},
            {"destinationDisplayPath", Kind::text, false, false, std::nullopt},
            {"scheduleJSON", Kind::text, false, false, std::nullopt},
        }),
        [] { return std::make_shared<BackupScheduleRecord>(Token{}); },
    };
    return entity;
}

BackupScheduleRecord::BackupScheduleRecord(Token) : ScheduledRunRecord(entityDescription()) {}

std::optional<PlaybookSchedule> BackupScheduleRecord::schedule() const {
    // Parsed from the stored text on every call; no parsed result is kept.
    return playbookScheduleFromJSON(scheduleJSON());
}

std::shared_ptr<BackupScheduleRecord> BackupScheduleRecord::make(
    orlim::Uuid id, orlim::Uuid orgID, ModelBytes destinationBookmark, std::string destinationDisplayPath,
    std::string scheduleJSON, std::optional<orlim::SysTime> nextRunAt, std::optional<orlim::SysTime> lastRunAt,
    std::optional<std::string> lastRunSummary, std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
    bool scheduleEnabled) {
    // The Token constructor already ties the record to entityDescription, so only the values
    // remain to be set.
    auto record = std::make_shared<BackupScheduleRecord>(Token{});
    record->setShared(id, orgID, nextRunAt, lastRunAt, std::move(lastRunSummary), lastRunSucceeded, createdAt,
                      scheduleEnabled);
    record->setDestinationBookmark(std::move(destinationBookmark));
    record->setDestinationDisplayPath(std::move(destinationDisplayPath));
    record->setScheduleJSON(std::move(scheduleJSON));
    return record;
}

}  // namespace brevor
