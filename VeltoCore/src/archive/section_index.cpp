#include "veltocore/archive/section_index.hpp"

#include "veltocore/archive/backup_format.hpp"

namespace velto {

orlim::Json SectionIndex::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["sectionID"] = sectionID;
    json["title"] = title;
    json["sources"] = orlim::Json::object();
    for (const auto& [key, path] : sources) {
        json["sources"][key] = path;
    }
    json["items"] = orlim::Json::array();
    for (const auto& item : items) {
        json["items"].push_back(item.toJson());
    }
    json["removed"] = orlim::Json::array();
    for (const auto& item : removed) {
        json["removed"].push_back(item.toJson());
    }
    json["errors"] = orlim::Json::array();
    for (const auto& error : errors) {
        json["errors"].push_back(error.toJson());
    }
    return json;
}

SectionIndex SectionIndex::fromJson(const orlim::JsonReader& json) {
    SectionIndex index;
    index.sectionID = json.string("sectionID");
    if (!BackupFormat::isPathComponent(index.sectionID)) {
        json.at("sectionID").fail("not a section ID");
    }
    index.title = json.string("title");
    for (const auto& [key, path] : json.at("sources").members()) {
        index.sources.emplace(key, path.string());
    }
    for (const auto& item : json.at("items").elements()) {
        index.items.push_back(IndexItem::fromJson(item));
    }
    for (const auto& item : json.at("removed").elements()) {
        index.removed.push_back(RemovedItem::fromJson(item));
    }
    for (const auto& error : json.at("errors").elements()) {
        index.errors.push_back(ItemError::fromJson(error));
    }
    return index;
}

}  // namespace velto
