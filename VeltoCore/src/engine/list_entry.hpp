// One object as a section listing names it, before its record is read: the id
// it gets in the index, its display name, where its full record is read from
// and, for Jamf Pro API lists, the listing element itself. A plain value.
#pragma once

#include <optional>
#include <string>

#include "archive/json_tree.hpp"

namespace velto {

struct ListEntry {
    std::string id;
    std::optional<std::string> name;
    // Request path of the full record; absent when the listing element is the
    // record, and for devices.
    std::optional<std::string> path;
    // The listing element; only for Jamf Pro API lists.
    std::optional<JSONTree> payload;
};

}  // namespace velto
