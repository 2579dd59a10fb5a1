/*
 * JSON coding for configuration profile records. The list envelope maps each element of
 * os_x_configuration_profiles to a ClassicReference, keeping the array order in results. The
 * general section reads id and name with the required accessors and reads every other member as
 * optional. The detail wraps general and an optional scope under os_x_configuration_profile. Each
 * encode writes the same keys its decode reads, with optional members written through
 * recordjson::put or only when present.
 */
#include "brevor/profiles/configuration_profile_json.hpp"

#include "policies/classic_reference_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

ConfigurationProfileListEnvelope JsonCoding<ConfigurationProfileListEnvelope>::decode(const orlim::JsonReader& reader) {
    ConfigurationProfileListEnvelope envelope;
    for (const auto& element : reader.at("os_x_configuration_profiles").elements()) {
        envelope.results.push_back(JsonCoding<ClassicReference>::decode(element));
    }
    return envelope;
}

orlim::Json JsonCoding<ConfigurationProfileListEnvelope>::encode(const ConfigurationProfileListEnvelope& envelope) {
    orlim::Json list = orlim::Json::array();
    for (const auto& summary : envelope.results) list.push_back(JsonCoding<ClassicReference>::encode(summary));
    return orlim::Json{{"os_x_configuration_profiles", std::move(list)}};
}

ConfigurationProfileGeneral JsonCoding<ConfigurationProfileGeneral>::decode(const orlim::JsonReader& reader) {
    ConfigurationProfileGeneral general;
    // Only id and name use the required accessors; every other member below is read as optional.
    general.id = reader.int64("id");
    general.name = reader.string("name");
    general.description = reader.optionalString("description");
    // Site and category are nested references, decoded through optionalReference rather than read
    // as plain text.
    general.site = optionalReference(reader, "site");
    general.category = optionalReference(reader, "category");
    general.level = reader.optionalString("level");
    general.uuid = reader.optionalString("uuid");
    general.payloads = reader.optionalString("payloads");
    general.distributionMethod = reader.optionalString("distribution_method");
    general.userRemovable = reader.optionalBoolean("user_removable");
    general.redeployOnUpdate = reader.optionalString("redeploy_on_update");
    return general;
}

orlim::Json JsonCoding<ConfigurationProfileGeneral>::encode(const ConfigurationProfileGeneral& general) {
    // id and name always appear; site and category are added only when set, and the other members
    // go through recordjson::put.
    orlim::Json json{{"id", general.id}, {"name", general.name}};
    recordjson::put(json, "description", general.description);
    if (general.site) json["site"] = JsonCoding<ClassicReference>::encode(*general.site);
    if (general.category) json["category"] = JsonCoding<ClassicReference>::encode(*general.category);
    recordjson::put(json, "level", general.level);
    recordjson::put(json, "uuid", general.uuid);
    recordjson::put(json, "payloads", general.payloads);
    recordjson::put(json, "distribution_method", general.distributionMethod);
    recordjson::put(json, "user_removable", general.userRemovable);
    recordjson::put(json, "redeploy_on_update", general.redeployOnUpdate);
    return json;
}

ConfigurationProfileDetail JsonCoding<ConfigurationProfileDetail>::decode(const orlim::JsonReader& reader) {
    // The record sits one level down, under os_x_configuration_profile; a value there that is not
    // an object is rejected through fail before any field is read.
    const orlim::JsonReader profile = reader.at("os_x_configuration_profile");
    if (!profile.isObject()) profile.fail("expected an object");
    ConfigurationProfileDetail detail;
    detail.general = JsonCoding<ConfigurationProfileGeneral>::decode(profile.at("general"));
    // The scope is optional: detail.scope is filled only when find locates the key, and otherwise
    // stays empty.
    if (auto scope = profile.find("scope")) detail.scope = JsonCoding<ClassicScope>::decode(*scope);
    return detail;
}

orlim::Json JsonCoding<ConfigurationProfileDetail>::encode(const ConfigurationProfileDetail& detail) {
    orlim::Json profile{{"general", JsonCoding<ConfigurationProfileGeneral>::encode(detail.general)}};
    if (detail.scope) profile["scope"] = JsonCoding<ClassicScope>::encode(*detail.scope);
    // Wraps the record back under the same key that decode unwraps.
    return orlim::Json{{"os_x_configuration_profile", std::move(profile)}};
}

}  // namespace brevor
