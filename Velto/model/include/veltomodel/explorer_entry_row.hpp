// What one row of the entry list shows: its change icon, its name (struck
// through when removed), a second line naming its section (in searches and
// "All changes") or else its error, and the excerpts of a content search.
// A plain value made from a row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <veltocore/reading/search_hit.hpp>

#include "veltomodel/explorer_change_badge.hpp"

namespace velto {

struct ExplorerEntryRow {
    struct Line {
        enum class Style { sectionCaption, errorCaption };
        std::string text;
        Style style = Style::sectionCaption;
        friend bool operator==(const Line&, const Line&) = default;
    };

    ExplorerChangeBadge badge;
    std::string name;
    bool struckThrough = false;
    std::optional<Line> detail;
    std::vector<std::string> excerpts;  // monospaced captions, two lines at most each

    static ExplorerEntryRow of(const SearchHit& row, bool showSection);

    friend bool operator==(const ExplorerEntryRow&, const ExplorerEntryRow&) = default;
};

}  // namespace velto
