// JSON coding of the Classic API policy log: snake_case keys, "policy_id",
// "policy_name" and "status" required. Stateless; any thread.
#pragma once

#include "brevor/inventory/policy_log_entry.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <>
struct JsonCoding<PolicyLogEntry> {
    static PolicyLogEntry decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyLogEntry& entry);
    static std::string typeName() { return "PolicyLogEntry"; }
};

template <>
struct JsonCoding<ComputerHistoryPolicyLogsResponse> {
    static ComputerHistoryPolicyLogsResponse decode(const orlim::JsonReader& reader);
    static std::string typeName() { return "ComputerHistoryPolicyLogsResponse"; }
};

}  // namespace brevor
