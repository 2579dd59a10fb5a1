/*
 * Checks the URL helpers used to build request addresses: percentEncode escapes every byte outside
 * the unreserved set, and encodeQuery and encodePathSegment build on that strict form. encodePath
 * keeps slashes and existing %XX escapes but encodes everything else. appendingPath joins a base
 * URL, a path and an optional query. urlOrigin reduces a URL to its scheme, lowercased host and
 * effective port. The packages case shows the layering: segments from callers go through
 * encodePathSegment first, and the assembled path then goes through encodePath.
 */
#include "orlim/http/url_encoding.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orlim {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // A plus must become %2B because a bare plus can be read back as a space. Sub-delimiters are
    // escaped even where a URL may carry them literally. Multibyte and control bytes are escaped
    // one byte at a time.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a+b", "a%2Bb"},
        {"a b", "a%20b"},
        {"&=?#/%", "%26%3D%3F%23%2F%25"},
        {"!$'()*,;:@[]", "%21%24%27%28%29%2A%2C%3B%3A%40%5B%5D"},
        {"\xC3\xBC", "%C3%BC"},
        {std::string("\0\r\n", 3), "%00%0D%0A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
    }
}

TEST(EncodeQuery, JoinsStrictlyEncodedPairsInOrder) {
    EXPECT_EQ(encodeQuery({{"page", "0"}, {"page-size", "100"}}), "page=0&page-size=100");
    // Every separator character in a secret comes out escaped, so the value cannot split into
    // extra pairs or lose a plus to a space.
    EXPECT_EQ(encodeQuery({{"grant_type", "client_credentials"}, {"client_secret", "a+b=c&d %"}}),
              "grant_type=client_credentials&client_secret=a%2Bb%3Dc%26d%20%25");
    // A nullopt value writes the bare key with no equals sign, while an empty string keeps the
    // equals sign. Pairs stay in the given order.
    EXPECT_EQ(encodeQuery({{"flag", std::nullopt}, {"name", "x y"}, {"empty", ""}}), "flag&name=x%20y&empty=");
    EXPECT_EQ(encodeQuery({}), "");
}

TEST(EncodePathSegment, EncodesCallerTextAsOneSegment) {
    EXPECT_EQ(encodePathSegment("42"), "42");
    EXPECT_EQ(encodePathSegment("a/b"), "a%2Fb");
    // The slash is escaped, so the text stays one segment and cannot climb a level; the dots are
    // kept because they are unreserved.
    EXPECT_EQ(encodePathSegment("../1"), "..%2F1");
    EXPECT_EQ(encodePathSegment("Mac Book?x#y"), "Mac%20Book%3Fx%23y");
    // Only the exact texts "." and ".." are refused; three dots name an ordinary segment.
    EXPECT_EQ(encodePathSegment("..."), "...");
    // Encoding is not idempotent: each percent becomes %25, so this text cannot decode to "..".
    EXPECT_EQ(encodePathSegment("%2e%2e"), "%252e%252e");
}

TEST(EncodePathSegment, RefusesTextThatNamesNoObject) {
    // Each of these would collapse the segment or step out of the path, so encodePathSegment
    // throws rather than returning text.
    for (const char* text : {"", ".", ".."}) {
        EXPECT_THROW(encodePathSegment(text), std::invalid_argument) << text;
    }
}

TEST(EncodePath, KeepsSeparatorsAndEscapesAndEncodesTheRest) {
    EXPECT_EQ(encodePath("api/v1/computers-inventory"), "api/v1/computers-inventory");
    EXPECT_EQ(encodePath("JSSResource/policies/id/0"), "JSSResource/policies/id/0");
    // The %2F and %20 made by encodePathSegment pass through encodePath untouched, since they are
    // well-formed escapes.
    EXPECT_EQ(encodePath("api/v1/packages/" + encodePathSegment("a/b c") + "/upload"),
              "api/v1/packages/a%2Fb%20c/upload");
    EXPECT_EQ(encodePath("a b?c#d"), "a%20b%3Fc%23d");
    // A lone percent or one not followed by two hex digits is escaped to %25 instead of being kept
    // as an escape.
    EXPECT_EQ(encodePath("100%"), "100%25");
    EXPECT_EQ(encodePath("%zz"), "%25zz");
    EXPECT_EQ(encodePath("name/\xC3\xA9"), "name/%C3%A9");
}

