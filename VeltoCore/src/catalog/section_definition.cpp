/*
 * Converts the Group and DeviceKind enumerations to their stored text and back. Parsing a group
 * tries each entry of allGroups in order against rawValue, so a group left out of that list can
 * never be read back. Unknown text yields an empty optional.
 */
#include "veltocore/catalog/section_definition.hpp"

namespace velto {

std::string_view SectionDefinition::rawValue(Group group) {
    switch (group) {
        case Group::devices: return "Devices & users";
        case Group::configuration: return "Configuration";
        case Group::groups: return "Groups";
        case Group::content: return "Packages & distribution";
        case Group::secondary: return "Other settings";
    }
    return {};
}

std::optional<SectionDefinition::Group> SectionDefinition::groupFromRawValue(std::string_view rawValue) {
    for (Group candidate : allGroups()) {
        if (SectionDefinition::rawValue(candidate) == rawValue) {
            return candidate;
        }
    }
    return std::nullopt;
}

const std::vector<SectionDefinition::Group>& SectionDefinition::allGroups() {
    // Built once, on first call; this order is the order groupFromRawValue tries.
    static const std::vector<Group> groups{Group::devices, Group::configuration, Group::groups,
                                           Group::content, Group::secondary};
    return groups;
}

std::string_view SectionDefinition::rawValue(DeviceKind kind) {
    // Every kind other than computers is written as mobileDevices.
    return kind == DeviceKind::computers ? "computers" : "mobileDevices";
}

std::optional<SectionDefinition::DeviceKind> SectionDefinition::deviceKindFromRawValue(std::string_view rawValue) {
    if (rawValue == "computers") return DeviceKind::computers;
    if (rawValue == "mobileDevices") return DeviceKind::mobileDevices;
    return std::nullopt;
}

}  // namespace velto
