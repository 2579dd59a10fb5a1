#include "brevor/policies/policy_service.hpp"

#include "brevor/policies/policy_json.hpp"
#include "brevor/transport/api_client.hpp"
#include "policies/classic_create.hpp"

namespace brevor {

namespace {

std::string idPath(std::int64_t id) { return std::string(PolicyService::kPath) + "/id/" + std::to_string(id); }

}  // namespace

PolicyService::PolicyService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

std::vector<PolicySummary> PolicyService::list(std::stop_token stop) const {
    return m_client->send<PolicyListEnvelope>(Endpoint(std::string(kPath)), stop).policies;
}

std::vector<PolicySummary> PolicyService::list(std::string_view category, std::stop_token stop) const {
    Endpoint endpoint(std::string(kPath) + "/category/" + Endpoint::pathSegment(category));
    return m_client->send<PolicyListEnvelope>(endpoint, stop).policies;
}

PolicyDetail PolicyService::get(std::int64_t id, std::stop_token stop) const {
    return m_client->send<PolicyDetail>(Endpoint(idPath(id)), stop);
}

PolicyDetail PolicyService::get(std::string_view name, std::stop_token stop) const {
    return m_client->send<PolicyDetail>(Endpoint(std::string(kPath) + "/name/" + Endpoint::pathSegment(name)), stop);
}

void PolicyService::remove(std::int64_t id, std::stop_token stop) const {
    m_client->send(Endpoint(idPath(id), Endpoint::Method::delete_, {}, std::nullopt, std::nullopt), stop);
}

void PolicyService::updateGeneral(std::int64_t id, const PolicyGeneralWrite& write,
                                  const std::optional<ClassicAPIScopeWrite>& scope, std::stop_token stop) const {
    m_client->send(Endpoint(idPath(id), Endpoint::Method::put, {}, write.xmlData(scope), std::string("application/xml")),
                   stop);
}

std::int64_t PolicyService::create(const PolicyGeneralWrite& write, const std::optional<ClassicAPIScopeWrite>& scope,
                                   std::stop_token stop) const {
    return classicCreate(*m_client, kPath, write.xmlData(scope), "policy", stop);
}

}  // namespace brevor
