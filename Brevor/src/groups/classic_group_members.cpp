/*
 * Lists the members of a computer group through the Classic API. The group record is fetched by
 * id, and its computers array is turned into GroupMemberDevice values. Only the JsonCoding
 * specialisation below knows how the record is nested.
 */
#include "brevor/groups/classic_group_members.hpp"

#include "brevor/transport/api_client.hpp"

namespace brevor {

namespace {

// The Classic group record, reduced to what is read of it.
struct ClassicComputerGroupMembershipResponse {
    std::vector<GroupMemberDevice> members;
};

}  // namespace

template <>
struct JsonCoding<ClassicComputerGroupMembershipResponse> {
    static ClassicComputerGroupMembershipResponse decode(const orlim::JsonReader& reader) {
        ClassicComputerGroupMembershipResponse response;
        // Members sit under computer_group, then computers. Each numeric id becomes its decimal
        // string, so 42 becomes "42".
        for (const auto& member : reader.at("computer_group").at("computers").elements()) {
            const std::int64_t id = member.int64("id");
            response.members.push_back(GroupMemberDevice{std::to_string(id), member.string("name")});
        }
        return response;
    }
    static std::string typeName() { return "ClassicComputerGroupMembershipResponse"; }
};

std::vector<GroupMemberDevice> classicGroupMembers(const APIClient& client, std::string_view groupID,
                                                   std::stop_token stop) {
    // The id passes through Endpoint::pathSegment before it is joined to the path.
    Endpoint endpoint("JSSResource/computergroups/id/" + Endpoint::pathSegment(groupID));
    return client.send<ClassicComputerGroupMembershipResponse>(endpoint, stop).members;
}

}  // namespace brevor
