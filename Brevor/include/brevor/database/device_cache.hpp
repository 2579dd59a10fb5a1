// A local copy of organisations' computer lists in the local database: a
// refresh replaces all of one organisation's rows in one save; reads come
// back in the Finder's name order. A small value over a model context it
// does not own; not thread-safe: use it on the thread of that context.
#pragma once

#include <optional>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/model_context.hpp"
#include "brevor/inventory/device.hpp"

namespace brevor {

class DeviceCache {
public:
    // The context must outlive the cache; the clock stamps each refresh.
    explicit DeviceCache(ModelContext& modelContext, const orlim::Clock& clock = orlim::SystemClock::instance())
        : m_modelContext(&modelContext), m_clock(&clock) {}

    // The organisation's cached devices, by name in the Finder's order.
    // Throws PersistenceError.
    std::vector<Device> cachedDevices(const orlim::Uuid& forOrg) const;
    // When the organisation's devices were last stored; nothing without rows.
    // Throws PersistenceError.
    std::optional<orlim::SysTime> lastSyncedAt(const orlim::Uuid& forOrg) const;
    // Replaces every row of the organisation with `devices`, all stamped with
    // one time, in one save; other organisations' rows are never touched.
    // Throws PersistenceError: a failed read changes nothing; a failed save
    // takes its deletions and insertions back out of the context.
    void store(const std::vector<Device>& devices, const orlim::Uuid& forOrg);

private:
    ModelContext* m_modelContext;
    const orlim::Clock* m_clock;
};

}  // namespace brevor
