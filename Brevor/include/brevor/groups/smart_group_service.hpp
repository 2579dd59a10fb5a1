// The smart computer groups of one Jamf Pro server: pages, an exact search by
// name, reads, creates, full replaces, deletes, member ids and members. Each
// Jamf Pro API request goes to "api/v3" with "api/v2" as the older version,
// reads falling back per request on a 404, writes sent once to the version
// known to serve (learnt from an earlier reply or a GET of the v3 collection); members come from the Classic API. A
// value holding the client and what it learnt of the server's versions
// (shared by copies); any number of threads may use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/groups/group_member_device.hpp"
#include "brevor/groups/smart_group.hpp"

namespace brevor {

class APIClient;
class GroupAPIVersions;

class SmartGroupService {
public:
    static constexpr std::string_view kCollection = "computer-groups/smart-groups";
    static constexpr std::string_view kMembership = "computer-groups/smart-group-membership";

    explicit SmartGroupService(std::shared_ptr<const APIClient> client);

    // "filter" and "sort" are sent when given, also when empty.
    SmartGroupSummaryPage list(std::int64_t page, std::int64_t pageSize,
                               const std::optional<std::string>& filter = std::nullopt,
                               const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    SmartGroupDetail get(std::string_view id, std::stop_token stop = {}) const;
    // The Classic group record's computers; no Jamf Pro API request.
    std::vector<GroupMemberDevice> members(std::string_view id, std::stop_token stop = {}) const;
    // Of the first 100 the server matches, those whose name is exactly
    // `name` (canonically equal, letter case counting), in server order.
    std::vector<SmartGroupSummary> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    SmartGroupCreateResult create(const std::string& name, const std::optional<std::string>& description,
                                  const std::optional<std::string>& siteId,
                                  const std::vector<SmartGroupCriterion>& criteria, std::stop_token stop = {}) const;
    // A full replace; answered with the group as stored.
    SmartGroupDetail update(std::string_view id, const std::string& name, const std::optional<std::string>& description,
                            const std::optional<std::string>& siteId, const std::vector<SmartGroupCriterion>& criteria,
                            std::stop_token stop = {}) const;
    // The member computers' ids, order and duplicates as sent.
    std::vector<std::int64_t> membership(std::string_view id, std::stop_token stop = {}) const;

private:
    GroupAPIVersions versions() const;

    std::shared_ptr<const APIClient> m_client;
    // The API version learnt to serve this family, shared by copies.
    std::shared_ptr<std::atomic<int>> m_version;
};

}  // namespace brevor
