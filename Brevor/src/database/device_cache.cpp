/*
 * Keeps each organisation's device list in the model context. store replaces all of the
 * organisation's rows with new rows stamped with one time and saves them; an empty list leaves no
 * rows. cachedDevices reads the rows back as Devices sorted by name, and lastSyncedAt gives the
 * latest stamp.
 */
#include "brevor/database/device_cache.hpp"

#include <algorithm>

#include "brevor/database/cached_device.hpp"

namespace brevor {

namespace {

FetchDescriptor<CachedDevice> rowsOf(const orlim::Uuid& org, bool byName) {
    // Rows are filtered on orgID alone; the name sort is added only when asked, since lastSyncedAt
    // and store need no order.
    FetchDescriptor<CachedDevice> descriptor{{ModelPredicate::equals(CachedDevice::Attribute::orgID, org)}, {}};
    if (byName) {
        descriptor.sortBy.push_back({CachedDevice::Attribute::name, SortDescriptor::Comparison::localizedStandard});
    }
    return descriptor;
}

}  // namespace

std::vector<Device> DeviceCache::cachedDevices(const orlim::Uuid& forOrg) const {
    const auto rows = m_modelContext->fetch(rowsOf(forOrg, true));
    std::vector<Device> devices;
    devices.reserve(rows.size());
    for (const auto& row : rows) {
        devices.push_back(row->asDevice());
    }
    return devices;
}

std::optional<orlim::SysTime> DeviceCache::lastSyncedAt(const orlim::Uuid& forOrg) const {
    std::optional<orlim::SysTime> latest;
    for (const auto& row : m_modelContext->fetch(rowsOf(forOrg, false))) {
        const orlim::SysTime cachedAt = row->cachedAt();
        // No rows gives nothing; otherwise the result is the greatest cachedAt, which after a
        // store is the stamp shared by the whole batch.
        if (!latest || cachedAt > *latest) latest = cachedAt;
    }
    return latest;
}

void DeviceCache::store(const std::vector<Device>& devices, const orlim::Uuid& forOrg) {
    const auto rows = m_modelContext->fetch(rowsOf(forOrg, false));
    for (const auto& row : rows) {
        m_modelContext->remove(row);
    }
    // One timestamp for the whole batch, so every row of a refresh carries the same cachedAt.
    const orlim::SysTime now = m_clock->now();
    std::vector<std::shared_ptr<CachedDevice>> inserted;
    inserted.reserve(devices.size());
    for (const Device& device : devices) {
        inserted.push_back(CachedDevice::make(device, forOrg, now));
        m_modelContext->insert(inserted.back());
    }
    try {
        m_modelContext->save();
    } catch (...) {
        // A refresh that did not land is taken back whole, so an unrelated
        // save of the same context later never writes it half-forgotten.
        for (const auto& row : rows) m_modelContext->discardChanges(row);
        for (const auto& row : inserted) m_modelContext->discardChanges(row);
        throw;
    }
}

}  // namespace brevor
