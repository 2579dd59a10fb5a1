// The catalogues of Jamf Pro tools a host hands to the request handler: the
// read-only tools, each a GET of one organisation's server. Built anew on
// each call and holding no state; safe from any thread, and the tools'
// handlers may run concurrently.
#pragma once

#include <vector>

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
};

}  // namespace brevor
