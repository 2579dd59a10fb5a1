// Makes the Jamf Pro API client a JamfRequesting: each get is one GET of the
// path with its query items, no body and no content type, sent through the
// client's raw-data send. Errors pass through unchanged. Thread-safe, as the
// client is.
#pragma once

#include <memory>

#include <brevor/transport/api_client.hpp>

#include "veltocore/requests/jamf_requesting.hpp"

namespace velto {

class APIClientRequesting final : public JamfRequesting {
public:
    explicit APIClientRequesting(std::shared_ptr<const brevor::APIClient> client);

    // Throws brevor::APIError, or orlim::Cancelled once `stop` is requested.
    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                    std::stop_token stop) override;

    const std::shared_ptr<const brevor::APIClient>& client() const { return m_client; }

private:
    std::shared_ptr<const brevor::APIClient> m_client;
};

}  // namespace velto