TEST(AppendingPath, JoinsWithExactlyOneSlash) {
    struct Case {
        std::string base;
        std::string path;
        std::optional<std::string> query;
        std::string url;
    };
    // The base may have a trailing slash or not and still yields one slash, and any base path like
    // /prefix is kept. A query is appended after "?" unchanged, while a "?" inside the path
    // becomes %3F so it cannot start a query.
    const Case cases[] = {
        {"https://jamf.example.com:8443", "api/v1/computers-inventory", std::nullopt,
         "https://jamf.example.com:8443/api/v1/computers-inventory"},
        {"https://jamf.example.com:8443/", "api/v1/computers-inventory", std::nullopt,
         "https://jamf.example.com:8443/api/v1/computers-inventory"},
        {"https://example.com/prefix", "api/oauth/token", std::nullopt, "https://example.com/prefix/api/oauth/token"},
        {"https://example.com/prefix/", "api/oauth/token", std::nullopt, "https://example.com/prefix/api/oauth/token"},
        {"http://127.0.0.1:9000", "api/v1/x", std::string("page=0&page-size=100"),
         "http://127.0.0.1:9000/api/v1/x?page=0&page-size=100"},
        {"https://example.com", "a?b", std::nullopt, "https://example.com/a%3Fb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appendingPath(c.base, c.path, c.query), c.url) << c.base << " + " << c.path;
    }
}

TEST(AppendingPath, RefusesBasesThatAreNotHttpUrls) {
    // A base with no scheme, a non-http scheme, no host or a space in the host gives nullopt
    // instead of a URL.
    for (const char* base : {"", "jamf.example.com", "ftp://example.com", "https://", "file:///etc/passwd",
                             "http://exa mple.com"}) {
        EXPECT_EQ(appendingPath(base, "api/v1/x"), std::nullopt) << base;
    }
}

TEST(UrlOrigin, ReadsSchemeHostAndPortAsTheRequestWouldGo) {
    struct Case {
        std::string url;
        UrlOrigin origin;
    };
    // Scheme and host are lowercased, and a missing port takes 443 or 80 from the scheme. An
    // explicit default port compares equal to an omitted one, and path and query are dropped. IPv6
    // hosts keep their brackets.
    const Case cases[] = {
        {"https://raw.githubusercontent.com/o/r/main/a.yaml", {"https", "raw.githubusercontent.com", 443}},
        {"HTTPS://Raw.GitHubUserContent.COM:443/a", {"https", "raw.githubusercontent.com", 443}},
        {"http://127.0.0.1:8080/x?y=1", {"http", "127.0.0.1", 8080}},
        {"http://example.com", {"http", "example.com", 80}},
        // The user part is not the host, whatever it looks like.
        {"https://raw.githubusercontent.com@evil.example/a", {"https", "evil.example", 443}},
        {"https://[::1]:9/a", {"https", "[::1]", 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlOrigin(c.url), c.origin) << c.url;
    }
}

TEST(UrlOrigin, GivesNothingForTextThatIsNotAnHttpUrl) {
    // Port 99999 is above 65535, so it is refused like a missing scheme, a missing host or a space
    // in the host.
    for (const char* url : {"", "raw.githubusercontent.com/a", "/relative/path", "ftp://example.com/a",
                            "file:///etc/passwd", "https://", "http://exa mple.com/", "https://example.com:99999/"}) {
        EXPECT_EQ(urlOrigin(url), std::nullopt) << url;
    }
}

}  // namespace
}  // namespace orlim
