// Field-level differences between two versions of a stored JSON value: both
// are flattened into labelled paths ("General › Name", "Scripts › [Clean up]
// › Priority"), the raw scalars at each path are compared, and list elements
// that were wholly added or removed fold into one change each. Stateless;
// safe from several threads at once; never throws for any input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <orlim/json.hpp>

#include "veltocore/reading/field_change.hpp"
#include "veltocore/reading/field_change_list.hpp"

namespace velto {

// Where a text shown to the user was cut short.
inline constexpr std::string_view kEllipsis = "\u2026";

class JSONDiff {
public:
    JSONDiff() = delete;

    // The scalars found at one path in the old and the new version. A
    // container nested deeper than the describer walks is one leaf.
    struct Leaf {
        const orlim::Json* old = nullptr;
        const orlim::Json* current = nullptr;
        bool secret = false;  // some key on the path is secret-like
    };
    struct Flattened {
        std::unordered_map<std::string, Leaf> leaves;
        std::vector<std::string> order;  // paths in first-seen order
    };
    enum class Side { old, current };

    // The innermost list element a change path lies in: the path of its list
    // (`parent`, empty at the top level) and a key shared by every change
    // inside the same element.
    struct Element {
        std::string parent;
        std::string key;
        std::string label;
    };

    // Shown values are cut to one line of at most this many characters.
    static constexpr std::size_t kMaxValueLength = 120;
    // How much of a value's text is looked at to show it.
    static constexpr std::size_t kMaxScannedBytes = 4096;

    // Records the scalars of `value` (nothing for null or empty containers)
    // under `path` extended by their labels. Sibling keys or list elements
    // with the same label get distinct paths. `value` must outlive `into`.
    static void flatten(const orlim::Json* value, const std::string& path, Side side, Flattened& into);

    // The changes from `old` to `current` (each unwrapped of a single
    // wrapping key first), old paths first, then paths only the new version
    // has; paths begin with `prefix` when given. At most `limit` changes
    // before folding; `omitted` counts the differences beyond. Dates are
    // shown in `locale` and `timeZone` (empty: the user's); two sides that
    // differ but would read the same are shown closer to how they are
    // stored (a date with its seconds, else the stored text or number).
    static FieldChangeList changes(const orlim::Json* old, const orlim::Json* current,
                                   const std::optional<std::string>& prefix, std::size_t limit,
                                   std::string_view locale = {}, std::string_view timeZone = {});
    static std::vector<FieldChange> collapse(const std::vector<FieldChange>& changes);
    static std::optional<Element> element(std::string_view path);

    // A value as one line of at most kMaxValueLength characters, cut with "…".
    static std::string oneLine(std::string_view text);
};

}  // namespace velto
