/*
 * Hashes a PatchReport by mixing each field in declaration order through the patchhash helpers,
 * with absent optionals included.
 */
#include "brevor/patch/patch_report.hpp"

#include "hash_combine.hpp"

std::size_t std::hash<brevor::PatchReport>::operator()(const brevor::PatchReport& r) const noexcept {
    using brevor::patchhash::add;
    std::size_t seed = 0;
    add(seed, r.computerName);
    add(seed, r.deviceId);
    add(seed, r.username);
    add(seed, r.operatingSystemVersion);
    // lastCheckIn is mixed as a presence flag and then its tick count, matching how add treats
    // other optionals.
    brevor::patchhash::combine(seed, r.lastCheckIn.has_value());
    if (r.lastCheckIn) add(seed, r.lastCheckIn->time_since_epoch().count());
    add(seed, r.buildingName);
    add(seed, r.departmentName);
    add(seed, r.siteName);
    add(seed, r.version);
    return seed;
}
