/*
 * Serialises the target of an explorer window and hashes it. A target is a root, a slug, a backup
 * ID and an optional preset, and encode writes it as compact JSON text. decode parses that text
 * back and returns nothing on any JSON error. slug and backupID must each pass BackupFormat's
 * single path component check, since backupFolder joins backupID onto the instance folder.
 */
#include "veltomodel/explorer_target.hpp"

#include <veltocore/archive/backup_format.hpp>

namespace velto {

namespace {

// This is the same order-dependent combine step that explorer_preset.cpp uses for the preset's
// hash.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::string pathComponent(const orlim::JsonReader& json, std::string_view key) {
    std::string text = json.string(key);
    if (!BackupFormat::isPathComponent(text)) {
        // Values that BackupFormat does not accept as a single path component are failed at this
        // key.
        json.at(key).fail("not a single folder name");
    }
    return text;
}

}  // namespace

orlim::Json ExplorerTarget::toJson() const {
    orlim::Json json{{"root", root}, {"slug", slug}, {"backupID", backupID}};
    if (preset) json["preset"] = preset->toJson();
    return json;
}

std::string ExplorerTarget::encode() const { return orlim::writeJson(toJson(), orlim::JsonLayout::Compact); }

ExplorerTarget ExplorerTarget::fromJson(const orlim::JsonReader& json) {
    // A top-level value that is not an object is rejected before any key is read.
    if (!json.isObject()) json.fail("not an object");
    ExplorerTarget target;
    target.root = json.string("root");
    target.slug = pathComponent(json, "slug");
    target.backupID = pathComponent(json, "backupID");
    // preset may be missing, but if present it must be an object.
    if (auto preset = json.find("preset")) {
        if (!preset->isObject()) preset->fail("not an object");
        target.preset = ExplorerPreset::fromJson(*preset);
    }
    return target;
}

// Only JsonError becomes an empty result; any other exception still propagates to the caller.
std::optional<ExplorerTarget> ExplorerTarget::decode(std::string_view text) {
    try {
        const orlim::Json json = orlim::parseJson(text);
        return fromJson(orlim::JsonReader(json));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

std::filesystem::path ExplorerTarget::backupFolder() const {
    return instanceFolder() / BackupFormat::backupsFolder / backupID;
}

}  // namespace velto

std::size_t std::hash<velto::ExplorerTarget>::operator()(const velto::ExplorerTarget& target) const noexcept {
    std::size_t seed = std::hash<std::string>{}(target.root);
    seed = velto::mix(seed, std::hash<std::string>{}(target.slug));
    seed = velto::mix(seed, std::hash<std::string>{}(target.backupID));
    // The presence flag keeps a target without a preset from hashing like one whose preset happens
    // to hash to the same seed step.
    seed = velto::mix(seed, target.preset.has_value());
    return target.preset ? velto::mix(seed, std::hash<velto::ExplorerPreset>{}(*target.preset)) : seed;
}
