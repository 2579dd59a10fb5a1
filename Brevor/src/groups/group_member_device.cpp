/*
 * Converts a GroupMemberDevice to and from a JSON object with two required string keys, "id" and
 * "name".
 */
#include "brevor/groups/group_member_device_json.hpp"

namespace brevor {

GroupMemberDevice JsonCoding<GroupMemberDevice>::decode(const orlim::JsonReader& reader) {
    return GroupMemberDevice{reader.string("id"), reader.string("name")};
}

orlim::Json JsonCoding<GroupMemberDevice>::encode(const GroupMemberDevice& device) {
    return orlim::Json{{"id", device.id}, {"name", device.name}};
}

}  // namespace brevor
