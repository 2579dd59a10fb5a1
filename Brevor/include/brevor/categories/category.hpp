// A Jamf Pro API category and one page of the category list. Plain values;
// any thread.
#pragma once

#include <cstdint>
#include <string>

#include "brevor/services/list_page.hpp"

namespace brevor {

struct Category {
    static constexpr std::string_view kTypeName = "Category";

    std::string id;  // empty for a category not yet created
    std::string name;
    std::int64_t priority = 0;

    // Names compare as Unicode text: canonically equivalent forms are equal,
    // letter case counts.
    bool operator==(const Category& other) const;
};

using CategoriesSearchResults = ListPage<Category>;

}  // namespace brevor
