// The static computer groups of one Jamf Pro server: pages, an exact search by
// name, reads, creates, full replaces, deletes and members. Each Jamf Pro API
// request goes to "api/v3" with "api/v2" as the older version, reads falling
// back per request on a 404, writes sent once to the version known to serve
// (learnt from an earlier reply or a GET of the v3 collection); members come from the Classic API. A value holding the
// client and what it learnt of the server's versions (shared by copies); any
// number of threads may use it.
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
#include "brevor/groups/static_group.hpp"

namespace brevor {

class APIClient;
class GroupAPIVersions;

class StaticGroupService {
public:
    static constexpr std::string_view kCollection = "computer-groups/static-groups";

    explicit StaticGroupService(std::shared_ptr<const APIClient> client);

    // "filter" and "sort" are sent when given, also when empty.
    StaticGroupSummaryPage list(std::int64_t page, std::int64_t pageSize,
                                const std::optional<std::string>& filter = std::nullopt,
                                const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    StaticGroupDetail get(std::string_view id, std::stop_token stop = {}) const;
    // The Classic group record's computers; no Jamf Pro API request.
    std::vector<GroupMemberDevice> members(std::string_view id, std::stop_token stop = {}) const;
    // Of the first 100 the server matches, those whose name is exactly
    // `name` (canonically equal, letter case counting), in server order.
    std::vector<StaticGroupSummary> search(std::string_view name, std::stop_token stop = {}) const;
    // Both throw std::invalid_argument, sending nothing, for a write whose
    // membership is unknown (made from a detail read without assignments).
    StaticGroupCreateResult create(const StaticGroupWrite& write, std::stop_token stop = {}) const;
    // A full replace: the membership becomes exactly `write.assignments`.
    StaticGroupDetail update(std::string_view id, const StaticGroupWrite& write, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;

private:
    GroupAPIVersions versions() const;

    std::shared_ptr<const APIClient> m_client;
    // The API version learnt to serve this family, shared by copies.
    std::shared_ptr<std::atomic<int>> m_version;
};

}  // namespace brevor
