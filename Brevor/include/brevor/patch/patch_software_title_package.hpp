// One package that a patch software title configuration offers for a version.
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace brevor {

struct PatchSoftwareTitlePackage {
    std::string packageId;
    std::string version;
    std::optional<std::string> displayName;

    bool operator==(const PatchSoftwareTitlePackage&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PatchSoftwareTitlePackage> {
    std::size_t operator()(const brevor::PatchSoftwareTitlePackage& package) const noexcept;
};
