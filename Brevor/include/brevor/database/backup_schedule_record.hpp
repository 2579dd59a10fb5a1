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

#include "brevor/database/persistent_model.hpp"
#include "brevor/playbooks/playbook_schedule.hpp"

namespace brevor {

class BackupScheduleRecord final : public PersistentModel {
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

    orlim::Uuid id() const { return read<orlim::Uuid>(Attribute::id); }
    void setID(const orlim::Uuid& value) { write(Attribute::id, value); }
    orlim::Uuid orgID() const { return read<orlim::Uuid>(Attribute::orgID); }
    void setOrgID(const orlim::Uuid& value) { write(Attribute::orgID, value); }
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
    std::optional<orlim::SysTime> nextRunAt() const { return read<std::optional<orlim::SysTime>>(Attribute::nextRunAt); }
    void setNextRunAt(std::optional<orlim::SysTime> value) { write(Attribute::nextRunAt, value); }
    std::optional<orlim::SysTime> lastRunAt() const { return read<std::optional<orlim::SysTime>>(Attribute::lastRunAt); }
    void setLastRunAt(std::optional<orlim::SysTime> value) { write(Attribute::lastRunAt, value); }
    std::optional<std::string> lastRunSummary() const {
        return read<std::optional<std::string>>(Attribute::lastRunSummary);
    }
    void setLastRunSummary(std::optional<std::string> value) { write(Attribute::lastRunSummary, std::move(value)); }
    std::optional<bool> lastRunSucceeded() const { return read<std::optional<bool>>(Attribute::lastRunSucceeded); }
    void setLastRunSucceeded(std::optional<bool> value) { write(Attribute::lastRunSucceeded, value); }
    orlim::SysTime createdAt() const { return read<orlim::SysTime>(Attribute::createdAt); }
    void setCreatedAt(orlim::SysTime value) { write(Attribute::createdAt, value); }
    bool scheduleEnabled() const { return read<bool>(Attribute::scheduleEnabled); }
    void setScheduleEnabled(bool value) { write(Attribute::scheduleEnabled, value); }
};

}  // namespace brevor
