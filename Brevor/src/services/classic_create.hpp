// The create of a Classic API object: a POST of its XML to "<collection>/id/0"
// and the new id read from the reply. Stateless; any thread.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace brevor {

class APIClient;

// The first <id> of the reply when it is a positive integer. Any other reply
// to the accepted POST (no id, empty, not a number, 0 or negative) throws
// PartiallyAppliedError, since the object was made: its cause is
// APIError::decodingFailed("Could not find <id> in <objectName> create response").
std::int64_t classicCreate(const APIClient& client, std::string_view collection, std::string body,
                           std::string_view objectName, std::stop_token stop);

}  // namespace brevor
