/*
 * Builds the smart and static group tools. Both families list through listGroups, which switches
 * to exact-name search when nameFilter is given and otherwise reads the first page of 100. Both
 * fetch one group by id, and smart groups also get a membership tool. Every handler resolves the
 * organisation's client from orgName before calling the group service.
 */
#include "brevor/groups/smart_group_json.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/groups/static_group_json.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

namespace {

// With a name, the exact matches from the first page of the server's matches
// that holds one (pages are read until one does or the matches end); without,
// the first page of the list, whose totalCount tells how many there are.
template <class Service>
std::string listGroups(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                       std::stop_token stop) {
    const auto client = resolve(orgManager, arguments).client;
    const Service service(client);
    if (auto name = JamfTool::optionalStringArgument(arguments, "nameFilter")) {
        return encodeList(service.search(*name, stop));
    }
    // Without a name, only the first kPageSize records come back; totalCount in the result shows
    // whether more exist.
    return encodePage(service.list(kFirstPage, kPageSize, std::nullopt, std::nullopt, stop));
}

}  // namespace

std::vector<JamfTool> smartGroupTools() {
    return {
        {"list_smart_groups", "Lists Smart Groups in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact Smart Group name to search for", false)}),
         listGroups<SmartGroupService>},
        {"get_smart_group", "Gets a Smart Group's full detail (criteria, site) by id.",
         withOrgName({textParameter("id", "Smart Group id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolve(orgManager, arguments, "id");
             return encodeRecord(SmartGroupService(client).get(id, stop));
         }},
        {"get_smart_group_membership", "Gets the computer ids currently matching a Smart Group's criteria.",
         withOrgName({textParameter("id", "Smart Group id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolve(orgManager, arguments, "id");
             // Membership is a vector of integer ids rather than records, so it bypasses
             // recordJson.
             const std::vector<std::int64_t> members = SmartGroupService(client).membership(id, stop);
             // The ids are wrapped in an object, so two matching computers come out as
             // {"computerIds":[5,9]} and none as {"computerIds":[]}.
             return JamfTool::encode(orlim::Json{{"computerIds", members}});
         }},
    };
}

// Static groups reuse listGroups, so StaticGroupService must offer the same search and list calls
// as SmartGroupService.
std::vector<JamfTool> staticGroupTools() {
    return {
        {"list_static_groups", "Lists Static Groups in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact Static Group name to search for", false)}),
         listGroups<StaticGroupService>},
        {"get_static_group", "Gets a Static Group's full detail (member assignments) by id.",
         withOrgName({textParameter("id", "Static Group id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             // The id text from resolve goes straight to get.
             auto [client, id] = resolve(orgManager, arguments, "id");
             return encodeRecord(StaticGroupService(client).get(id, stop));
         }},
    };
}

}  // namespace brevor::tools
