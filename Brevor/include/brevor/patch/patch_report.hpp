// One computer's row of a patch report; every field may be absent. A plain
// value; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <orlim/clock.hpp>

namespace brevor {

struct PatchReport {
    std::optional<std::string> computerName;
    std::optional<std::string> deviceId;
    std::optional<std::string> username;
    std::optional<std::string> operatingSystemVersion;
    std::optional<orlim::SysTime> lastCheckIn;
    std::optional<std::string> buildingName;
    std::optional<std::string> departmentName;
    std::optional<std::string> siteName;
    // The patch title's version installed on the computer.
    std::optional<std::string> version;

    bool operator==(const PatchReport&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PatchReport> {
    std::size_t operator()(const brevor::PatchReport& report) const noexcept;
};
