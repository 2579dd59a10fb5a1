/*
 * Configuration profile service built on the Classic collection template, which is instantiated
 * here for profile details and general writes. Its list call fetches the whole collection and
 * returns the results of the decoded envelope.
 */
#include "brevor/profiles/configuration_profile_service.hpp"

#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/transport/api_client.hpp"
#include "services/classic_collection_service_impl.hpp"

namespace brevor {

template class ClassicCollectionService<ConfigurationProfileDetail, ConfigurationProfileGeneralWrite>;

ConfigurationProfileService::ConfigurationProfileService(std::shared_ptr<const APIClient> client)
    : ClassicCollectionService(std::move(client), kPath, "configuration profile") {}

std::vector<ConfigurationProfileSummary> ConfigurationProfileService::list(std::stop_token stop) const {
    return client().send<ConfigurationProfileListEnvelope>(Endpoint(std::string(kPath)), stop).results;
}

}  // namespace brevor
