// The members of any computer group, smart or static, read from the group's
// Classic API record (JSSResource/computergroups/id/<id>). Stateless; any
// thread.
#pragma once

#include <stop_token>
#include <string_view>
#include <vector>

#include "brevor/groups/group_member_device.hpp"

namespace brevor {

class APIClient;

// Every member of the one reply, in server order, duplicates kept. The id
// reaches the path as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged: a
// reply without "computer_group" or "computers", or with a member whose id is
// not an integer, is decodingFailed and gives no partial list.
std::vector<GroupMemberDevice> classicGroupMembers(const APIClient& client, std::string_view groupID,
                                                   std::stop_token stop = {});

}  // namespace brevor
