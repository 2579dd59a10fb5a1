/*
 * Converts a removed item to and from JSON, writing "name" only when present and reading its
 * absence as none.
 */
#include "veltocore/archive/removed_item.hpp"

namespace velto {

orlim::Json RemovedItem::toJson() const {
    orlim::Json json{{"id", id}};
    if (name) {
        json["name"] = *name;
    }
    return json;
}

RemovedItem RemovedItem::fromJson(const orlim::JsonReader& json) {
    return RemovedItem{json.string("id"), json.optionalString("name")};
}

}  // namespace velto
