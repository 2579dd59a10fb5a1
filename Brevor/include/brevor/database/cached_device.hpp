// A short summary of one computer of one organisation, kept in the local
// database so a list of an organisation's computers needs no server: the few
// inventory values such a list shows, the organisation and when it was
// cached. Not thread-safe: used on the thread of the context that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/persistent_model.hpp"
#include "brevor/inventory/device.hpp"

namespace brevor {

class CachedDevice final : public PersistentModel {
    struct Token {};

public:
    struct Attribute {
        enum : std::size_t {
            cacheKey, orgID, deviceID, name, serialNumber, make, model, osVersion, lastIpAddress, lastContactTime,
            reportDate, platform, assetTag, cachedAt
        };
    };

    // A new, uninserted row with the device's list values: its name is
    // displayName(), the other values come from the general, hardware and
    // operating-system sections and are absent where those are.
    static std::shared_ptr<CachedDevice> make(const Device& device, const orlim::Uuid& orgID, orlim::SysTime cachedAt);

    // A Device with only the cached values: general, hardware and operating
    // system present, every other section and field absent.
    Device asDevice() const;

    // "<upper-case organisation id>_<device id>": one row per computer and
    // organisation.
    static std::string makeCacheKey(const orlim::Uuid& orgID, const std::string& deviceID);
    static const ModelEntity& entityDescription();

    explicit CachedDevice(Token);

    std::string cacheKey() const { return read<std::string>(Attribute::cacheKey); }
    void setCacheKey(std::string value) { write(Attribute::cacheKey, std::move(value)); }
    orlim::Uuid orgID() const { return read<orlim::Uuid>(Attribute::orgID); }
    void setOrgID(const orlim::Uuid& value) { write(Attribute::orgID, value); }
    std::string deviceID() const { return read<std::string>(Attribute::deviceID); }
    void setDeviceID(std::string value) { write(Attribute::deviceID, std::move(value)); }
    std::string name() const { return read<std::string>(Attribute::name); }
    void setName(std::string value) { write(Attribute::name, std::move(value)); }
    std::optional<std::string> serialNumber() const { return text(Attribute::serialNumber); }
    void setSerialNumber(std::optional<std::string> value) { write(Attribute::serialNumber, std::move(value)); }
    std::optional<std::string> make() const { return text(Attribute::make); }
    void setMake(std::optional<std::string> value) { write(Attribute::make, std::move(value)); }
    std::optional<std::string> model() const { return text(Attribute::model); }
    void setModel(std::optional<std::string> value) { write(Attribute::model, std::move(value)); }
    std::optional<std::string> osVersion() const { return text(Attribute::osVersion); }
    void setOsVersion(std::optional<std::string> value) { write(Attribute::osVersion, std::move(value)); }
    std::optional<std::string> lastIpAddress() const { return text(Attribute::lastIpAddress); }
    void setLastIpAddress(std::optional<std::string> value) { write(Attribute::lastIpAddress, std::move(value)); }
    std::optional<orlim::SysTime> lastContactTime() const { return date(Attribute::lastContactTime); }
    void setLastContactTime(std::optional<orlim::SysTime> value) { write(Attribute::lastContactTime, value); }
    std::optional<orlim::SysTime> reportDate() const { return date(Attribute::reportDate); }
    void setReportDate(std::optional<orlim::SysTime> value) { write(Attribute::reportDate, value); }
    std::optional<std::string> platform() const { return text(Attribute::platform); }
    void setPlatform(std::optional<std::string> value) { write(Attribute::platform, std::move(value)); }
    std::optional<std::string> assetTag() const { return text(Attribute::assetTag); }
    void setAssetTag(std::optional<std::string> value) { write(Attribute::assetTag, std::move(value)); }
    orlim::SysTime cachedAt() const { return read<orlim::SysTime>(Attribute::cachedAt); }
    void setCachedAt(orlim::SysTime value) { write(Attribute::cachedAt, value); }

private:
    std::optional<std::string> text(std::size_t attribute) const {
        return read<std::optional<std::string>>(attribute);
    }
    std::optional<orlim::SysTime> date(std::size_t attribute) const {
        return read<std::optional<orlim::SysTime>>(attribute);
    }
};

}  // namespace brevor
