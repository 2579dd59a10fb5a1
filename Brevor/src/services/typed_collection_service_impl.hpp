// The bodies of TypedCollectionService; a service's source includes this
// after its record's JSON coding and instantiates the template once.
#pragma once

#include "brevor/services/json_collection.hpp"
#include "brevor/services/typed_collection_service.hpp"

namespace brevor {

// Each method builds a short-lived JsonCollection from m_client and a copy of m_path, then hands
// the call on. The service itself keeps no per-call state, and each stop token reaches the
// collection unchanged.
template <class Record>
ListPage<Record> TypedCollectionService<Record>::list(std::int64_t page, std::int64_t pageSize,
                                                      const std::optional<std::string>& filter,
                                                      const std::optional<std::string>& sort,
                                                      std::stop_token stop) const {
    // No sections are asked for. Filter and sort pass through as given, so unset ones are left out
    // by PageQuery::queryItems.
    const PageQuery query{.page = page, .pageSize = pageSize, .sections = {}, .filter = filter, .sort = sort};
    return JsonCollection<Record>(m_client, std::string(m_path)).list(query, stop);
}

template <class Record>
Record TypedCollectionService<Record>::get(std::string_view id, std::stop_token stop) const {
    // The empty braces pass a value-initialized second argument to get.
    return JsonCollection<Record>(m_client, std::string(m_path)).get(id, {}, stop);
}

template <class Record>
std::vector<Record> TypedCollectionService<Record>::search(std::string_view name, std::stop_token stop) const {
    // The lambda reads each record's name through the member pointer m_name, so findByName can
    // compare found names against the one wanted, using the field named by m_nameField.
    return JsonCollection<Record>(m_client, std::string(m_path))
        .findByName(m_nameField, name, [this](const Record& r) { return r.*m_name; }, stop);
}

template <class Record>
void TypedCollectionService<Record>::remove(std::string_view id, std::stop_token stop) const {
    JsonCollection<Record>(m_client, std::string(m_path)).remove(id, stop);
}

template <class Record>
std::string TypedCollectionService<Record>::create(const Record& record, std::stop_token stop) const {
    return JsonCollection<Record>(m_client, std::string(m_path)).create(record, stop);
}

template <class Record>
Record TypedCollectionService<Record>::update(std::string_view id, const Record& record, std::stop_token stop) const {
    return JsonCollection<Record>(m_client, std::string(m_path)).update(id, record, stop);
}

}  // namespace brevor
