/*
 * Converts an item error to and from JSON; the name member is written only when set and is read
 * back as optional.
 */
#include "veltocore/archive/item_error.hpp"

namespace velto {

orlim::Json ItemError::toJson() const {
    orlim::Json json{{"id", id}, {"message", message}};
    if (name) {
        json["name"] = *name;
    }
    return json;
}

ItemError ItemError::fromJson(const orlim::JsonReader& json) {
    return ItemError{json.string("id"), json.optionalString("name"), json.string("message")};
}

}  // namespace velto
