/*
 * Defines the cached row of a Device, keyed by the organisation's UUID text and the device id. The
 * row holds a flat copy of the device's summary fields and the time it was cached. make flattens a
 * Device into a row, and asDevice rebuilds a Device holding only those fields, so a round trip
 * drops every other field.
 */
#include "brevor/database/cached_device.hpp"

namespace brevor {

const ModelEntity& CachedDevice::entityDescription() {
    using Kind = ModelAttribute::Kind;
    // Built once, on the first call, and reused for every row.
    static const ModelEntity entity{
        "CachedDevice",
        {
            {"cacheKey", Kind::text, false, true, std::nullopt},
            {"orgID", Kind::uuid, false, false, std::nullopt},
            {"deviceID", Kind::text, false, false, std::nullopt},
            {"name", Kind::text, false, false, std::nullopt},
            {"serialNumber", Kind::text, true, false, std::nullopt},
            {"make", Kind::text, true, false, std::nullopt},
            {"model", Kind::text, true, false, std::nullopt},
            {"osVersion", Kind::text, true, false, std::nullopt},
            {"lastIpAddress", Kind::text, true, false, std::nullopt},
            {"lastContactTime", Kind::date, true, false, std::nullopt},
            {"reportDate", Kind::date, true, false, std::nullopt},
            {"platform", Kind::text, true, false, std::nullopt},
            {"assetTag", Kind::text, true, false, std::nullopt},
            {"cachedAt", Kind::date, false, false, std::nullopt},
        },
        [] { return std::make_shared<CachedDevice>(Token{}); },
    };
    return entity;
}

CachedDevice::CachedDevice(Token) : PersistentModel(entityDescription()) {}

std::shared_ptr<CachedDevice> CachedDevice::make(const Device& device, const orlim::Uuid& orgID,
                                               orlim::SysTime cachedAt) {
    auto row = std::make_shared<CachedDevice>(Token{});
    const auto& general = device.general;
    const auto& hardware = device.hardware;
    const auto& system = device.operatingSystem;
    // The key joins orgID and the device id, so the same device id under two organisations gives
    // two keys.
    row->setCacheKey(makeCacheKey(orgID, device.id));
    row->setOrgID(orgID);
    row->setDeviceID(device.id);
    // Stored from displayName(); asDevice puts it back as general.name.
    row->setName(device.displayName());
    // A missing hardware, operatingSystem or general section leaves each of its fields empty
    // instead of failing.
    row->setSerialNumber(hardware ? hardware->serialNumber : std::nullopt);
    row->setMake(hardware ? hardware->make : std::nullopt);
    row->setModel(hardware ? hardware->model : std::nullopt);
    row->setOsVersion(system ? system->version : std::nullopt);
    row->setLastIpAddress(general ? general->lastIpAddress : std::nullopt);
    row->setLastContactTime(general ? general->lastContactTime : std::nullopt);
    row->setReportDate(general ? general->reportDate : std::nullopt);
    row->setPlatform(general ? general->platform : std::nullopt);
    row->setAssetTag(general ? general->assetTag : std::nullopt);
    row->setCachedAt(cachedAt);
    return row;
}

Device CachedDevice::asDevice() const {
    Device device;
    device.id = deviceID();
    // Each section is set even when all its fields are empty, so the rebuilt Device has general,
    // hardware and operatingSystem where the original may have had none.
    Device::General general;
    general.name = name();
    general.lastIpAddress = lastIpAddress();
    general.platform = platform();
    general.assetTag = assetTag();
    general.reportDate = reportDate();
    general.lastContactTime = lastContactTime();
    device.general = std::move(general);
    Device::Hardware hardware;
    hardware.make = make();
    hardware.model = model();
    hardware.serialNumber = serialNumber();
    device.hardware = std::move(hardware);
    Device::OperatingSystem system;
    system.version = osVersion();
    device.operatingSystem = std::move(system);
    return device;
}

std::string CachedDevice::makeCacheKey(const orlim::Uuid& orgID, const std::string& deviceID) {
    // The UUID text, "_", then the device id: device "42" gets "<uuid>_42".
    return orgID.string() + "_" + deviceID;
}

}  // namespace brevor
