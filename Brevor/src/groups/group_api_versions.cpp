/*
 * Decides which API version serves a group collection and builds write requests for that version.
 * When nothing has been learnt yet, the server is probed once, and the answer is stored in memory
 * shared with other instances.
 */
#include "groups/group_api_versions.hpp"

namespace brevor {

GroupAPIVersions::GroupAPIVersions(std::shared_ptr<const APIClient> client, std::string collection, Memory memory)
    : m_client(std::move(client)), m_collection(std::move(collection)), m_state(std::move(memory)) {}

std::string GroupAPIVersions::path(Version version, std::string_view suffix) {
    std::string out = version == Version::v2 ? "api/v2/" : "api/v3/";
    out += suffix;
    return out;
}

GroupAPIVersions::Version GroupAPIVersions::serving(std::stop_token stop) const {
    if (Version version = known(); version != Version::unknown) return version;
    // One small page of the v3 collection: only an unrouted v3 answers 404.
    Endpoint probe(path(Version::v3, m_collection), Endpoint::Method::get, {{"page", "0"}, {"page-size", "1"}});
    try {
        // Any successful reply, whatever its body, shows that v3 is routed.
        m_client->sendData(probe, stop);
        learn(Version::v3);
    } catch (const APIError& error) {
        // Errors other than 404 propagate with nothing learnt, so a later call probes again.
        if (!error.isNotFound()) throw;
        learn(Version::v2);
    }
    return known();
}

Endpoint GroupAPIVersions::writeEndpoint(Endpoint::Method method, const std::string& suffix,
                                         std::optional<std::string> body, std::stop_token stop) const {
    std::optional<std::string> contentType;
    // A content type is sent only with a body, so a write without a body carries neither.
    if (body) contentType = "application/json";
    // serving may send the probe itself before this endpoint is built.
    return Endpoint(path(serving(stop), suffix), method, {}, std::move(body), std::move(contentType));
}

void GroupAPIVersions::write(Endpoint::Method method, const std::string& suffix, std::optional<std::string> body,
                             std::stop_token stop) const {
    m_client->send(writeEndpoint(method, suffix, std::move(body), stop), stop);
}

}  // namespace brevor
