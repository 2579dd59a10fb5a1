/*
 * Creates a Classic API object by posting its XML to the collection's "/id/0" path and reading the
 * new id from the raw reply.
 */
#include "services/classic_create.hpp"

#include "brevor/services/partially_applied_error.hpp"
#include "brevor/transport/api_client.hpp"
#include "brevor/transport/classic_api_xml.hpp"

namespace brevor {

std::int64_t classicCreate(const APIClient& client, std::string_view collection, std::string body,
                           std::string_view objectName, std::stop_token stop) {
    Endpoint endpoint(std::string(collection) + "/id/0", Endpoint::Method::post, {}, std::move(body),
                      std::string("application/xml"));
    const std::string reply = client.sendData(endpoint, stop);
    const auto id = ClassicAPIXML::extractID(reply);
    // An id of zero or below counts as missing. The thrown error names the object, for example
    // "The new policy", and wraps a decoding failure as its cause.
    if (!id || *id <= 0) {
        // The server took the POST: the object exists, only its id is unknown.
        throw PartiallyAppliedError::createdWithoutId(
            "The new " + std::string(objectName),
            APIError::decodingFailed("Could not find <id> in " + std::string(objectName) + " create response"));
    }
    return *id;
}

}  // namespace brevor
