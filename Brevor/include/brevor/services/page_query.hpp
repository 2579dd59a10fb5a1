// The query of one page of a Jamf Pro API list: page, page size, inventory
// sections, filter and sort, written as query items in the server's order.
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orlim/http/url_encoding.hpp>

namespace brevor {

struct PageQuery {
    std::int64_t page = 0;  // counted from 0
    std::int64_t pageSize = 100;
    // Only lists that have sections (the computer inventory) send these.
    std::vector<std::string> sections;
    // An RSQL expression; an empty text that is present is still sent.
    std::optional<std::string> filter;
    std::optional<std::string> sort;

    // "page", "page-size", one "section" per section in order, "filter",
    // "sort"; numbers in decimal, nothing checked.
    std::vector<orlim::QueryItem> queryItems() const;

    bool operator==(const PageQuery&) const = default;
};

}  // namespace brevor
