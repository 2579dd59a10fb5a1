// The policies of one Jamf Pro server through the Classic API: the list (all,
// or one category's), reads by id and by name, deletes, replacing a policy's
// general section and scope, and creates. A value holding the client; any
// number of threads may use it.
//
// Names reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled. A body that XML cannot carry
// throws XMLTextError before anything is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "brevor/policies/policy.hpp"
#include "brevor/policies/policy_general_write.hpp"
#include "brevor/services/classic_collection_service.hpp"

namespace brevor {

class APIClient;

extern template class ClassicCollectionService<PolicyDetail, PolicyGeneralWrite>;

class PolicyService : public ClassicCollectionService<PolicyDetail, PolicyGeneralWrite> {
public:
    static constexpr std::string_view kPath = "JSSResource/policies";

    explicit PolicyService(std::shared_ptr<const APIClient> client);

    std::vector<PolicySummary> list(std::stop_token stop = {}) const;
    std::vector<PolicySummary> list(std::string_view category, std::stop_token stop = {}) const;
};

}  // namespace brevor
