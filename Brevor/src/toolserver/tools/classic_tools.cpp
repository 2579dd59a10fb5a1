/*
 * Builds the read-only tools for policies and configuration profiles, with a list tool and a get
 * tool for each. Every handler resolves the organisation's API client from orgName, calls the
 * matching service and returns its records as JSON text with only the modelled fields. Both get
 * tools share getByIdOrName, which chooses between lookup by numeric id and lookup by exact name
 * from the same idOrName text.
 */
#include "brevor/policies/policy_json.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

namespace {

// A Classic API record by id when `idOrName` is a decimal integer ("12",
// "+12", "-3"), else by the whole text as its exact name ("12 Office").
template <class Service>
std::string getByIdOrName(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                          std::stop_token stop) {
    // resolve reads orgName, then idOrName as a required argument, then fetches the client. The
    // raw idOrName text is kept for the name lookup below.
    auto [client, idOrName] = resolve(orgManager, arguments, "idOrName");
    const Service service(client);
    // The argument is text here, so this applies exactly the text rule of the integer readers.
    if (auto id = JamfTool::optionalIntArgument(arguments, "idOrName")) return encodeRecord(service.get(*id, stop));
    // Reached when idOrName is not a decimal integer; the string_view overload selects lookup by
    // the whole text as a name.
    return encodeRecord(service.get(std::string_view(idOrName), stop));
}

}  // namespace

std::vector<JamfTool> policyTools() {
    return {
        {"list_policies", "Lists Policies in a Jamf org, optionally restricted to one category.",
         withOrgName({textParameter("category", "Exact category name to restrict the list to", false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = resolve(orgManager, arguments).client;
             const PolicyService service(client);
             // With a category, the category overload of list is called; otherwise the overload
             // without one is called and every policy is listed.
             if (auto category = JamfTool::optionalStringArgument(arguments, "category")) {
                 return encodeList(service.list(std::string_view(*category), stop));
             }
             return encodeList(service.list(stop));
         }},
        {"get_policy", "Gets a Policy's full detail (general settings, scope) by id or exact name.",
         withOrgName({textParameter("idOrName", "Policy id (numeric) or exact name", true)}),
         getByIdOrName<PolicyService>},
    };
}

std::vector<JamfTool> configurationProfileTools() {
    return {
        {"list_configuration_profiles", "Lists macOS Configuration Profiles in a Jamf org.", withOrgName(),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = resolve(orgManager, arguments).client;
             return encodeList(ConfigurationProfileService(client).list(stop));
         }},
        {"get_configuration_profile",
         "Gets a Configuration Profile's full detail (general settings, scope) by id or exact name.",
         withOrgName({textParameter("idOrName", "Configuration Profile id (numeric) or exact name", true)}),
         getByIdOrName<ConfigurationProfileService>},
    };
}

}  // namespace brevor::tools
