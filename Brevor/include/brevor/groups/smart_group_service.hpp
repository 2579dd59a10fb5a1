// The smart computer groups of one Jamf Pro server: pages, an exact search by
// name, reads, creates, full replaces, deletes, member ids and members. Each
// Jamf Pro API request goes to "api/v3" with "api/v2" as the older version,
// reads falling back per request on a 404, writes sent once to the version
// known to serve (learnt from an earlier reply on the group collection or a
// GET of the v3 collection, and kept by the client for every service over it;
// a membership read teaches nothing); members come from the Classic API. A
// value holding the client; any number of threads may use it.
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

#include "brevor/groups/smart_group.hpp"
#include "brevor/groups/versioned_group_service.hpp"

namespace brevor {

class APIClient;

extern template class VersionedGroupService<SmartGroupSummary, SmartGroupDetail>;

class SmartGroupService : public VersionedGroupService<SmartGroupSummary, SmartGroupDetail> {
public:
    static constexpr std::string_view kCollection = "computer-groups/smart-groups";
    static constexpr std::string_view kMembership = "computer-groups/smart-group-membership";

    explicit SmartGroupService(std::shared_ptr<const APIClient> client);

    // A success reply whose id cannot be read throws PartiallyAppliedError:
    // the group was made.
    SmartGroupCreateResult create(const std::string& name, const std::optional<std::string>& description,
                                  const std::optional<std::string>& siteId,
                                  const std::vector<SmartGroupCriterion>& criteria, std::stop_token stop = {}) const;
    // A full replace; answered with the group as stored.
    SmartGroupDetail update(std::string_view id, const std::string& name, const std::optional<std::string>& description,
                            const std::optional<std::string>& siteId, const std::vector<SmartGroupCriterion>& criteria,
                            std::stop_token stop = {}) const;
    // The member computers' ids, order and duplicates as sent.
    std::vector<std::int64_t> membership(std::string_view id, std::stop_token stop = {}) const;
};

}  // namespace brevor
