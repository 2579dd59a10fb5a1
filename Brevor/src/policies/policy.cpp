/*
 * JSON coding for Classic API policy records, decoding from orlim::JsonReader and encoding to
 * orlim::Json. Scope, package and script lists are read with readFlexibleArray, which reports
 * whether every element decoded. That completeness is ANDed with optional "…read_completely"
 * marks, which encoding writes only as false, so a record encoded from a partial read decodes as
 * partial again, while a complete one encodes like the server's reply.
 */
#include "brevor/policies/policy_json.hpp"

#include "policies/classic_reference_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

// A missing key gives nothing; a present value is decoded as a reference with "id" and "name".
std::optional<ClassicReference> optionalReference(const orlim::JsonReader& reader, std::string_view key) {
    auto child = reader.find(key);
    if (!child) return std::nullopt;
    return JsonCoding<ClassicReference>::decode(*child);
}

namespace {

orlim::Json referenceJson(const ClassicReference& reference) {
    return JsonCoding<ClassicReference>::encode(reference);
}

// Encodes each value with its own JsonCoding, keeping order.
template <class T>
orlim::Json arrayOf(const std::vector<T>& values) {
    orlim::Json array = orlim::Json::array();
    for (const auto& value : values) array.push_back(JsonCoding<T>::encode(value));
    return array;
}

// The scope lists: each key required, its value lenient.
constexpr std::pair<const char*, std::vector<PolicyScopeTarget> ClassicScope::*> kScopeLists[] = {
    {"computers", &ClassicScope::computers},
    {"computer_groups", &ClassicScope::computerGroups},
    {"buildings", &ClassicScope::buildings},
    {"departments", &ClassicScope::departments},
};

// Written only for a list read in part, so a complete record encodes as the
// server's reply does; read back, it keeps the record from passing for whole.
constexpr const char* kScopeReadCompletely = "read_completely";
constexpr const char* kPackagesReadCompletely = "packages_read_completely";
constexpr const char* kScriptsReadCompletely = "scripts_read_completely";

// False when `key` says so; a mark can only take completeness away.
bool markedComplete(const orlim::JsonReader& object, const char* key) {
    return object.optionalBoolean(key).value_or(true);
}

// A key that must be present, though its value may be null.
orlim::JsonReader presentKey(const orlim::JsonReader& object, const char* key) {
    if (!object.isObject()) object.fail("expected an object");
    if (!object.node().contains(key)) object.fail(std::string("missing key \"") + key + "\"");
    return orlim::JsonReader(object.node()[key], object.path().empty() ? key : object.path() + "." + key);
}

}  // namespace

ClassicReference JsonCoding<ClassicReference>::decode(const orlim::JsonReader& reader) {
    ClassicReference reference;
    reference.id = reader.int64("id");
    reference.name = reader.string("name");
    return reference;
}

orlim::Json JsonCoding<ClassicReference>::encode(const ClassicReference& reference) {
    return orlim::Json{{"id", reference.id}, {"name", reference.name}};
}

// All four lists and the mark are ANDed into readCompletely, so one partial list or a false mark
// leaves the whole scope incomplete.
ClassicScope JsonCoding<ClassicScope>::decode(const orlim::JsonReader& reader) {
    ClassicScope scope;
    scope.allComputers = reader.boolean("all_computers");
    for (const auto& [key, field] : kScopeLists) {
        auto list = readFlexibleArray<PolicyScopeTarget>(presentKey(reader, key));
        scope.*field = std::move(list.wrappedValue);
        scope.readCompletely = scope.readCompletely && list.complete;
    }
    scope.readCompletely = scope.readCompletely && markedComplete(reader, kScopeReadCompletely);
    return scope;
}

// All four lists are written even when empty, matching the keys decode requires.
orlim::Json JsonCoding<ClassicScope>::encode(const ClassicScope& scope) {
    orlim::Json json{{"all_computers", scope.allComputers}};
    for (const auto& [key, field] : kScopeLists) json[key] = arrayOf(scope.*field);
    if (!scope.readCompletely) json[kScopeReadCompletely] = false;
    return json;
}

PolicyPackageReference JsonCoding<PolicyPackageReference>::decode(const orlim::JsonReader& reader) {
    return PolicyPackageReference{reader.int64("id"), reader.string("name"), reader.optionalString("action")};
}

orlim::Json JsonCoding<PolicyPackageReference>::encode(const PolicyPackageReference& reference) {
    orlim::Json json{{"id", reference.id}, {"name", reference.name}};
    recordjson::put(json, "action", reference.action);
    return json;
}

PolicyScriptReference JsonCoding<PolicyScriptReference>::decode(const orlim::JsonReader& reader) {
    return PolicyScriptReference{reader.int64("id"), reader.string("name"), reader.optionalString("priority")};
}

orlim::Json JsonCoding<PolicyScriptReference>::encode(const PolicyScriptReference& reference) {
    orlim::Json json{{"id", reference.id}, {"name", reference.name}};
    recordjson::put(json, "priority", reference.priority);
    return json;
}

