// JSON coding of Category: "id", "name" and "priority", all required and all
// always written. Stateless; any thread.
#pragma once

#include "brevor/categories/category.hpp"
#include "brevor/services/list_page_json.hpp"

namespace brevor {

template <>
struct JsonCoding<Category> {
    static Category decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const Category& category);
    static std::string typeName() { return "Category"; }
};

}  // namespace brevor
