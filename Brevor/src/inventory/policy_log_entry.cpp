/*
 * Decodes policy log entries from the classic computer history reply and derives an id and a
 * completion time from their text fields. completedDate accepts only the exact layout with
 * milliseconds and offset. It strips the fraction for the ISO 8601 parser and adds it back as
 * milliseconds.
 */
#include "brevor/inventory/policy_log_entry.hpp"

#include <orlim/iso8601.hpp>

#include "brevor/inventory/policy_log_entry_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string PolicyLogEntry::id() const {
    // Combines the policy id with the local completion text, e.g. policy 7 with no date gives
    // "7-".
    return std::to_string(policyId) + "-" + dateCompleted.value_or("");
}

std::optional<orlim::SysTime> PolicyLogEntry::completedDate() const {
    if (!dateCompletedUTC) return std::nullopt;
    const std::string& text = *dateCompletedUTC;
    // 2024-03-01T10:15:00.000+0000: 19 characters, ".", 3 digits, sign, 4 digits.
    if (text.size() != 28 || text[19] != '.' || !isDigit(text[20]) || !isDigit(text[21]) || !isDigit(text[22]) ||
        (text[23] != '+' && text[23] != '-')) {
        return std::nullopt;
    }
    for (std::size_t i = 24; i < 28; ++i) {
        if (!isDigit(text[i])) return std::nullopt;
    }
    // Dropping positions 19 to 22 leaves the 19-character date-time followed directly by the sign
    // and the four offset digits, and that string goes to parseISO8601.
    auto seconds = orlim::parseISO8601(text.substr(0, 19) + text.substr(23));
    if (!seconds) return std::nullopt;
    // The three fraction characters are known to be digits, so stoi yields 0 to 999, e.g. ".250"
    // adds 250 ms.
    return *seconds + std::chrono::milliseconds(std::stoi(text.substr(20, 3)));
}

PolicyLogEntry JsonCoding<PolicyLogEntry>::decode(const orlim::JsonReader& reader) {
    PolicyLogEntry entry;
    // Keys here are snake_case, unlike the camelCase keys of the other records in these sources.
    entry.policyId = reader.int64("policy_id");
    entry.policyName = reader.string("policy_name");
    entry.username = reader.optionalString("username");
    entry.dateCompleted = reader.optionalString("date_completed");
    entry.dateCompletedUTC = reader.optionalString("date_completed_utc");
    entry.status = reader.string("status");
    return entry;
}

orlim::Json JsonCoding<PolicyLogEntry>::encode(const PolicyLogEntry& entry) {
    orlim::Json json{{"policy_id", entry.policyId}, {"policy_name", entry.policyName}};
    recordjson::put(json, "username", entry.username);
    recordjson::put(json, "date_completed", entry.dateCompleted);
    recordjson::put(json, "date_completed_utc", entry.dateCompletedUTC);
    json["status"] = entry.status;
    return json;
}

ComputerHistoryPolicyLogsResponse JsonCoding<ComputerHistoryPolicyLogsResponse>::decode(
    const orlim::JsonReader& reader) {
    ComputerHistoryPolicyLogsResponse reply;
    // The vector coding decodes the entries from the nested computer_history.policy_logs array.
    reply.computerHistory.policyLogs =
        JsonCoding<std::vector<PolicyLogEntry>>::decode(reader.at("computer_history").at("policy_logs"));
    return reply;
}

}  // namespace brevor
