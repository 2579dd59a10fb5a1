// Smart and static computer groups: create, update, delete. An update reads
// the group first, so criteria, assignments and a description the call
// leaves out are sent back as stored, and the group keeps its site.
#include "brevor/groups/smart_group_json.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/groups/static_group_json.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "brevor/toolserver/jamf_tool_json.hpp"
#include "brevor/transport/api_error.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor::tools {

namespace {

using Criteria = std::vector<SmartGroupCriterion>;
using Assignments = std::vector<std::string>;

// Shared by the create and update tools of the matching group kind.
constexpr const char* kCriteriaDescription = "JSON array of criteria objects";
constexpr const char* kAssignmentsDescription = "JSON array of computer id strings";

// The members of a static group as its Classic record lists them, for a
// server whose group detail carries none; refused when that read fails too,
// since a full replace without them would empty the group.
Assignments classicAssignments(const StaticGroupService& service, const std::string& id, std::stop_token stop) {
    // Filled by one read of the Classic members; the stop token is moved in because this is its
    // last use.
    std::vector<GroupMemberDevice> members;
    try {
        // Only an APIError becomes the refusal below; any other exception passes out unchanged.
        members = service.members(id, std::move(stop));
    } catch (const APIError& error) {
        throw JamfToolError("Neither the server's detail of Static Group \"" + id +
                            "\" nor its Classic record gave its members (" + error.errorDescription() +
                            "), so it is not updated without \"assignments\"; a full replace would empty it.");
    }
    Assignments assignments;
    assignments.reserve(members.size());
    // Each member's id is moved out of the local list, which is not used afterwards; a group with
    // no members yields an empty list, which the update then sends as it is.
    for (auto& member : members) assignments.push_back(std::move(member.id));
    return assignments;
}

// A create's reply: "id", and "href" when the server sent one.
std::string encodeCreated(const HrefResponse& created) {
    orlim::Json json{{"id", created.id}};
    // href is added only when the reply had one, so a create answers either with the id alone or
    // with the id and href.
    if (created.href) json["href"] = *created.href;
    return JamfTool::encode(json);
}

}  // namespace

