// The create of a Classic API object: a POST of its XML to "<collection>/id/0"
// and the new id read from the reply. Stateless; any thread.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace brevor {

class APIClient;

// The first <id> of the reply when it is a positive integer; any other reply
// (no id, empty, not a number, 0 or negative: no object the server could
// have made) throws APIError::decodingFailed("Could not find <id> in
// <objectName> create response").
std::int64_t classicCreate(const APIClient& client, std::string_view collection, std::string body,
                           std::string_view objectName, std::stop_token stop);

}  // namespace brevor
