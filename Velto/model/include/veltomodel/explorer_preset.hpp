// The start state an explorer window may carry in its restored window value:
// a section or "All changes" to show, a search text and scope, and the name
// of a row to select once the list is there. A plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <orlim/json.hpp>

namespace velto {

struct ExplorerPreset {
    std::optional<std::string> section;
    bool changes = false;
    std::optional<std::string> search;
    bool contents = false;
    std::optional<std::string> entry;  // display name of the row to select

    // "changes" and "contents" always; the texts only when present.
    orlim::Json toJson() const;
    // Throws orlim::JsonError when "changes" or "contents" is missing or a
    // value has the wrong type.
    static ExplorerPreset fromJson(const orlim::JsonReader& json);

    friend bool operator==(const ExplorerPreset&, const ExplorerPreset&) = default;
};

}  // namespace velto

template <>
struct std::hash<velto::ExplorerPreset> {
    std::size_t operator()(const velto::ExplorerPreset& preset) const noexcept;
};
