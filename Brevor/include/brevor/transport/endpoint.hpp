// One request to a Jamf Pro server, relative to its base URL: path, method,
// query items, optional body and content type. A plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/http/url_encoding.hpp>

namespace brevor {

struct Endpoint {
    enum class Method { get, post, put, patch, delete_ };

    // The method token sent on the wire ("GET", "POST", "PUT", "PATCH", "DELETE").
    static std::string_view rawValue(Method method);
    // Exact, case-sensitive; nothing for any other text.
    static std::optional<Method> methodFromRawValue(std::string_view text);

    // Caller text (an id, a name) as one path segment, so it can never add a
    // segment or climb out of the object it names. Throws
    // std::invalid_argument for "", "." and "..".
    static std::string pathSegment(std::string_view text) { return orlim::encodePathSegment(text); }

    Endpoint(std::string path, Method method = Method::get, std::vector<orlim::QueryItem> queryItems = {},
             std::optional<std::string> body = std::nullopt,
             std::optional<std::string> contentType = std::string("application/json"));

    // The absolute URL: `path` appended to the base's path with one "/";
    // "/" in `path` stay separators, escapes made by pathSegment stay, any
    // other character that cannot stand in a path is encoded. Query items,
    // when there are any, are strictly percent-encoded. Throws
    // APIError::invalidBaseURL when `base` is not an absolute http or https URL.
    std::string url(std::string_view base) const;

    // Written without a leading slash: "api/v1/computers-inventory".
    std::string path;
    Method method = Method::get;
    std::vector<orlim::QueryItem> queryItems;
    std::optional<std::string> body;
    // Absent: no Content-Type header is sent.
    std::optional<std::string> contentType;
};

}  // namespace brevor