// The trigger booleans, "enabled" and "frequency" are required; "category" and "site" may be
// missing.
PolicyGeneral JsonCoding<PolicyGeneral>::decode(const orlim::JsonReader& reader) {
    PolicyGeneral general;
    general.id = reader.int64("id");
    general.name = reader.string("name");
    general.enabled = reader.boolean("enabled");
    general.trigger = reader.optionalString("trigger");
    general.frequency = reader.string("frequency");
    general.category = optionalReference(reader, "category");
    general.site = optionalReference(reader, "site");
    general.triggerCheckin = reader.boolean("trigger_checkin");
    general.triggerEnrollmentComplete = reader.boolean("trigger_enrollment_complete");
    general.triggerLogin = reader.boolean("trigger_login");
    general.triggerNetworkStateChanged = reader.boolean("trigger_network_state_changed");
    general.triggerStartup = reader.boolean("trigger_startup");
    general.triggerOther = reader.optionalString("trigger_other");
    return general;
}

orlim::Json JsonCoding<PolicyGeneral>::encode(const PolicyGeneral& general) {
    orlim::Json json{{"id", general.id},
                     {"name", general.name},
                     {"enabled", general.enabled},
                     {"frequency", general.frequency},
                     {"trigger_checkin", general.triggerCheckin},
                     {"trigger_enrollment_complete", general.triggerEnrollmentComplete},
                     {"trigger_login", general.triggerLogin},
                     {"trigger_network_state_changed", general.triggerNetworkStateChanged},
                     {"trigger_startup", general.triggerStartup}};
    recordjson::put(json, "trigger", general.trigger);
    // Category and site are written only when present, matching optionalReference on decode.
    if (general.category) json["category"] = referenceJson(*general.category);
    if (general.site) json["site"] = referenceJson(*general.site);
    recordjson::put(json, "trigger_other", general.triggerOther);
    return json;
}

// Unlike the scope lists, every element must decode, so one bad element fails the whole envelope.
PolicyListEnvelope JsonCoding<PolicyListEnvelope>::decode(const orlim::JsonReader& reader) {
    PolicyListEnvelope envelope;
    for (const auto& element : reader.at("policies").elements()) {
        envelope.policies.push_back(JsonCoding<ClassicReference>::decode(element));
    }
    return envelope;
}

orlim::Json JsonCoding<PolicyListEnvelope>::encode(const PolicyListEnvelope& envelope) {
    return orlim::Json{{"policies", arrayOf(envelope.policies)}};
}

// "scope", "package_configuration" and "scripts" may each be missing, but a present
// package_configuration must hold a "packages" key. Scripts are read directly as a flexible list.
PolicyDetail JsonCoding<PolicyDetail>::decode(const orlim::JsonReader& reader) {
    const orlim::JsonReader policy = reader.at("policy");
    if (!policy.isObject()) policy.fail("expected an object");
    PolicyDetail detail;
    detail.general = JsonCoding<PolicyGeneral>::decode(policy.at("general"));
    if (auto scope = policy.find("scope")) detail.scope = JsonCoding<ClassicScope>::decode(*scope);
    if (auto configuration = policy.find("package_configuration")) {
        auto packages = readFlexibleArray<PolicyPackageReference>(presentKey(*configuration, "packages"));
        detail.packages = std::move(packages.wrappedValue);
        detail.packagesReadCompletely = packages.complete;
    }
    if (auto scripts = policy.find("scripts")) {
        auto list = readFlexibleArray<PolicyScriptReference>(*scripts);
        detail.scripts = std::move(list.wrappedValue);
        detail.scriptsReadCompletely = list.complete;
    }
    // The marks are read at the policy level even when the list itself is missing, which is how an
    // empty but partial list keeps its state.
    detail.packagesReadCompletely = detail.packagesReadCompletely && markedComplete(policy, kPackagesReadCompletely);
    detail.scriptsReadCompletely = detail.scriptsReadCompletely && markedComplete(policy, kScriptsReadCompletely);
    return detail;
}

// Empty package and script lists are left out, so an empty list read in part is kept only by its
// policy-level mark, e.g. no package_configuration but "packages_read_completely": false.
orlim::Json JsonCoding<PolicyDetail>::encode(const PolicyDetail& detail) {
    orlim::Json policy{{"general", JsonCoding<PolicyGeneral>::encode(detail.general)}};
    if (detail.scope) policy["scope"] = JsonCoding<ClassicScope>::encode(*detail.scope);
    if (!detail.packages.empty()) policy["package_configuration"] = {{"packages", arrayOf(detail.packages)}};
    if (!detail.scripts.empty()) policy["scripts"] = arrayOf(detail.scripts);
    if (!detail.packagesReadCompletely) policy[kPackagesReadCompletely] = false;
    if (!detail.scriptsReadCompletely) policy[kScriptsReadCompletely] = false;
    return orlim::Json{{"policy", std::move(policy)}};
}

}  // namespace brevor
