// The static computer groups of one Jamf Pro server: pages, an exact search by
// name, reads, creates, full replaces, deletes and members. Each Jamf Pro API
// request goes to "api/v3" with "api/v2" as the older version, reads falling
// back per request on a 404, writes sent once to the version known to serve
// (learnt from an earlier reply on the group collection or a GET of the v3
// collection, and kept by the client for every service over it); members come
// from the Classic API. A value holding the client; any number of threads may
// use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/groups/static_group.hpp"
#include "brevor/groups/versioned_group_service.hpp"

namespace brevor {

class APIClient;

extern template class VersionedGroupService<StaticGroupSummary, StaticGroupDetail>;

class StaticGroupService : public VersionedGroupService<StaticGroupSummary, StaticGroupDetail> {
public:
    static constexpr std::string_view kCollection = "computer-groups/static-groups";

    explicit StaticGroupService(std::shared_ptr<const APIClient> client);

    // Both throw std::invalid_argument, sending nothing, for a write whose
    // membership is unknown (made from a detail read without assignments).
    // A create's success reply whose id cannot be read throws
    // PartiallyAppliedError: the group was made.
    StaticGroupCreateResult create(const StaticGroupWrite& write, std::stop_token stop = {}) const;
    // A full replace: the membership becomes exactly `write.assignments`.
    StaticGroupDetail update(std::string_view id, const StaticGroupWrite& write, std::stop_token stop = {}) const;
};

}  // namespace brevor
