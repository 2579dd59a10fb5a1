// JSON coding of GroupMemberDevice: "id" and "name", both strings. Stateless.
#pragma once

#include "brevor/groups/group_member_device.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <>
struct JsonCoding<GroupMemberDevice> {
    static GroupMemberDevice decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const GroupMemberDevice& device);
    static std::string typeName() { return "GroupMemberDevice"; }
};

}  // namespace brevor
