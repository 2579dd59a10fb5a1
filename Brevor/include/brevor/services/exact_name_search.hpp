// Finding objects by their exact name through a Jamf Pro API list filter. The
// server's match is looser than the name: letter case is ignored and "*" is a
// wildcard, so "Apps*" may match thousands of names before the one asked for.
// The pages of matches are read one after another until a page holds the
// exact name or the matches end, at most kMaxPages of them. Stateless; any
// thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "brevor/services/list_page.hpp"
#include "brevor/services/rsql_filter.hpp"

namespace brevor {

// More names matched than a search reads, none of them the name asked for.
class NameSearchLimitError : public std::runtime_error {
public:
    NameSearchLimitError(std::string_view name, std::int64_t matchesRead)
        : std::runtime_error("More than " + std::to_string(matchesRead) + " names on Jamf Pro match \"" +
                             std::string(name) + "\" (a \"*\" matches any text there), and none of the first " +
                             std::to_string(matchesRead) + " is that name exactly; the search stops there") {}
};

struct ExactNameSearch {
    static constexpr std::int64_t kPageSize = 100;
    static constexpr std::int64_t kMaxPages = 50;

    // `listPage(page)` gives one page of kPageSize matches of the filter (a
    // ListPage of records with a text `id`); `nameOf(record)` the record's name. Returns the records of the first
    // page that holds the exact name (RSQLFilter::sameName), in server order;
    // empty when the matches end without it (an empty or short page, the last
    // page the count announces, or a server that answers every page with the
    // first). Throws NameSearchLimitError after kMaxPages full pages without it.
    template <class ListPageFn, class NameOf>
    static auto find(std::string_view name, ListPageFn&& listPage, NameOf&& nameOf) {
        std::remove_cvref_t<decltype(listPage(std::int64_t{0}).results)> found;
        std::string firstId;
        for (std::int64_t page = 0; page < kMaxPages; ++page) {
            auto listed = listPage(page);
            if (listed.results.empty()) return found;
            // A server that ignores "page" answers each with the first page again.
            if (page > 0 && listed.results.front().id == firstId) return found;
            if (page == 0) firstId = listed.results.front().id;
            const bool lastPage = static_cast<std::int64_t>(listed.results.size()) < kPageSize ||
                                  (page + 1) * kPageSize >= listed.totalCount;
            for (auto& record : listed.results) {
                if (RSQLFilter::sameName(nameOf(record), name)) found.push_back(std::move(record));
            }
            if (!found.empty() || lastPage) return found;
        }
        throw NameSearchLimitError(name, kMaxPages * kPageSize);
    }
};

}  // namespace brevor
