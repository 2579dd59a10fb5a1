#include "brevor/groups/smart_group_service.hpp"

#include "brevor/groups/classic_group_members.hpp"
#include "brevor/groups/smart_group_json.hpp"
#include "brevor/services/href_response_json.hpp"
#include "brevor/services/page_query.hpp"
#include "brevor/services/rsql_filter.hpp"
#include "groups/group_api_versions.hpp"

namespace brevor {

namespace {

std::string onePath(std::string_view id) {
    return std::string(SmartGroupService::kCollection) + "/" + Endpoint::pathSegment(id);
}

std::string writeBody(const APIClient& client, const std::string& name, const std::optional<std::string>& description,
                      const std::optional<std::string>& siteId, const std::vector<SmartGroupCriterion>& criteria) {
    // The criteria's own coding, without an id: the path names the group.
    SmartGroupDetail body{std::nullopt, name, description, siteId, criteria};
    return client.encodeJson(JsonCoding<SmartGroupDetail>::encode(body));
}

}  // namespace

SmartGroupService::SmartGroupService(std::shared_ptr<const APIClient> client)
    : m_client(std::move(client)), m_version(GroupAPIVersions::newMemory()) {}

GroupAPIVersions SmartGroupService::versions() const {
    return GroupAPIVersions(m_client, std::string(kCollection), m_version);
}

SmartGroupSummaryPage SmartGroupService::list(std::int64_t page, std::int64_t pageSize,
                                              const std::optional<std::string>& filter,
                                              const std::optional<std::string>& sort, std::stop_token stop) const {
    PageQuery query;
    query.page = page;
    query.pageSize = pageSize;
    query.filter = filter;
    query.sort = sort;
    return versions().read<SmartGroupSummaryPage>(std::string(kCollection), query.queryItems(), stop);
}

SmartGroupDetail SmartGroupService::get(std::string_view id, std::stop_token stop) const {
    return versions().read<SmartGroupDetail>(onePath(id), {}, stop);
}

std::vector<GroupMemberDevice> SmartGroupService::members(std::string_view id, std::stop_token stop) const {
    return classicGroupMembers(*m_client, id, stop);
}

std::vector<SmartGroupSummary> SmartGroupService::search(std::string_view name, std::stop_token stop) const {
    std::vector<SmartGroupSummary> found;
    for (auto& summary : list(0, 100, RSQLFilter::equals("name", name), std::nullopt, stop).results) {
        if (RSQLFilter::sameName(summary.name, name)) found.push_back(std::move(summary));
    }
    return found;
}

void SmartGroupService::remove(std::string_view id, std::stop_token stop) const {
    versions().write(Endpoint::Method::delete_, onePath(id), std::nullopt, stop);
}

SmartGroupCreateResult SmartGroupService::create(const std::string& name, const std::optional<std::string>& description,
                                                 const std::optional<std::string>& siteId,
                                                 const std::vector<SmartGroupCriterion>& criteria,
                                                 std::stop_token stop) const {
    std::string body = writeBody(*m_client, name, description, siteId, criteria);
    return versions().write<SmartGroupCreateResult>(Endpoint::Method::post, std::string(kCollection), std::move(body),
                                                    stop);
}

SmartGroupDetail SmartGroupService::update(std::string_view id, const std::string& name,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& siteId,
                                           const std::vector<SmartGroupCriterion>& criteria,
                                           std::stop_token stop) const {
    std::string body = writeBody(*m_client, name, description, siteId, criteria);
    return versions().write<SmartGroupDetail>(Endpoint::Method::put, onePath(id), std::move(body), stop);
}

std::vector<std::int64_t> SmartGroupService::membership(std::string_view id, std::stop_token stop) const {
    const std::string path = std::string(kMembership) + "/" + Endpoint::pathSegment(id);
    return versions().read<SmartGroupMembership>(path, {}, stop).members;
}

}  // namespace brevor
