/*
 * Converts ExplorerPreset to and from JSON and hashes it for std::hash. The five fields are
 * combined in a fixed order, and optional fields carry a presence flag before their value.
 */
#include "veltomodel/explorer_preset.hpp"

namespace velto {

namespace {

// Each step depends on the running seed, so the same values in a different field order give a
// different hash.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A presence flag, then the value.
std::size_t mixOptional(std::size_t seed, const std::optional<std::string>& text) {
    // Mixing the flag first makes an absent value hash differently from a present one. For
    // example, section absent and search "x" differs from section "x" and search absent.
    seed = mix(seed, text.has_value());
    return text ? mix(seed, std::hash<std::string>{}(*text)) : seed;
}

}  // namespace

orlim::Json ExplorerPreset::toJson() const {
    // changes and contents are always written; optional keys are omitted when unset, and fromJson
    // reads them back as absent.
    orlim::Json json{{"changes", changes}, {"contents", contents}};
    if (section) json["section"] = *section;
    if (search) json["search"] = *search;
    if (entry) json["entry"] = *entry;
    return json;
}

ExplorerPreset ExplorerPreset::fromJson(const orlim::JsonReader& json) {
    ExplorerPreset preset;
    preset.section = json.optionalString("section");
    preset.changes = json.boolean("changes");
    preset.search = json.optionalString("search");
    preset.contents = json.boolean("contents");
    preset.entry = json.optionalString("entry");
    return preset;
}

}  // namespace velto

// The order here (section, changes, search, contents, entry) is what determines the hash, so it
// must stay the same wherever hashes are compared.
std::size_t std::hash<velto::ExplorerPreset>::operator()(const velto::ExplorerPreset& preset) const noexcept {
    std::size_t seed = velto::mixOptional(0, preset.section);
    seed = velto::mix(seed, preset.changes);
    seed = velto::mixOptional(seed, preset.search);
    seed = velto::mix(seed, preset.contents);
    return velto::mixOptional(seed, preset.entry);
}