// Create demands an explicit criteria list, update falls back to the stored description, site and
// criteria, and delete sends the id alone.
std::vector<JamfTool> smartGroupWriteTools() {
    return {
        {"create_smart_group",
         "Creates a Smart Group. criteria is a JSON array of objects like "
         "{\"name\":\"Operating System Version\",\"priority\":0,\"andOr\":\"and\",\"searchType\":\"is\",\"value\":"
         "\"14\"} \xE2\x80\x94 priorities must start at 0 and increment by 1.",
         withOrgName({textParameter("name", "Smart Group name", true),
                      textParameter("description", "Description", false),
                      textParameter("criteria", kCriteriaDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string name = JamfTool::stringArgument(arguments, "name");
             const auto description = JamfTool::optionalStringArgument(arguments, "description");
             // A group without criteria matches every computer, and every
             // policy scoped to it reaches the fleet: that takes an explicit [].
             const auto criteria = JamfTool::decodeJSONArgument<Criteria>(arguments, "criteria");
             // An absent argument is refused, while "[]" decodes to an empty list and passes, so a
             // group matching every computer only comes from a deliberate call.
             if (!criteria) {
                 throw JamfToolError(
                     "Missing required argument \"criteria\". A Smart Group without criteria matches every "
                     "computer; pass \"[]\" to create one on purpose.");
             }
             // The client is fetched only after the criteria check, so a refused call does no
             // organisation lookup.
             const auto client = JamfTool::apiClientForWrite(orgName, orgManager);
             // std::nullopt is passed where update passes the stored siteId, so a new group is
             // created with no site given.
             const auto created = SmartGroupService(client).create(name, description, std::nullopt, *criteria, stop);
             return encodeCreated(created);
         }},
        {"update_smart_group",
         "Updates a Smart Group's name/description/criteria. Omitted criteria are kept "
         "\xE2\x80\x94 pass [] to clear them.",
         withOrgName({textParameter("id", "Smart Group id", true), textParameter("name", "Smart Group name", true),
                      textParameter("description", "Description", false),
                      textParameter("criteria", kCriteriaDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string id = JamfTool::stringArgument(arguments, "id");
             // name is required on update as well, so a call that keeps the name must still send
             // it.
             const std::string name = JamfTool::stringArgument(arguments, "name");
             const auto description = JamfTool::optionalStringArgument(arguments, "description");
             const auto criteria = JamfTool::decodeJSONArgument<Criteria>(arguments, "criteria");
             const SmartGroupService service(JamfTool::apiClientForWrite(orgName, orgManager));
             // Only an explicit list replaces the criteria: omitted ones would
             // leave a group that matches every computer.
             const SmartGroupDetail stored = service.get(id, stop);
             // Description and criteria fall back to the stored ones when omitted, and the site is
             // always the stored one; a call with id 7 and only a new name re-sends group 7's
             // stored description and criteria under that name.
             return encodeRecord(service.update(id, name, description ? description : stored.description, stored.siteId,
                                                criteria ? *criteria : stored.criteria, stop));
         }},
        {"delete_smart_group",
         "Deletes a Smart Group. Fails with a 422 if a Policy or Configuration Profile scope still depends on it.",
         withOrgName({textParameter("id", "Smart Group id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             // Delete does not check dependent scopes itself; per the tool description, the server
             // refuses with 422 while one remains.
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             SmartGroupService(client).remove(id, stop);
             return deleteConfirmation(id);
         }},
    };
}

// Static groups: create with an optional member list, update that keeps the members unless told
// otherwise, and delete by id.
std::vector<JamfTool> staticGroupWriteTools() {
    return {
        {"create_static_group",
         "Creates a Static Group. assignments is a JSON array of computer id strings, e.g. [\"12\",\"34\"].",
         withOrgName({textParameter("name", "Static Group name", true),
                      textParameter("description", "Description", false),
                      textParameter("assignments", kAssignmentsDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string name = JamfTool::stringArgument(arguments, "name");
             const auto description = JamfTool::optionalStringArgument(arguments, "description");
             // Decoded from a JSON string of computer id strings, such as ["12","34"].
             const auto assignments = JamfTool::decodeJSONArgument<Assignments>(arguments, "assignments");
             const auto client = JamfTool::apiClientForWrite(orgName, orgManager);
             // Unlike create_smart_group, an omitted list is not refused and the group is created
             // empty; std::nullopt again passes no site.
             const StaticGroupWrite write(name, description, std::nullopt, assignments.value_or(Assignments{}));
             return encodeCreated(StaticGroupService(client).create(write, stop));
         }},
        {"update_static_group",
         "Updates a Static Group's name/description/membership. Omitted assignments keep the members "
         "\xE2\x80\x94 pass [] to remove them all.",
         withOrgName({textParameter("id", "Static Group id", true), textParameter("name", "Static Group name", true),
                      textParameter("description", "Description", false),
                      textParameter("assignments", kAssignmentsDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string id = JamfTool::stringArgument(arguments, "id");
             const std::string name = JamfTool::stringArgument(arguments, "name");
             const auto description = JamfTool::optionalStringArgument(arguments, "description");
             const auto assignments = JamfTool::decodeJSONArgument<Assignments>(arguments, "assignments");
             const StaticGroupService service(JamfTool::apiClientForWrite(orgName, orgManager));
             const StaticGroupDetail stored = service.get(id, stop);
             // fromDetail starts the write from the stored group, so a field the call omits is
             // sent back as stored.
             StaticGroupWrite write = StaticGroupWrite::fromDetail(stored);
             // The name is always replaced, since the tool requires it.
             write.name = name;
             if (description) write.description = description;
             // Members come, in this order, from the given list ("[]" clears them all), the stored
             // detail's own list, or the Classic record read by classicAssignments, which refuses
             // the update when that read fails.
             if (assignments) {
                 write.assignments = *assignments;
             } else if (!write.assignments) {
                 write.assignments = classicAssignments(service, id, stop);
             }
             // The service's reply to the update is returned as the record.
             return encodeRecord(service.update(id, write, stop));
         }},
        {"delete_static_group", "Deletes a Static Group.", withOrgName({textParameter("id", "Static Group id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             // Like the other deletes here, only orgName and id are read, and the reply is the
             // given id with status deleted.
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             StaticGroupService(client).remove(id, stop);
             return deleteConfirmation(id);
         }},
    };
}

}  // namespace brevor::tools
