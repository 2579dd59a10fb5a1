// One recurring export of an organisation's objects into a folder the user
// chose: the destination (a bookmark and a path to show), the schedule as
// JSON text, and how the last run went. The library only stores it. Not
// thread-safe: used on the thread of the context that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/scheduled_run_record.hpp"
#include "brevor/playbooks/playbook_schedule.hpp"

namespace brevor {

class BackupScheduleRecord final : public ScheduledRunRecord {
    struct Token {};

public:
    struct Attribute {
        enum : std::size_t {
            id, orgID, destinationBookmark, destinationDisplayPath, scheduleJSON, nextRunAt, lastRunAt,
            lastRunSummary, lastRunSucceeded, createdAt, scheduleEnabled
        };
    };

    static std::shared_ptr<BackupScheduleRecord> make(orlim::Uuid id, orlim::Uuid orgID, ModelBytes destinationBookmark,
                                                      std::string destinationDisplayPath, std::string scheduleJSON,
                                                      std::optional<orlim::SysTime> nextRunAt,
                                                      std::optional<orlim::SysTime> lastRunAt,
                                                      std::optional<std::string> lastRunSummary,
                                                      std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
                                                      bool scheduleEnabled);
    static const ModelEntity& entityDescription();

    explicit BackupScheduleRecord(Token);

    ModelBytes destinationBookmark() const { return read<ModelBytes>(Attribute::destinationBookmark); }
    void setDestinationBookmark(ModelBytes value) { write(Attribute::destinationBookmark, std::move(value)); }
    std::string destinationDisplayPath() const { return read<std::string>(Attribute::destinationDisplayPath); }
    void setDestinationDisplayPath(std::string value) { write(Attribute::destinationDisplayPath, std::move(value)); }
    std::string scheduleJSON() const { return read<std::string>(Attribute::scheduleJSON); }
    void setScheduleJSON(std::string value) { write(Attribute::scheduleJSON, std::move(value)); }
    // `scheduleJSON` read and decoded anew on every call (an access to that
    // attribute); nothing when the text is not a schedule. Stored by writing
    // playbookScheduleJSON of a schedule into `scheduleJSON`.
    std::optional<PlaybookSchedule> schedule() const;
};

}  // namespace brevor
