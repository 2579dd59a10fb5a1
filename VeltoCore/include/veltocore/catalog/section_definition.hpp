// One backup section: its persistent id, display title, group, how it is read
// and the API privilege reading it needs. A plain value; safe to share between
// threads once built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto {

struct SectionDefinition {
    // Declaration order is the display order of the groups.
    enum class Group { devices, configuration, groups, content, secondary };
    enum class DeviceKind { computers, mobileDevices };

    // Objects listed by the Classic API: "JSSResource/<list>", entries under
    // `key`, each read from "JSSResource/<detail>/id/<id>".
    struct ClassicList {
        std::string list;
        std::string key;
        std::string detail;
        bool operator==(const ClassicList&) const = default;
    };
    // One Classic API settings object at "JSSResource/<path>".
    struct ClassicSingle {
        std::string path;
        bool operator==(const ClassicSingle&) const = default;
    };
    // A Jamf Pro API resource; with `detail` each listed item is read again
    // from "<detail>/<id>"; `idKeys` are tried in order for an item's id.
    struct Pro {
        std::string path;
        std::optional<std::string> detail;
        std::vector<std::string> idKeys;
        bool operator==(const Pro&) const = default;
    };
    struct Devices {
        DeviceKind deviceKind;
        bool operator==(const Devices&) const = default;
    };
    struct ClassicAccounts {
        bool operator==(const ClassicAccounts&) const = default;
    };
    struct Files {
        bool operator==(const Files&) const = default;
    };
    using Kind = std::variant<ClassicList, ClassicSingle, Pro, Devices, ClassicAccounts, Files>;

    std::string id;
    std::string title;
    Group group;
    Kind kind;
    std::string privilege;

    bool operator==(const SectionDefinition&) const = default;

    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }

    // Raw values are the display titles ("Other settings"); construction
    // accepts exactly those texts.
    static std::string_view rawValue(Group group);
    static std::optional<Group> groupFromRawValue(std::string_view rawValue);
    static const std::vector<Group>& allGroups();

    static std::string_view rawValue(DeviceKind kind);
    static std::optional<DeviceKind> deviceKindFromRawValue(std::string_view rawValue);
};

}  // namespace velto
