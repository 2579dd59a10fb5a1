/*
 * Hashes a configuration by folding each of its fields, in a fixed order, into a seed that starts
 * at zero. The optional package list contributes a presence flag first and then each package in
 * order.
 */
#include "brevor/patch/patch_software_title_configuration.hpp"

#include "hash_combine.hpp"

std::size_t std::hash<brevor::PatchSoftwareTitleConfiguration>::operator()(
    const brevor::PatchSoftwareTitleConfiguration& c) const noexcept {
    using brevor::patchhash::add;
    std::size_t seed = 0;
    add(seed, c.id);
    add(seed, c.displayName);
    add(seed, c.categoryId);
    add(seed, c.siteId);
    add(seed, c.uiNotifications);
    add(seed, c.emailNotifications);
    add(seed, c.softwareTitleId);
    add(seed, c.jamfOfficial);
    add(seed, c.softwareTitleName);
    add(seed, c.softwareTitleNameId);
    add(seed, c.softwareTitlePublisher);
    add(seed, c.patchSourceName);
    add(seed, c.patchSourceEnabled);
    // Mixing presence separately means an absent package list and an empty one feed different
    // values into the seed.
    brevor::patchhash::combine(seed, c.packages.has_value());
    if (c.packages) {
        for (const auto& package : *c.packages) add(seed, package);
    }
    return seed;
}
