// What the explorer's sidebar has chosen: the backup's overview, "All
// changes", or one section. A plain value.
#pragma once

#include <string>

namespace velto {

struct ExplorerPane {
    enum class Kind { overview, changes, section };

    Kind kind = Kind::overview;
    std::string sectionID;  // only for Kind::section

    static ExplorerPane overview() { return {}; }
    static ExplorerPane changes() { return {Kind::changes, {}}; }
    static ExplorerPane section(std::string id) { return {Kind::section, std::move(id)}; }

    friend bool operator==(const ExplorerPane&, const ExplorerPane&) = default;
};

// The scope of the search field: "Names" or "Contents".
enum class SearchScope { names, contents };

}  // namespace velto
