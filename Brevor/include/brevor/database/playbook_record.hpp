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

#include "brevor/database/scheduled_run_record.hpp"

namespace brevor {

class PlaybookRecord final : public ScheduledRunRecord {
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

    std::string name() const { return read<std::string>(Attribute::name); }
    void setName(std::string value) { write(Attribute::name, std::move(value)); }
    std::string yamlSource() const { return read<std::string>(Attribute::yamlSource); }
    void setYamlSource(std::string value) { write(Attribute::yamlSource, std::move(value)); }
};

}  // namespace brevor
