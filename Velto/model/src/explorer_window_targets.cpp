/*
 * Saves and loads the list of explorer window targets as a pretty-printed JSON array. Each element
 * is a string holding one target's compact encoded JSON, and loading decodes each element
 * separately.
 */
#include "veltomodel/explorer_window_targets.hpp"

#include <orlim/file_io.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/atomic_write.hpp>

namespace velto {

// Declared noexcept: any std::exception from building, creating folders or writing is swallowed,
// so a failed save is silent.
void ExplorerWindowTargets::save(const std::filesystem::path& file, const std::vector<ExplorerTarget>& targets) noexcept {
    try {
        orlim::Json list = orlim::Json::array();
        for (const ExplorerTarget& target : targets) list.push_back(target.encode());
        // The parent folder is created first so saving to a new location can succeed.
        std::filesystem::create_directories(file.parent_path());
        const std::string text = orlim::writeJson(list, orlim::JsonLayout::Pretty);
        atomicWrite(orlim::ByteView(text.data(), text.size()), file);
    } catch (const std::exception&) {
    }
}

std::vector<ExplorerTarget> ExplorerWindowTargets::load(const std::filesystem::path& file) {
    std::error_code error;
    const std::optional<std::string> text = orlim::fileio::readFile(file, error);
    const std::optional<orlim::Json> list = text ? orlim::tryParseJson(*text) : std::nullopt;
    std::vector<ExplorerTarget> targets;
    // A missing, unreadable or unparsable file, or one whose top level is not an array, gives an
    // empty list.
    if (!list || !list->is_array()) return targets;
    for (const orlim::Json& item : *list) {
        // Non-string elements and strings that fail to decode are skipped one by one; the rest are
        // still returned.
        if (!item.is_string()) continue;
        if (std::optional<ExplorerTarget> target = ExplorerTarget::decode(item.get<std::string>())) {
            targets.push_back(std::move(*target));
        }
    }
    return targets;
}

}  // namespace velto
