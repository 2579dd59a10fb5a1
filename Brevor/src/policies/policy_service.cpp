/*
 * Policy service built on the Classic collection template, which is instantiated here once for
 * policy details and general writes. Its own list calls fetch either the whole collection or one
 * category of it, and return the policies of the decoded list envelope.
 */
#include "brevor/policies/policy_service.hpp"

#include "brevor/policies/policy_json.hpp"
#include "brevor/transport/api_client.hpp"
#include "services/classic_collection_service_impl.hpp"

namespace brevor {

template class ClassicCollectionService<PolicyDetail, PolicyGeneralWrite>;

PolicyService::PolicyService(std::shared_ptr<const APIClient> client)
    : ClassicCollectionService(std::move(client), kPath, "policy") {}

std::vector<PolicySummary> PolicyService::list(std::stop_token stop) const {
    return client().send<PolicyListEnvelope>(Endpoint(std::string(kPath)), stop).policies;
}

std::vector<PolicySummary> PolicyService::list(std::string_view category, std::stop_token stop) const {
    // The category text goes through Endpoint::pathSegment before it is joined, as the name lookup
    // in the collection template also does.
    Endpoint endpoint(std::string(kPath) + "/category/" + Endpoint::pathSegment(category));
    return client().send<PolicyListEnvelope>(endpoint, stop).policies;
}

}  // namespace brevor
