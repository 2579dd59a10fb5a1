/*
 * Turns a PageQuery into the ordered query items of a list request; the section key repeats once
 * per section.
 */
#include "brevor/services/page_query.hpp"

namespace brevor {

std::vector<orlim::QueryItem> PageQuery::queryItems() const {
    std::vector<orlim::QueryItem> items;
    // Room for page and page-size, at most filter and sort, and one item per section. For example,
    // sections {A, B} with only sort set gives five items: page, page-size, section=A, section=B,
    // sort.
    items.reserve(4 + sections.size());
    items.push_back({"page", std::to_string(page)});
    items.push_back({"page-size", std::to_string(pageSize)});
    for (const auto& section : sections) {
        items.push_back({"section", section});
    }
    if (filter) items.push_back({"filter", *filter});
    if (sort) items.push_back({"sort", *sort});
    return items;
}

}  // namespace brevor
