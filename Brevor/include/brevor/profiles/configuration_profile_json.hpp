// JSON coding of the Classic configuration profile records: snake_case keys
// under the root key "os_x_configuration_profile", strict required members,
// lenient scope lists. Stateless.
#pragma once

#include "brevor/policies/policy_json.hpp"
#include "brevor/profiles/configuration_profile.hpp"

namespace brevor {

template <>
struct JsonCoding<ConfigurationProfileListEnvelope> {
    static ConfigurationProfileListEnvelope decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ConfigurationProfileListEnvelope& envelope);
    static std::string typeName() { return "ConfigurationProfileListEnvelope"; }
};

template <>
struct JsonCoding<ConfigurationProfileGeneral> {
    static ConfigurationProfileGeneral decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ConfigurationProfileGeneral& general);
    static std::string typeName() { return "ConfigurationProfileGeneral"; }
};

template <>
struct JsonCoding<ConfigurationProfileDetail> {
    static ConfigurationProfileDetail decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ConfigurationProfileDetail& detail);
    static std::string typeName() { return "ConfigurationProfileDetail"; }
};

}  // namespace brevor
