/*
 * Tests UrlParts::sameServer, which decides whether two address texts name the same server. Each
 * case runs both ways round, so the answer must be symmetric. The cases fix which spelling
 * differences are ignored and which make a different server.
 */
#include "archive/url_parts.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

struct ServerCase {
    const char* first;
    const char* second;
    bool same;
};

// Lets GoogleTest print a case as its two addresses in failure messages.
void PrintTo(const ServerCase& c, std::ostream* os) { *os << "\"" << c.first << "\" and \"" << c.second << "\""; }

class SameServerTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(SameServerTest, ComparesAddressesAsServers) {
    const ServerCase& c = GetParam();
    // Checks both argument orders, so sameServer must be symmetric.
    EXPECT_EQ(UrlParts::sameServer(c.first, c.second), c.same);
    EXPECT_EQ(UrlParts::sameServer(c.second, c.first), c.same);
}

// Ignored differences are scheme and host case, a port equal to the scheme's default (443, 80,
// even "0443"), trailing or doubled slashes at the end, and hex case in percent escapes. Different
// ports, schemes, non-default ports, path case or presence, query case, user info, IPv6 without
// brackets, another host and an empty text all count as different servers. Without a scheme, host
// case counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameServerTest,
    ::testing::Values(
        // One server, another spelling.
        ServerCase{"http://127.0.0.1:18461", "HTTP://127.0.0.1:18461", true},
        ServerCase{"http://localhost:18461", "http://LocalHost:18461", true},
        ServerCase{"https://jamf.example.com", "https://jamf.example.com:443", true},
        ServerCase{"https://jamf.example.com", "HTTPS://JAMF.example.com:0443/", true},
        ServerCase{"http://jamf.example.com", "http://jamf.example.com:80", true},
        ServerCase{"https://jamf.example.com/", "https://jamf.example.com", true},
        ServerCase{"https://jamf.example.com/jss//", "https://jamf.example.com:443/jss", true},
        ServerCase{"https://[::1]:8443", "https://[::1]:8443/", true},
        ServerCase{"https://b%c3%bccher.lan", "https://B%C3%BCcher.lan", true},
        ServerCase{"jamf.example.com/", "jamf.example.com", true},
        // Two servers.
        ServerCase{"http://localhost:18463", "http://localhost:18464", false},
        ServerCase{"http://jamf.example.com", "https://jamf.example.com", false},
        ServerCase{"http://jamf.example.com:443", "https://jamf.example.com", false},
        ServerCase{"https://jamf.example.com:80", "http://jamf.example.com", false},
        ServerCase{"https://jamf.example.com:8443", "https://jamf.example.com", false},
        ServerCase{"https://jamf.example.com/JSS", "https://jamf.example.com/jss", false},
        ServerCase{"https://jamf.example.com/jss", "https://jamf.example.com", false},
        ServerCase{"https://jamf.example.com?a", "https://jamf.example.com?A", false},
        ServerCase{"https://admin@jamf.example.com", "https://jamf.example.com", false},
        ServerCase{"https://[::1]", "https://::1", false},
        ServerCase{"https://jamf.example.com", "https://jamf.example.org", false},
        ServerCase{"jamf", "JAMF", false},
        ServerCase{"", "https://jamf.example.com", false}));

}  // namespace
}  // namespace velto
