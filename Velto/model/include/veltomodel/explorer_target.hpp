// What one explorer window shows: a backup of an instance folder under a
// backup root, and an optional start state. The window registry opens one
// window per distinct target and stores it to restore the window; a stored
// target is read back only when its slug and backup ID are single plain path
// components, so a tampered value cannot point the window outside the root.
// A plain value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

#include "veltomodel/explorer_preset.hpp"

namespace velto {

struct ExplorerTarget {
    std::string root;  // absolute path of the folder holding the instance folders
    std::string slug;
    std::string backupID;
    std::optional<ExplorerPreset> preset;

    // "root", "slug", "backupID", and "preset" only when present.
    orlim::Json toJson() const;
    std::string encode() const;
    // Throws orlim::JsonError for a missing or mistyped key, a preset that
    // does not decode, and a slug or backup ID that is not one plain path
    // component.
    static ExplorerTarget fromJson(const orlim::JsonReader& json);
    // Nothing for text that is not a stored target.
    static std::optional<ExplorerTarget> decode(std::string_view text);

    std::filesystem::path instanceFolder() const { return std::filesystem::path(root) / slug; }
    // <root>/<slug>/backups/<backupID>, whether or not it exists.
    std::filesystem::path backupFolder() const;

    friend bool operator==(const ExplorerTarget&, const ExplorerTarget&) = default;
};

}  // namespace velto

template <>
struct std::hash<velto::ExplorerTarget> {
    std::size_t operator()(const velto::ExplorerTarget& target) const noexcept;
};
