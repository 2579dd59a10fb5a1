/*
 * Adapts a shared, const brevor::APIClient to GET requests: get builds a GET endpoint from the
 * path and query, passes the stop token on, and returns what sendData returns.
 */
#include "veltocore/requests/api_client_requesting.hpp"

namespace velto {

APIClientRequesting::APIClientRequesting(std::shared_ptr<const brevor::APIClient> client)
    : m_client(std::move(client)) {}

std::string APIClientRequesting::get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                                     std::stop_token stop) {
    brevor::Endpoint endpoint(path, brevor::Endpoint::Method::get, query, std::nullopt, std::nullopt);
    return m_client->sendData(endpoint, stop);
}

}  // namespace velto
