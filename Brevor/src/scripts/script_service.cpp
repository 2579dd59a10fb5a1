#include "brevor/scripts/script_service.hpp"

#include "brevor/scripts/script_json.hpp"
#include "brevor/services/json_collection.hpp"



namespace brevor {

namespace {

JsonCollection<Script> collection(const std::shared_ptr<const APIClient>& client) {
    return JsonCollection<Script>(client, std::string(ScriptService::kPath));
}

}  // namespace

ScriptService::ScriptService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

ScriptsSearchResults ScriptService::list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter,
                   const std::optional<std::string>& sort, std::stop_token stop) const {
    PageQuery query;
    query.page = page;
    query.pageSize = pageSize;
    query.filter = filter;
    query.sort = sort;
    return collection(m_client).list(query, stop);
}

Script ScriptService::get(std::string_view id, std::stop_token stop) const {
    return collection(m_client).get(id, {}, stop);
}

std::vector<Script> ScriptService::search(std::string_view name, std::stop_token stop) const {
    return collection(m_client).findByName("name", name, [](const Script& r) { return r.name; }, stop);
}

void ScriptService::remove(std::string_view id, std::stop_token stop) const {
    collection(m_client).remove(id, stop);
}

std::string ScriptService::create(const Script& record, std::stop_token stop) const {
    return collection(m_client).create(record, stop);
}

Script ScriptService::update(std::string_view id, const Script& record, std::stop_token stop) const {
    return collection(m_client).update(id, record, stop);
}

}  // namespace brevor
