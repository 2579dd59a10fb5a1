// A Jamf Pro API script and one page of the script list. Plain values; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brevor/services/list_page.hpp"
#include "brevor/services/unmodelled_fields.hpp"

namespace brevor {

struct Script {
    enum class Priority { before, after, atReboot };
    // "BEFORE", "AFTER", "AT_REBOOT"; the lookup is exact and case-sensitive.
    static std::string_view rawValue(Priority priority);
    static std::optional<Priority> priorityFromRawValue(std::string_view text);

    std::string id;  // empty for a script not yet created
    std::string name;
    std::optional<std::string> info;
    std::optional<std::string> notes;
    std::optional<Priority> priority;
    std::optional<std::string> categoryId;
    std::optional<std::string> categoryName;
    std::optional<std::string> parameter4;
    std::optional<std::string> parameter5;
    std::optional<std::string> parameter6;
    std::optional<std::string> parameter7;
    std::optional<std::string> parameter8;
    std::optional<std::string> parameter9;
    std::optional<std::string> parameter10;
    std::optional<std::string> parameter11;
    std::optional<std::string> osRequirements;
    std::optional<std::string> scriptContents;
    // What the server sent beyond these fields, sent back on update.
    UnmodelledFields unmodelled;

    bool operator==(const Script&) const = default;
};

using ScriptsSearchResults = ListPage<Script>;

}  // namespace brevor
