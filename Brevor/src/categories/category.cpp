/*
 * Compares categories and maps them to and from JSON objects with the keys "id", "name" and
 * "priority".
 */
#include "brevor/categories/category.hpp"

#include <orlim/text.hpp>

#include "brevor/categories/category_json.hpp"

namespace brevor {

bool Category::operator==(const Category& other) const {
    // Names match when they are equal byte for byte or when orlim::canonicallyEqual holds for
    // them; the cheaper exact check runs first.
    return id == other.id && (name == other.name || orlim::canonicallyEqual(name, other.name)) &&
           priority == other.priority;
}

Category JsonCoding<Category>::decode(const orlim::JsonReader& reader) {
    Category category;
    category.id = reader.string("id");
    category.name = reader.string("name");
    category.priority = reader.int64("priority");
    return category;
}

orlim::Json JsonCoding<Category>::encode(const Category& category) {
    return orlim::Json{{"id", category.id}, {"name", category.name}, {"priority", category.priority}};
}

}  // namespace brevor
