#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/services/json_collection.hpp"



namespace brevor {

namespace {

JsonCollection<ComputerExtensionAttribute> collection(const std::shared_ptr<const APIClient>& client) {
    return JsonCollection<ComputerExtensionAttribute>(client, std::string(ComputerExtensionAttributeService::kPath));
}

}  // namespace

ComputerExtensionAttributeService::ComputerExtensionAttributeService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

ComputerExtensionAttributeSearchResults ComputerExtensionAttributeService::list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter,
                   const std::optional<std::string>& sort, std::stop_token stop) const {
    PageQuery query;
    query.page = page;
    query.pageSize = pageSize;
    query.filter = filter;
    query.sort = sort;
    return collection(m_client).list(query, stop);
}

ComputerExtensionAttribute ComputerExtensionAttributeService::get(std::string_view id, std::stop_token stop) const {
    return collection(m_client).get(id, {}, stop);
}

std::vector<ComputerExtensionAttribute> ComputerExtensionAttributeService::search(std::string_view name, std::stop_token stop) const {
    return collection(m_client).findByName("name", name, [](const ComputerExtensionAttribute& r) { return r.name; }, stop);
}

void ComputerExtensionAttributeService::remove(std::string_view id, std::stop_token stop) const {
    collection(m_client).remove(id, stop);
}

std::string ComputerExtensionAttributeService::create(const ComputerExtensionAttribute& record, std::stop_token stop) const {
    return collection(m_client).create(record, stop);
}

ComputerExtensionAttribute ComputerExtensionAttributeService::update(std::string_view id, const ComputerExtensionAttribute& record, std::stop_token stop) const {
    return collection(m_client).update(id, record, stop);
}

}  // namespace brevor
