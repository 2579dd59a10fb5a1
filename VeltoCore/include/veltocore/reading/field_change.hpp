// One field-level difference between two versions of a stored object: where
// it lies (labels joined by " › ", or "Payloads", "File content", "List") and
// the one-line text of each side. `old` is absent for an addition, `new` for a
// removal; at least one side is present. A plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velto {

struct FieldChange {
    // Shown on each present side of a secret-like field instead of its value.
    static constexpr std::string_view kHiddenValue = "(hidden)";
    // Joins the labels of a path.
    static constexpr std::string_view kSeparator = " \u203A ";

    std::string path;
    std::optional<std::string> old;
    std::optional<std::string> new_;  // "new" is a keyword

    FieldChange() = default;
    FieldChange(std::string path, std::optional<std::string> old, std::optional<std::string> new_)
        : path(std::move(path)), old(std::move(old)), new_(std::move(new_)) {}

    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

}  // namespace velto

template <>
struct std::hash<velto::FieldChange> {
    std::size_t operator()(const velto::FieldChange& change) const noexcept {
        const std::hash<std::string> text;
        auto mix = [](std::size_t seed, std::size_t value) {
            return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
        };
        std::size_t seed = text(change.path);
        seed = mix(seed, change.old ? text(*change.old) + 1 : 0);
        seed = mix(seed, change.new_ ? text(*change.new_) + 1 : 0);
        return seed;
    }
};
