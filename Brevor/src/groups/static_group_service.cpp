#include "brevor/groups/static_group_service.hpp"

#include "brevor/groups/classic_group_members.hpp"
#include "brevor/groups/static_group_json.hpp"
#include "brevor/services/href_response_json.hpp"
#include "brevor/services/page_query.hpp"
#include "brevor/services/rsql_filter.hpp"
#include "groups/group_api_versions.hpp"

namespace brevor {

namespace {

std::string onePath(std::string_view id) {
    return std::string(StaticGroupService::kCollection) + "/" + Endpoint::pathSegment(id);
}

}  // namespace

StaticGroupService::StaticGroupService(std::shared_ptr<const APIClient> client)
    : m_client(std::move(client)), m_version(GroupAPIVersions::newMemory()) {}

GroupAPIVersions StaticGroupService::versions() const {
    return GroupAPIVersions(m_client, std::string(kCollection), m_version);
}

StaticGroupSummaryPage StaticGroupService::list(std::int64_t page, std::int64_t pageSize,
                                                const std::optional<std::string>& filter,
                                                const std::optional<std::string>& sort, std::stop_token stop) const {
    PageQuery query;
    query.page = page;
    query.pageSize = pageSize;
    query.filter = filter;
    query.sort = sort;
    return versions().read<StaticGroupSummaryPage>(std::string(kCollection), query.queryItems(), stop);
}

StaticGroupDetail StaticGroupService::get(std::string_view id, std::stop_token stop) const {
    return versions().read<StaticGroupDetail>(onePath(id), {}, stop);
}

std::vector<GroupMemberDevice> StaticGroupService::members(std::string_view id, std::stop_token stop) const {
    return classicGroupMembers(*m_client, id, stop);
}

std::vector<StaticGroupSummary> StaticGroupService::search(std::string_view name, std::stop_token stop) const {
    std::vector<StaticGroupSummary> found;
    for (auto& summary : list(0, 100, RSQLFilter::equals("name", name), std::nullopt, stop).results) {
        if (RSQLFilter::sameName(summary.name, name)) found.push_back(std::move(summary));
    }
    return found;
}

StaticGroupCreateResult StaticGroupService::create(const StaticGroupWrite& write, std::stop_token stop) const {
    std::string body = m_client->encodeJson(JsonCoding<StaticGroupWrite>::encode(write));
    return versions().write<StaticGroupCreateResult>(Endpoint::Method::post, std::string(kCollection),
                                                     std::move(body), stop);
}

StaticGroupDetail StaticGroupService::update(std::string_view id, const StaticGroupWrite& write,
                                             std::stop_token stop) const {
    const std::string path = onePath(id);
    std::string body = m_client->encodeJson(JsonCoding<StaticGroupWrite>::encode(write));
    return versions().write<StaticGroupDetail>(Endpoint::Method::put, path, std::move(body), stop);
}

void StaticGroupService::remove(std::string_view id, std::stop_token stop) const {
    versions().write(Endpoint::Method::delete_, onePath(id), std::nullopt, stop);
}

}  // namespace brevor
