// The one thing the backup library needs from Jamf Pro: an authenticated GET
// of a path with query items, returning the raw body. Implementations must
// accept calls from many threads at once.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include <orlim/http/url_encoding.hpp>

namespace velto {

class JamfRequesting {
public:
    virtual ~JamfRequesting() = default;

    // `path` is relative to the server ("api/v1/jamf-pro-version", no leading
    // slash). Throws the client's own errors, whose messages are shown to
    // users, and orlim::Cancelled once `stop` is requested.
    virtual std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                            std::stop_token stop) = 0;
};

}  // namespace velto
