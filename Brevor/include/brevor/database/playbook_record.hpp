// A playbook stored for one organisation: its name, the whole document as
// YAML text (kept exactly as given, never parsed here) and the bookkeeping of
// its scheduled runs. Not thread-safe: used on the thread of the context
// that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/persistent_model.hpp"

namespace brevor {

class PlaybookRecord final : public PersistentModel {
    struct Token {};

public:
    struct Attribute {
        enum : std::size_t {
            id, orgID, name, yamlSource, nextRunAt, lastRunAt, lastRunSummary, lastRunSucceeded, createdAt,
            scheduleEnabled
        };
    };

    static std::shared_ptr<PlaybookRecord> make(orlim::Uuid id, orlim::Uuid orgID, std::string name,
                                                std::string yamlSource, std::optional<orlim::SysTime> nextRunAt,
                                                std::optional<orlim::SysTime> lastRunAt,
                                                std::optional<std::string> lastRunSummary,
                                                std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
                                                bool scheduleEnabled);
    static const ModelEntity& entityDescription();

    explicit PlaybookRecord(Token);

    orlim::Uuid id() const { return read<orlim::Uuid>(Attribute::id); }
    void setID(const orlim::Uuid& value) { write(Attribute::id, value); }
    orlim::Uuid orgID() const { return read<orlim::Uuid>(Attribute::orgID); }
    void setOrgID(const orlim::Uuid& value) { write(Attribute::orgID, value); }
    std::string name() const { return read<std::string>(Attribute::name); }
    void setName(std::string value) { write(Attribute::name, std::move(value)); }
    std::string yamlSource() const { return read<std::string>(Attribute::yamlSource); }
    void setYamlSource(std::string value) { write(Attribute::yamlSource, std::move(value)); }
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
