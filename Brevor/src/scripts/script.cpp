/*
 * JSON coding for Script records, and the text form of a script's priority. Decode and encode walk
 * the same member tables around priority, so the optional text members always come in one fixed
 * order. Keys outside kKeys are collected into unmodelled on decode and form the base object on
 * encode, so they survive a round trip.
 */
#include "brevor/scripts/script.hpp"

#include "brevor/scripts/script_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

namespace {

// The optional text members in field order, with their keys.
struct TextMember {
    const char* key;
    // A pointer to the Script member, so a single loop can read or write every member together
    // with its key.
    std::optional<std::string> Script::*field;
};
// The members are split at priority, which is an enumeration rather than plain text and is handled
// between the two loops.
constexpr TextMember kBeforePriority[] = {{"info", &Script::info}, {"notes", &Script::notes}};
constexpr TextMember kAfterPriority[] = {
    {"categoryId", &Script::categoryId},   {"categoryName", &Script::categoryName},
    {"parameter4", &Script::parameter4},   {"parameter5", &Script::parameter5},
    {"parameter6", &Script::parameter6},   {"parameter7", &Script::parameter7},
    {"parameter8", &Script::parameter8},   {"parameter9", &Script::parameter9},
    {"parameter10", &Script::parameter10}, {"parameter11", &Script::parameter11},
    {"osRequirements", &Script::osRequirements}, {"scriptContents", &Script::scriptContents}};

// Every key the record models; recordjson::unmodelled collects all others. A key added to the
// tables must also be added here, or it will also be collected as unmodelled.
constexpr std::string_view kKeys[] = {
    "id", "name", "info", "notes", "priority", "categoryId", "categoryName", "parameter4", "parameter5",
    "parameter6", "parameter7", "parameter8", "parameter9", "parameter10", "parameter11", "osRequirements",
    "scriptContents"};

}  // namespace

std::string_view Script::rawValue(Priority priority) {
    switch (priority) {
        case Priority::before: return "BEFORE";
        case Priority::after: return "AFTER";
        case Priority::atReboot: return "AT_REBOOT";
    }
    // Reached only for a value outside the three enumerators, and gives an empty string.
    return {};
}

std::optional<Script::Priority> Script::priorityFromRawValue(std::string_view text) {
    // Inverts rawValue by comparing against each case: "AT_REBOOT" gives atReboot, while any other
    // text, including a lower-case "after", gives nullopt.
    for (Priority p : {Priority::before, Priority::after, Priority::atReboot}) {
        if (rawValue(p) == text) return p;
    }
    return std::nullopt;
}

Script JsonCoding<Script>::decode(const orlim::JsonReader& reader) {
    Script script;
    script.id = reader.string("id");
    script.name = reader.string("name");
    for (const auto& m : kBeforePriority) script.*m.field = reader.optionalString(m.key);
    // priority is set only when the key is present, and its text is matched through
    // priorityFromRawValue.
    if (auto priority = reader.find("priority")) {
        script.priority = priority->enumeration<Script::Priority>(&Script::priorityFromRawValue);
    }
    for (const auto& m : kAfterPriority) script.*m.field = reader.optionalString(m.key);
    script.unmodelled = recordjson::unmodelled(reader, kKeys);
    return script;
}

orlim::Json JsonCoding<Script>::encode(const Script& script) {
    orlim::Json json = recordjson::withUnmodelled(script.unmodelled);
    json["id"] = script.id;
    json["name"] = script.name;
    for (const auto& m : kBeforePriority) recordjson::put(json, m.key, script.*m.field);
    if (script.priority) json["priority"] = Script::rawValue(*script.priority);
    for (const auto& m : kAfterPriority) recordjson::put(json, m.key, script.*m.field);
    return json;
}

}  // namespace brevor
