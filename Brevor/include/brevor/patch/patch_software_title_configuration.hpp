// One patch software title configuration of a Jamf Pro server, with the
// packages it offers; `id` is its identity in lists. A plain value; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevor/patch/patch_software_title_package.hpp"

namespace brevor {

struct PatchSoftwareTitleConfiguration {
    std::string id;
    std::string displayName;
    std::optional<std::string> categoryId;
    std::optional<std::string> siteId;
    std::optional<bool> uiNotifications;
    std::optional<bool> emailNotifications;
    std::string softwareTitleId;
    std::optional<bool> jamfOfficial;
    std::optional<std::string> softwareTitleName;
    std::optional<std::string> softwareTitleNameId;
    std::optional<std::string> softwareTitlePublisher;
    std::optional<std::string> patchSourceName;
    std::optional<bool> patchSourceEnabled;
    // Absent stays absent: it is not an empty list.
    std::optional<std::vector<PatchSoftwareTitlePackage>> packages;

    bool operator==(const PatchSoftwareTitleConfiguration&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PatchSoftwareTitleConfiguration> {
    std::size_t operator()(const brevor::PatchSoftwareTitleConfiguration& configuration) const noexcept;
};
