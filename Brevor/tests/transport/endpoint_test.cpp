/*
 * Checks how Endpoint describes a request and builds its URL, and how APIError words each failure.
 * The Endpoint tests cover the defaults of a bare path and the mapping between methods and their
 * exact upper-case tokens. They also cover url(), which joins base and path with one slash,
 * percent-encodes path and query, and throws APIError for a base that is not a usable URL. The
 * APIError tests pin the exact text of every case, including how quoted server text is flattened
 * and shortened. They also check that only a 404 request failure counts as not found.
 */
#include "brevor/transport/endpoint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "brevor/transport/api_error.hpp"

namespace brevor {
namespace {

// A path alone yields a GET with no query items, no body and a JSON content type.
TEST(Endpoint, DefaultsToAJsonGetWithoutQueryOrBody) {
    Endpoint endpoint("api/v1/computers-inventory");
    EXPECT_EQ(endpoint.method, Endpoint::Method::get);
    EXPECT_TRUE(endpoint.queryItems.empty());
    EXPECT_EQ(endpoint.body, std::nullopt);
    EXPECT_EQ(endpoint.contentType, "application/json");
}

// Parsing is case-sensitive, so "post" and "Get" map to nothing. The loop checks that rawValue and
// methodFromRawValue are inverses for all five methods. delete_ carries an underscore because
// delete is a C++ keyword.
TEST(Endpoint, MethodsReadOnlyTheirExactTokens) {
    EXPECT_EQ(Endpoint::methodFromRawValue("POST"), Endpoint::Method::post);
    EXPECT_EQ(Endpoint::methodFromRawValue("DELETE"), Endpoint::Method::delete_);
    EXPECT_EQ(Endpoint::methodFromRawValue("post"), std::nullopt);
    EXPECT_EQ(Endpoint::methodFromRawValue("Get"), std::nullopt);
    for (auto m : {Endpoint::Method::get, Endpoint::Method::post, Endpoint::Method::put, Endpoint::Method::patch,
                   Endpoint::Method::delete_}) {
        EXPECT_EQ(Endpoint::methodFromRawValue(Endpoint::rawValue(m)), m);
    }
}

// A trailing slash on the base is dropped so exactly one slash joins base and path, and a base
// path such as /tenant is kept. Query items keep their order, joined by & after ?. Values are
// encoded strictly: = becomes %3D, a double quote %22, + %2B, a space %20 and & %26. In a path, ?
// and # are encoded so they cannot start a query or fragment. pathSegment also encodes /, so
// "../accounts" stays one segment.
TEST(Endpoint, BuildsUrlsWithOneSlashAndAStrictQuery) {
    struct Case {
        std::string base;
        Endpoint endpoint;
        std::string url;
    };
    const Case cases[] = {
        {"https://jamf.example.com:8443", Endpoint("api/v1/computers-inventory"),
         "https://jamf.example.com:8443/api/v1/computers-inventory"},
        {"https://jamf.example.com:8443/", Endpoint("api/v1/computers-inventory"),
         "https://jamf.example.com:8443/api/v1/computers-inventory"},
        {"https://jamf.example.com/tenant", Endpoint("JSSResource/policies/id/0"),
         "https://jamf.example.com/tenant/JSSResource/policies/id/0"},
        {"https://j.example.com", Endpoint("api/v1/x", Endpoint::Method::get, {{"page", "0"}, {"page-size", "100"}}),
         "https://j.example.com/api/v1/x?page=0&page-size=100"},
        {"https://j.example.com", Endpoint("api/v1/x", Endpoint::Method::get, {{"filter", "name==\"A+B & C\""}}),
         "https://j.example.com/api/v1/x?filter=name%3D%3D%22A%2BB%20%26%20C%22"},
        {"https://j.example.com", Endpoint("a?b#c"), "https://j.example.com/a%3Fb%23c"},
        {"https://j.example.com", Endpoint("JSSResource/computergroups/name/" + Endpoint::pathSegment("../accounts")),
         "https://j.example.com/JSSResource/computergroups/name/..%2Faccounts"},
    };
    for (const auto& c : cases) {
        // Streams base and path so a failing row can be identified.
        EXPECT_EQ(c.endpoint.url(c.base), c.url) << c.base << " " << c.endpoint.path;
    }
}

// Each bad base throws APIError with case invalidBaseURL and the fixed message. ADD_FAILURE flags
// a base that returned instead of throwing. pathSegment refuses empty text, "." and ".." with
// std::invalid_argument, because none of these names an object once placed in a path.
TEST(Endpoint, RefusesABaseThatIsNoUrlAndCallerTextThatNamesNoObject) {
    for (const char* base : {"", "jamf.example.com", "https://", "ftp://jamf.example.com"}) {
        try {
            Endpoint("api/v1/x").url(base);
            ADD_FAILURE() << base;
        } catch (const APIError& error) {
            EXPECT_EQ(error.errorCase(), APIError::Case::invalidBaseURL);
            EXPECT_STREQ(error.what(), "The Jamf Pro instance URL is missing or invalid.");
        }
    }
    for (const char* id : {"", ".", ".."}) {
        EXPECT_THROW(Endpoint::pathSegment(id), std::invalid_argument) << id;
    }
}

// Gateway page with CRLF line ends, used to show that markup and line breaks vanish from the
// description while message() keeps the raw body.
const std::string kGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<h1>502 Bad Gateway</h1>\r\n</body>\r\n</html>\r\n";

// Each row fixes the description of one constructor, and what() must return the same text. A
// missing body reads "unknown error", while an empty one leaves nothing after the colon.
// Retry-after is printed with one decimal, so 30 becomes 30.0s. Quoted text is flattened to one
// line: a page keeps only its visible text with whitespace runs collapsed, a newline becomes a
// space, and an invalid byte becomes U+FFFD. Text longer than 200 characters is cut there, so 300
// e's become 200 plus an ellipsis.
TEST(APIError, DescribesEveryCase) {
    struct Case {
        APIError error;
        std::string text;
    };
    const Case cases[] = {
        {APIError::authenticationFailed(401, R"({"error":"invalid_client"})"),
         R"(Authentication with Jamf Pro failed (401): {"error":"invalid_client"})"},
        {APIError::authenticationFailed(500, std::nullopt), "Authentication with Jamf Pro failed (500): unknown error"},
        {APIError::requestFailed(404, std::nullopt), "Jamf Pro API request failed (404): unknown error"},
        {APIError::requestFailed(404, ""), "Jamf Pro API request failed (404): "},
        {APIError::requestFailed(-1, "x"), "Jamf Pro API request failed (-1): x"},
        {APIError::decodingFailed("key \"id\" missing"), "Failed to decode Jamf Pro API response: key \"id\" missing"},
        {APIError::transport("Connection refused"), "Network error: Connection refused"},
        {APIError::rateLimited(std::nullopt), "Rate limited by Jamf Pro."},
        {APIError::rateLimited(30), "Rate limited by Jamf Pro. Retry after 30.0s."},
        {APIError::rateLimited(2.5), "Rate limited by Jamf Pro. Retry after 2.5s."},
        {APIError::rateLimited(0.1), "Rate limited by Jamf Pro. Retry after 0.1s."},
        {APIError::invalidBaseURL(), "The Jamf Pro instance URL is missing or invalid."},
        {APIError::notAuthenticated(), "No client secret is available for this organization. Try re-adding it."},
        // A server's reply is quoted on one line, a page by its text, at most
        // 200 characters.
        {APIError::requestFailed(502, kGatewayPage), "Jamf Pro API request failed (502): 502 Bad Gateway 502 Bad Gateway"},
        {APIError::authenticationFailed(400, std::string(300, 'e')),
         "Authentication with Jamf Pro failed (400): " + std::string(200, 'e') + "\u2026"},
        {APIError::decodingFailed("malformed JSON: last read: '\"Caf\xE9'"),
         "Failed to decode Jamf Pro API response: malformed JSON: last read: '\"Caf\uFFFD'"},
        {APIError::transport("Recv failure:\nConnection reset"), "Network error: Recv failure: Connection reset"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
    // Only the description is cleaned; message() still holds the body unaltered.
    EXPECT_EQ(APIError::requestFailed(502, kGatewayPage).message(), kGatewayPage);
}

// isNotFound depends on both the case and the status. A 404 from requestFailed is not found with
// or without a body. A 404 carried by any other case is not, and neither are other request
// statuses such as 403 or 410.
TEST(APIError, OnlyARequestThatFailedWith404IsNotFound) {
    EXPECT_TRUE(APIError::requestFailed(404, std::nullopt).isNotFound());
    EXPECT_TRUE(APIError::requestFailed(404, "Not Found").isNotFound());
    for (const APIError& error : {APIError::requestFailed(403, std::nullopt), APIError::requestFailed(410, ""),
                                  APIError::authenticationFailed(404, std::nullopt), APIError::transport("404"),
                                  APIError::decodingFailed("404"), APIError::rateLimited(404)}) {
        EXPECT_FALSE(error.isNotFound()) << error.what();
    }
}

}  // namespace
}  // namespace brevor
