// What every section reader returns, the package-file section's included:
// where the objects were read from, the items in listing order and the objects
// that could not be read. A plain value.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/item_error.hpp"

namespace velto {

struct SectionResult {
    // By role ("list", "classic", "pro", "detail"); "{id}" stands for an
    // item's id. Copied into the section index unchanged.
    std::map<std::string, std::string> sources;
    std::vector<IndexItem> items;
    std::vector<ItemError> errors;
};

}  // namespace velto
