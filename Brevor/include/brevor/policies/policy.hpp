// Jamf Pro policies as the Classic API reports them in JSON: the list, and
// one policy's general section, scope, packages and scripts (nothing else of
// a policy is modelled). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevor/policies/classic_scope.hpp"

namespace brevor {

struct PolicyPackageReference {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> action;

    bool operator==(const PolicyPackageReference&) const = default;
};

struct PolicyScriptReference {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> priority;

    bool operator==(const PolicyScriptReference&) const = default;
};

struct PolicyGeneral {
    std::int64_t id = 0;
    std::string name;
    bool enabled = false;
    std::optional<std::string> trigger;
    bool triggerCheckin = false;
    bool triggerEnrollmentComplete = false;
    bool triggerLogin = false;
    bool triggerNetworkStateChanged = false;
    bool triggerStartup = false;
    std::optional<std::string> triggerOther;
    std::string frequency;
    std::optional<PolicyCategory> category;
    std::optional<PolicySite> site;

    bool operator==(const PolicyGeneral&) const = default;
};

struct PolicyListEnvelope {
    std::vector<PolicySummary> policies;
};

struct PolicyDetail {
    PolicyGeneral general;
    std::optional<PolicyScope> scope;
    std::vector<PolicyPackageReference> packages;
    std::vector<PolicyScriptReference> scripts;
    // False when the list held an entry that could not be read (left out);
    // the JSON form then carries "packages_read_completely" or
    // "scripts_read_completely" as false beside "general".
    bool packagesReadCompletely = true;
    bool scriptsReadCompletely = true;

    bool operator==(const PolicyDetail&) const = default;
};

}  // namespace brevor
