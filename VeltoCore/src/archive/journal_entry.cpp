/*
 * Converts a journal entry to and from a JSON object holding its section text and its item, nested
 * in the item's own JSON form.
 */
#include "veltocore/archive/journal_entry.hpp"

namespace velto {

orlim::Json JournalEntry::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["section"] = section;
    json["item"] = item.toJson();
    return json;
}

JournalEntry JournalEntry::fromJson(const orlim::JsonReader& json) {
    JournalEntry entry;
    entry.section = json.string("section");
    entry.item = IndexItem::fromJson(json.at("item"));
    return entry;
}

}  // namespace velto
