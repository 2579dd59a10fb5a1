// The Backup Explorer windows open at quit, kept for the next launch: one
// stored target a string of a JSON array, in the order the windows were
// opened. Stateless; any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "veltomodel/explorer_target.hpp"

namespace velto {

class ExplorerWindowTargets final {
public:
    ExplorerWindowTargets() = delete;

    // Replaces the file whole, making its folder. Never throws: losing the
    // list only loses restoring the windows.
    static void save(const std::filesystem::path& file, const std::vector<ExplorerTarget>& targets) noexcept;
    // The targets that still decode; none for a file that cannot be read or
    // is not a JSON array.
    static std::vector<ExplorerTarget> load(const std::filesystem::path& file);
};

}  // namespace velto
