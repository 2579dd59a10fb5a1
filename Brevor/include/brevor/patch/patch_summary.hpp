// The patch summary of one title configuration: its latest version and how
// many computers are up to date and out of date. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <orlim/clock.hpp>

namespace brevor {

struct PatchSummary {
    std::string softwareTitleId;
    std::string title;
    std::string latestVersion;
    std::optional<orlim::SysTime> releaseDate;
    std::int64_t upToDate = 0;   // computers up to date
    std::int64_t outOfDate = 0;  // computers out of date
    bool onDashboard = false;
    std::string softwareTitleConfigurationId;
};

}  // namespace brevor
