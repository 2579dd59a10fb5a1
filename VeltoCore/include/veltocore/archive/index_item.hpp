// One backed-up object of a section: its id within the section, display name,
// the stored JSON object of each variant ("pro", "classic", …), its change
// against the parent backup and, in the package-files section, its file.
// A plain value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

#include "veltocore/archive/boxed_optional.hpp"
#include "veltocore/archive/file_ref.hpp"

namespace velto {

struct IndexItem {
    enum class Change { new_, changed, unchanged };  // raw values "new", "changed", "unchanged"

    std::string id;
    std::optional<std::string> name;
    // Variant to object name. A simulation writes "unread:<marker>" for a
    // device it did not fetch: not every value is an object name.
    std::map<std::string, std::string> objects;
    Change change = Change::new_;
    std::optional<std::string> marker;
    // Boxed: a device item, which has none, would otherwise carry an empty
    // reference the size of a whole one.
    BoxedOptional<FileRef> file;

    static std::string_view rawValue(Change change);
    // Exact raw values only; nothing for any other text.
    static std::optional<Change> parseChange(std::string_view rawValue);

    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static IndexItem fromJson(const orlim::JsonReader& json);

    friend bool operator==(const IndexItem&, const IndexItem&) = default;
};

}  // namespace velto
