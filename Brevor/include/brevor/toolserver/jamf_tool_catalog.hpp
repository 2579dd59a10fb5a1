// The catalogues of Jamf Pro tools a host hands to the request handler: the
// read-only tools, each a GET of one organisation's server, and the write
// tools that create, change and delete its objects. Built anew on each call
// and holding no state; safe from any thread, and the tools' handlers may run
// concurrently.
#pragma once

#include <vector>

#include "brevor/policies/policy_general_write.hpp"
#include "brevor/profiles/configuration_profile_general_write.hpp"

#include <brevor/toolserver/jamf_tool.hpp>

namespace brevor {

struct JamfToolCatalog {
    JamfToolCatalog() = delete;

    // The first parameter of every tool that works on one organisation.
    static constexpr const char* kOrgNameDescription = "Organization name from list_organizations";

    // The 23 tools that read an organisation (its computers, groups, policies,
    // scripts, profiles, packages, extension attributes, categories and patch
    // titles) and list_organizations, in the order the assistant is shown
    // them. Each handler reads its arguments and resolves the organisation
    // before it sends anything, and sends one GET (two when api/v3 answers
    // 404 and api/v2 is tried).
    static std::vector<JamfTool> readOnlyTools();

    // The 25 tools that create, update and delete groups, policies,
    // configuration profiles, scripts, extension attributes, packages (and
    // upload their files), categories and computers, in the order the
    // assistant is shown them. Each reads its arguments and resolves the
    // organisation before it sends anything; a name more than one
    // organisation has is refused. What a call leaves out it leaves alone: an
    // update reads the object first and changes only the fields given.
    static std::vector<JamfTool> writeTools();

    // orgName, then `id` (integer, "Policy id") when `idRequired`, then the
    // eleven general parameters of create_policy from name to scope.
    static std::vector<JamfToolParameter> policyGeneralParameters(bool idRequired);
    // orgName, then `id` (integer, "Configuration Profile id") when
    // `idRequired`, then the eight parameters from name to scope.
    static std::vector<JamfToolParameter> configurationProfileGeneralParameters(bool idRequired);
    // A new policy's general settings: name (required: JamfToolError naming
    // "name"), the six flags false unless given, the texts absent unless given.
    static PolicyGeneralWrite policyGeneralWrite(const ToolArguments& arguments);
    // A profile's general settings; a missing or empty name is the empty
    // text, every other field absent unless given. Never throws.
    static ConfigurationProfileGeneralWrite configurationProfileGeneralWrite(const ToolArguments& arguments);
};

}  // namespace brevor
