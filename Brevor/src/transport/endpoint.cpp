/*
 * Describes one API call, with its path, method, query items and optional body and content type.
 * It maps methods to and from their HTTP names and builds the full URL against a base.
 */
#include "brevor/transport/endpoint.hpp"

#include "brevor/transport/api_error.hpp"

namespace brevor {

std::string_view Endpoint::rawValue(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::put: return "PUT";
        case Method::patch: return "PATCH";
        case Method::delete_: return "DELETE";
    }
    // Reached only for a value outside the enumerators, which falls back to GET.
    return "GET";
}

// Matching is exact and case-sensitive, so "get" gives nothing.
std::optional<Endpoint::Method> Endpoint::methodFromRawValue(std::string_view text) {
    for (Method m : {Method::get, Method::post, Method::put, Method::patch, Method::delete_}) {
        if (rawValue(m) == text) return m;
    }
    return std::nullopt;
}

Endpoint::Endpoint(std::string path, Method method, std::vector<orlim::QueryItem> queryItems,
                   std::optional<std::string> body, std::optional<std::string> contentType)
    : path(std::move(path)),
      method(method),
      queryItems(std::move(queryItems)),
      body(std::move(body)),
      contentType(std::move(contentType)) {}

// Empty query items add no query string. A base and path that appendingPath cannot combine throw
// invalidBaseURL.
std::string Endpoint::url(std::string_view base) const {
    std::optional<std::string> query;
    if (!queryItems.empty()) {
        query = orlim::encodeQuery(queryItems);
    }
    auto url = orlim::appendingPath(base, path, query);
    if (!url) {
        throw APIError::invalidBaseURL();
    }
    return *url;
}

}  // namespace brevor
