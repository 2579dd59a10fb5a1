/*
 * Lists, searches and creates categories through a JsonCollection made afresh on each call over
 * the shared client and CategoryService::kPath. ensureCategory builds on search and create: it
 * searches first and creates only when nothing matches. When the create throws APIError, it
 * searches once more before giving up.
 */
#include "brevor/categories/category_service.hpp"

#include "brevor/categories/category_json.hpp"
#include "brevor/services/json_collection.hpp"

namespace brevor {

namespace {

JsonCollection<Category> categories(const std::shared_ptr<const APIClient>& client) {
    return JsonCollection<Category>(client, std::string(CategoryService::kPath));
}

}  // namespace

CategoryService::CategoryService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

CategoriesSearchResults CategoryService::list(std::int64_t page, std::int64_t pageSize,
                                              const std::optional<std::string>& filter, std::stop_token stop) const {
    // No sections or sort are sent; page, pageSize and filter pass through unchanged.
    const PageQuery query{.page = page, .pageSize = pageSize, .sections = {}, .filter = filter, .sort = std::nullopt};
    return categories(m_client).list(query, stop);
}

std::vector<Category> CategoryService::search(std::string_view name, std::stop_token stop) const {
    // The lambda gives findByName each result's name.
    return categories(m_client).findByName("name", name, [](const Category& c) { return c.name; }, stop);
}

std::string CategoryService::create(const Category& category, std::stop_token stop) const {
    return categories(m_client).create(category, stop);
}

Category CategoryService::ensureCategory(std::string_view name, std::stop_token stop) const {
    if (auto found = search(name, stop); !found.empty()) {
        // When several categories match, the first one returned is taken.
        return found.front();
    }
    Category category{"", std::string(name), kEnsuredPriority};
    try {
        category.id = create(category, stop);
        return category;
    } catch (const APIError&) {
        // Another client may have made it between our search and create; if
        // not, or if that cannot be told, the create's own error stands.
        const std::exception_ptr createError = std::current_exception();
        std::optional<Category> made;
        try {
            // A failure of this second search is swallowed, so the error rethrown is always the
            // create's own.
            if (auto found = search(name, stop); !found.empty()) made = found.front();
        } catch (const APIError&) {
        }
        if (made) return *made;
        std::rethrow_exception(createError);
    }
}

}  // namespace brevor
