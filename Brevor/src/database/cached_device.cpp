#include "brevor/database/cached_device.hpp"

namespace brevor {

const ModelEntity& CachedDevice::entityDescription() {
    using Kind = ModelAttribute::Kind;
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

std::string CachedDevice::makeCacheKey(const orlim::Uuid& orgID, const std::string& deviceID) {
    return orgID.string() + "_" + deviceID;
}

}  // namespace brevor
