// One line of a computer's policy log as the Classic API reports it, and the
// reply that holds them. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>

namespace brevor {

struct PolicyLogEntry {
    std::int64_t policyId = 0;
    std::string policyName;
    std::optional<std::string> username;
    std::optional<std::string> dateCompleted;     // the server's text
    std::optional<std::string> dateCompletedUTC;  // the server's text
    std::string status;

    // "<policyId>-<dateCompleted>", or "<policyId>-" without a completion text.
    std::string id() const;
    // dateCompletedUTC read as "yyyy-MM-dd'T'HH:mm:ss.SSS" and a "+HHMM"
    // offset; nothing for any other form.
    std::optional<orlim::SysTime> completedDate() const;

    bool operator==(const PolicyLogEntry&) const = default;
};

struct ComputerHistoryPolicyLogsResponse {
    struct Section {
        std::vector<PolicyLogEntry> policyLogs;
    };
    Section computerHistory;
};

}  // namespace brevor
