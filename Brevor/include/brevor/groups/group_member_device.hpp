// One computer of a computer group, smart or static, as the Classic group
// record lists it. A plain value; any thread.
#pragma once

#include <string>

namespace brevor {

struct GroupMemberDevice {
    std::string id;  // the Classic integer id in decimal
    std::string name;

    bool operator==(const GroupMemberDevice&) const = default;
};

}  // namespace brevor
