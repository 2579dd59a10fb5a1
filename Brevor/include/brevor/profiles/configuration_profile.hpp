// macOS configuration profiles as the Classic API reports them in JSON: the
// list, and one profile's general section and scope (nothing else of a
// profile is modelled). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevor/policies/classic_scope.hpp"

namespace brevor {

using ConfigurationProfileSummary = ClassicReference;
using ConfigurationProfileScope = ClassicScope;

struct ConfigurationProfileListEnvelope {
    std::vector<ConfigurationProfileSummary> results;  // "os_x_configuration_profiles"
};

struct ConfigurationProfileGeneral {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::optional<PolicySite> site;
    std::optional<PolicyCategory> category;
    std::optional<std::string> distributionMethod;
    std::optional<bool> userRemovable;
    std::optional<std::string> level;
    std::optional<std::string> uuid;
    std::optional<std::string> redeployOnUpdate;
    // The property-list document, verbatim.
    std::optional<std::string> payloads;

    bool operator==(const ConfigurationProfileGeneral&) const = default;
};

struct ConfigurationProfileDetail {
    ConfigurationProfileGeneral general;
    std::optional<ConfigurationProfileScope> scope;

    bool operator==(const ConfigurationProfileDetail&) const = default;
};

}  // namespace brevor
