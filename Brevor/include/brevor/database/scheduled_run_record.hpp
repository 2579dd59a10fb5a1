// What a stored playbook and a backup schedule share: the record's id, its
// organisation and the bookkeeping of its scheduled runs. Not thread-safe:
// used on the thread of the context that holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/persistent_model.hpp"

namespace brevor {

class ScheduledRunRecord : public PersistentModel {
public:
    orlim::Uuid id() const { return read<orlim::Uuid>(kID); }
    void setID(const orlim::Uuid& value) { write(kID, value); }
    orlim::Uuid orgID() const { return read<orlim::Uuid>(kOrgID); }
    void setOrgID(const orlim::Uuid& value) { write(kOrgID, value); }
    std::optional<orlim::SysTime> nextRunAt() const { return read<std::optional<orlim::SysTime>>(run(0)); }
    void setNextRunAt(std::optional<orlim::SysTime> value) { write(run(0), value); }
    std::optional<orlim::SysTime> lastRunAt() const { return read<std::optional<orlim::SysTime>>(run(1)); }
    void setLastRunAt(std::optional<orlim::SysTime> value) { write(run(1), value); }
    std::optional<std::string> lastRunSummary() const { return read<std::optional<std::string>>(run(2)); }
    void setLastRunSummary(std::optional<std::string> value) { write(run(2), std::move(value)); }
    std::optional<bool> lastRunSucceeded() const { return read<std::optional<bool>>(run(3)); }
    void setLastRunSucceeded(std::optional<bool> value) { write(run(3), value); }
    orlim::SysTime createdAt() const { return read<orlim::SysTime>(run(4)); }
    void setCreatedAt(orlim::SysTime value) { write(run(4), value); }
    bool scheduleEnabled() const { return read<bool>(run(5)); }
    void setScheduleEnabled(bool value) { write(run(5), value); }

protected:
    static constexpr std::size_t kID = 0;
    static constexpr std::size_t kOrgID = 1;

    // The entity's attributes: id, orgID, then `own` (the record's own, from
    // attribute 2), then the run bookkeeping.
    static std::vector<ModelAttribute> attributes(std::vector<ModelAttribute> own);

    explicit ScheduledRunRecord(const ModelEntity& entity);

    void setShared(const orlim::Uuid& id, const orlim::Uuid& orgID, std::optional<orlim::SysTime> nextRunAt,
                   std::optional<orlim::SysTime> lastRunAt, std::optional<std::string> lastRunSummary,
                   std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt, bool scheduleEnabled);

private:
    static constexpr std::size_t kRunAttributes = 6;

    // The run bookkeeping closes every entity of this kind.
    std::size_t run(std::size_t offset) const { return entity().attributes.size() - kRunAttributes + offset; }
};

}  // namespace brevor
