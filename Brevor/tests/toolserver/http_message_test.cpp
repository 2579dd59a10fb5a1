/*
 * Checks parseHTTPRequest, which yields no request until the head and as many body bytes as
 * Content-Length gives have arrived. Also checks HTTPResponse, which writes a status line,
 * Content-Length and Connection: close, plus Content-Type for JSON. Header lookups ignore case,
 * and header() returns the last match.
 */
#include <brevor/toolserver/http_request.hpp>
#include <brevor/toolserver/http_response.hpp>

#include <gtest/gtest.h>

namespace brevor {
namespace {

// Content-Length 5 matches the five body bytes of "hello".
const std::string kRequest = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: 5\r\n\r\nhello";

TEST(HTTPRequestParseTest, CompleteOnlyWithTheLastBodyByte) {
    // Every proper prefix, including the one missing only the final body byte, must give no
    // request.
    for (std::size_t cut = 0; cut < kRequest.size(); ++cut) {
        EXPECT_FALSE(parseHTTPRequest(std::string_view(kRequest).substr(0, cut))) << cut;
    }
    auto request = parseHTTPRequest(kRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/mcp");
    EXPECT_EQ(request->body, "hello");
    EXPECT_EQ(request->header("HOST"), "127.0.0.1:9");
    // Bytes past Content-Length are dropped, so the result equals the one parsed from the exact
    // request.
    EXPECT_EQ(parseHTTPRequest(kRequest + "trailing"), request);
}

TEST(HTTPRequestParseTest, ContentLengthForms) {
    struct Case {
        const char* head;
        const char* rest;
        std::optional<std::string> body;
    };
    // The header name matches in any case, and a leading plus is allowed. A non-numeric length
    // gives an empty body, as does having no length header. A negative length refuses the whole
    // request.
    const Case cases[] = {
        {"content-LENGTH: 2", "ab", "ab"},
        {"Content-Length: +2", "ab", "ab"},
        {"Content-Length: abc", "ab", ""},
        {"Content-Length: -1", "abcdef", std::nullopt},
        {"X: y", "ab", ""},
    };
    for (const auto& c : cases) {
        auto request = parseHTTPRequest(std::string("POST / HTTP/1.1\r\n") + c.head + "\r\n\r\n" + c.rest);
        EXPECT_EQ(request ? std::optional(request->body) : std::nullopt, c.body) << c.head;
    }
}

TEST(HTTPRequestParseTest, RequestLineAndHeaderLines) {
    EXPECT_FALSE(parseHTTPRequest("GET\r\n\r\n"));
    // Fields are split on single spaces, so a doubled space leaves an empty path.
    EXPECT_EQ(parseHTTPRequest("GET  /x HTTP/1.1\r\n\r\n")->path, "");
    // A header value holding a \xff byte makes the request refused.
    EXPECT_FALSE(parseHTTPRequest("GET / HTTP/1.1\r\nX: \xff\r\n\r\n"));
    // Spaces and tabs around names and values are trimmed, and a line without a colon is skipped.
    // Duplicate names are kept in order.
    auto request = parseHTTPRequest("GET /q?a=1 HTTP/1.1\r\n \t Key \t: \t value \t\r\nno colon\r\nk: 1\r\nK: 2\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/q?a=1");
    const std::vector<HTTPRequest::Header> expected = {{"Key", "value"}, {"k", "1"}, {"K", "2"}};
    EXPECT_EQ(request->headers, expected);
    EXPECT_EQ(request->header("k"), "2");
    EXPECT_EQ(request->headerValues("K"), (std::vector<std::string>{"1", "2"}));
}

TEST(HTTPResponseTest, RawBytes) {
    // Connection: close is always written. Content-Type appears only for the JSON response.
    EXPECT_EQ(HTTPResponse::json("hello").rawBytes(),
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\nContent-Type: application/json\r\n\r\nhello");
    EXPECT_EQ(HTTPResponse::status(403).rawBytes(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Codes outside the table get the phrase "Error".
    EXPECT_EQ(HTTPResponse::status(418).rawBytes(), "HTTP/1.1 418 Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(HTTPResponseTest, ReasonPhrases) {
    const std::pair<int, const char*> table[] = {
        {200, "OK"}, {202, "Accepted"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {413, "Content Too Large"},
        {415, "Unsupported Media Type"}, {431, "Request Header Fields Too Large"}, {500, "Error"}};
    for (const auto& [code, phrase] : table) EXPECT_EQ(HTTPResponse::reasonPhrase(code), phrase) << code;
}

}  // namespace
}  // namespace brevor
