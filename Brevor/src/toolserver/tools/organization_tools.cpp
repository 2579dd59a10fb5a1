/*
 * Builds the list_organizations tool. It takes no arguments and returns each configured
 * organisation's name and base URL as a JSON array.
 */
#include "brevor/organizations/org_manager.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

std::vector<JamfTool> organizationTools() {
    return {{
        "list_organizations",
        "Lists every Jamf Pro organization configured in Quarn (name and base URL only \u2014 never credentials). "
        "Call this first to discover valid values for the orgName argument every other tool takes.",
        {},
        [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments&, std::stop_token) {
            orlim::Json organizations = orlim::Json::array();
            // With no org manager, the tool still succeeds and returns "[]".
            if (orgManager) {
                // Name and URL only: client IDs and secrets never reach the assistant.
                for (const auto& summary : orgManager->organizationSummaries()) {
                    // One object is added per summary, in the order organizationSummaries gives
                    // them.
                    organizations.push_back({{"name", summary.name}, {"baseURL", summary.baseURL}});
                }
            }
            return JamfTool::encode(organizations);
        },
    }};
}

}  // namespace brevor::tools
