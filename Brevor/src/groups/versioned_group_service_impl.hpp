// The bodies of VersionedGroupService; a group service's source includes
// this after its records' JSON coding and instantiates the template once.
#pragma once

#include "brevor/groups/classic_group_members.hpp"
#include "brevor/groups/versioned_group_service.hpp"
#include "brevor/services/exact_name_search.hpp"
#include "brevor/services/page_query.hpp"
#include "brevor/services/rsql_filter.hpp"
#include "groups/group_api_versions.hpp"

namespace brevor {

// m_version is initialised from m_client rather than from the parameter, which relies on m_client
// being declared before m_version. Without a client, the service gets a private counter starting
// at zero instead of the memory GroupAPIVersions keeps per client and collection.
template <class Summary, class Detail>
VersionedGroupService<Summary, Detail>::VersionedGroupService(std::shared_ptr<const APIClient> client,
                                                              std::string_view collection)
    : m_client(std::move(client)),
      m_collection(collection),
      m_version(m_client ? GroupAPIVersions::memoryOf(*m_client, collection)
                         : std::make_shared<std::atomic<int>>(0)) {}

template <class Summary, class Detail>
GroupAPIVersions VersionedGroupService<Summary, Detail>::versions() const {
    // Each call builds a fresh GroupAPIVersions; its state lives in the shared m_version, which
    // outlasts each call.
    return GroupAPIVersions(m_client, collection(), m_version);
}

template <class Summary, class Detail>
std::string VersionedGroupService<Summary, Detail>::onePath(std::string_view id) const {
    // The id passes through pathSegment before it is appended to the collection path.
    return collection() + "/" + Endpoint::pathSegment(id);
}

template <class Summary, class Detail>
ListPage<Summary> VersionedGroupService<Summary, Detail>::list(std::int64_t page, std::int64_t pageSize,
                                                               const std::optional<std::string>& filter,
                                                               const std::optional<std::string>& sort,
                                                               std::stop_token stop) const {
    const PageQuery query{.page = page, .pageSize = pageSize, .sections = {}, .filter = filter, .sort = sort};
    // The template keyword is needed because versions() has a dependent type. No sections are
    // requested.
    return versions().template read<ListPage<Summary>>(collection(), query.queryItems(), stop);
}

template <class Summary, class Detail>
Detail VersionedGroupService<Summary, Detail>::get(std::string_view id, std::stop_token stop) const {
    return versions().template read<Detail>(onePath(id), {}, stop);
}

template <class Summary, class Detail>
std::vector<GroupMemberDevice> VersionedGroupService<Summary, Detail>::members(std::string_view id,
                                                                               std::stop_token stop) const {
    // Member devices come from classicGroupMembers whatever the group type, and this needs a
    // non-null client.
    return classicGroupMembers(*m_client, id, stop);
}

template <class Summary, class Detail>
std::vector<Summary> VersionedGroupService<Summary, Detail>::search(std::string_view name, std::stop_token stop) const {
    const std::string filter = RSQLFilter::equals("name", name);
    // find receives a page fetcher filtered on the exact name with the fixed kPageSize, plus a
    // name accessor. The lambda holds filter and stop by reference, and both outlive the call.
    return ExactNameSearch::find(
        name, [&](std::int64_t page) { return list(page, ExactNameSearch::kPageSize, filter, std::nullopt, stop); },
        [](const Summary& summary) -> const std::string& { return summary.name; });
}

template <class Summary, class Detail>
void VersionedGroupService<Summary, Detail>::remove(std::string_view id, std::stop_token stop) const {
    // Deletion sends no body and discards the reply.
    versions().write(Endpoint::Method::delete_, onePath(id), std::nullopt, stop);
}

}  // namespace brevor
