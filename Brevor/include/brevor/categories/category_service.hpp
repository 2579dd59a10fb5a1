// The categories of one Jamf Pro server: pages, an exact search by name, a
// create, and ensureCategory, which finds a category by its exact name or
// creates it. A value holding the client; any number of threads may use it.
// APIError passes through unchanged; a stop request surfaces as orlim::Cancelled.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/categories/category.hpp"

namespace brevor {

class APIClient;

class CategoryService {
public:
    static constexpr std::string_view kPath = "api/v1/categories";
    // The priority of every category ensureCategory creates.
    static constexpr std::int64_t kEnsuredPriority = 9;

    explicit CategoryService(std::shared_ptr<const APIClient> client);

    // "filter" is sent when given, also when empty; there is no sort.
    CategoriesSearchResults list(std::int64_t page, std::int64_t pageSize,
                                 const std::optional<std::string>& filter = std::nullopt,
                                 std::stop_token stop = {}) const;
    // The categories the server matches whose name is exactly `name`
    // (canonically equal, letter case counting), in server order, from the
    // first page of 100 matches that holds one (ExactNameSearch: throws
    // NameSearchLimitError past its bound, and ensureCategory then creates nothing).
    std::vector<Category> search(std::string_view name, std::stop_token stop = {}) const;
    // The new category's id; a success reply whose id cannot be read throws
    // PartiallyAppliedError, since the category was made.
    std::string create(const Category& category, std::stop_token stop = {}) const;
    // The first category named exactly `name`, else a new one with priority 9.
    // When that create fails and another client has made the category
    // meanwhile, that category is returned; otherwise the create's error.
    Category ensureCategory(std::string_view name, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
