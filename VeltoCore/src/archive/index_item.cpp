/*
 * Converts an index item and its change kind to and from JSON. rawValue and parseChange map each
 * Change to its text and back. toJson leaves out the keys of absent optional fields, and fromJson
 * reads missing ones back as absent.
 */
#include "veltocore/archive/index_item.hpp"

namespace velto {

std::string_view IndexItem::rawValue(Change change) {
    switch (change) {
        case Change::new_: return "new";
        case Change::changed: return "changed";
        case Change::unchanged: return "unchanged";
    }
    // Reached only for a value outside the three enumerators; its empty text matches none of them
    // in parseChange.
    return {};
}

std::optional<IndexItem::Change> IndexItem::parseChange(std::string_view rawValue) {
    for (Change c : {Change::new_, Change::changed, Change::unchanged}) {
        if (IndexItem::rawValue(c) == rawValue) {
            return c;
        }
    }
    return std::nullopt;
}

orlim::Json IndexItem::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["id"] = id;
    json["objects"] = orlim::Json::object();
    for (const auto& [variant, object] : objects) {
        json["objects"][variant] = object;
    }
    json["change"] = rawValue(change);
    if (name) json["name"] = *name;
    if (marker) json["marker"] = *marker;
    if (file) json["file"] = file->toJson();
    return json;
}

IndexItem IndexItem::fromJson(const orlim::JsonReader& json) {
    IndexItem item;
    item.id = json.string("id");
    item.name = json.optionalString("name");
    // objects is required, while name, marker and file may be absent.
    for (const auto& [variant, object] : json.at("objects").members()) {
        item.objects.emplace(variant, object.string());
    }
    item.change = json.at("change").enumeration<Change>(parseChange);
    item.marker = json.optionalString("marker");
    if (auto file = json.find("file")) {
        item.file = FileRef::fromJson(*file);
    }
    return item;
}

}  // namespace velto
