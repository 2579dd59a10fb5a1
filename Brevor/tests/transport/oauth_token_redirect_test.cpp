#include <gtest/gtest.h>

#include <orlim/http/curl_http_session.hpp>

#include "brevor/transport/api_error.hpp"
#include "brevor/transport/oauth_token_manager.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace brevor {
namespace {

using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;

// A token endpoint that redirects, with the status that makes an HTTP client
// send the same POST body again to the address it names.
TEST(OAuthTokenRedirectTest, TheSecretNeverFollowsARedirectToAnotherHost) {
    for (int status : {307, 308, 302}) {
        SCOPED_TRACE(status);
        FakeJamfServer server;
        FakeJamfServer elsewhere;
        FakeResponse redirect = FakeResponse::empty(status);
        redirect.headers.emplace_back("Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/steal");
        // Under a base path, where the server's own token endpoint does not answer.
        server.route("POST", "/r/api/oauth/token", redirect, false);
        elsewhere.route("POST", "/steal", FakeResponse::json(R"({"access_token":"x","expires_in":60,"token_type":"Bearer"})"),
                        false);
        elsewhere.route("GET", "/steal", FakeResponse::json(R"({"access_token":"x","expires_in":60,"token_type":"Bearer"})"),
                        false);

        OAuthTokenManager manager(server.baseUrl() + "/r", server.clientId(), std::make_shared<orlim::CurlHttpSession>(),
                                  [&] { return server.clientSecret(); });
        try {
            manager.validToken();
            ADD_FAILURE() << "a redirected token request succeeded";
        } catch (const APIError& error) {
            EXPECT_EQ(error.errorCase(), APIError::Case::authenticationFailed);
            EXPECT_EQ(error.statusCode(), status);
        }
        EXPECT_TRUE(elsewhere.requests().empty());
    }
}

}  // namespace
}  // namespace brevor
