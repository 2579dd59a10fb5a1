#include "brevor/profiles/configuration_profile_service.hpp"

#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/transport/api_client.hpp"
#include "policies/classic_create.hpp"

namespace brevor {

namespace {

std::string idPath(std::int64_t id) {
    return std::string(ConfigurationProfileService::kPath) + "/id/" + std::to_string(id);
}

}  // namespace

ConfigurationProfileService::ConfigurationProfileService(std::shared_ptr<const APIClient> client)
    : m_client(std::move(client)) {}

std::vector<ConfigurationProfileSummary> ConfigurationProfileService::list(std::stop_token stop) const {
    return m_client->send<ConfigurationProfileListEnvelope>(Endpoint(std::string(kPath)), stop).results;
}

ConfigurationProfileDetail ConfigurationProfileService::get(std::int64_t id, std::stop_token stop) const {
    return m_client->send<ConfigurationProfileDetail>(Endpoint(idPath(id)), stop);
}

ConfigurationProfileDetail ConfigurationProfileService::get(std::string_view name, std::stop_token stop) const {
    Endpoint endpoint(std::string(kPath) + "/name/" + Endpoint::pathSegment(name));
    return m_client->send<ConfigurationProfileDetail>(endpoint, stop);
}

void ConfigurationProfileService::remove(std::int64_t id, std::stop_token stop) const {
    m_client->send(Endpoint(idPath(id), Endpoint::Method::delete_, {}, std::nullopt, std::nullopt), stop);
}

void ConfigurationProfileService::updateGeneral(std::int64_t id, const ConfigurationProfileGeneralWrite& write,
                                                const std::optional<ClassicAPIScopeWrite>& scope,
                                                std::stop_token stop) const {
    m_client->send(Endpoint(idPath(id), Endpoint::Method::put, {}, write.xmlData(scope), std::string("application/xml")),
                   stop);
}

std::int64_t ConfigurationProfileService::create(const ConfigurationProfileGeneralWrite& write,
                                                 const std::optional<ClassicAPIScopeWrite>& scope,
                                                 std::stop_token stop) const {
    return classicCreate(*m_client, kPath, write.xmlData(scope), "configuration profile", stop);
}

}  // namespace brevor
