/*
 * Hashes a package by folding packageId, version and displayName into a zero seed, in that order.
 */
#include "brevor/patch/patch_software_title_package.hpp"

#include "hash_combine.hpp"

std::size_t std::hash<brevor::PatchSoftwareTitlePackage>::operator()(
    const brevor::PatchSoftwareTitlePackage& package) const noexcept {
    std::size_t seed = 0;
    brevor::patchhash::add(seed, package.packageId);
    brevor::patchhash::add(seed, package.version);
    brevor::patchhash::add(seed, package.displayName);
    return seed;
}
