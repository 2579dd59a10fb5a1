// Signs an HTTP client in to the fake server with the server's own client
// credentials, for the fake server's tests; a fatal failure when no token
// comes back.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

#include <orlim/json.hpp>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

inline void signIn(httplib::Client& client, FakeJamfServer& server) {
    httplib::Params form{{"grant_type", "client_credentials"},
                         {"client_id", server.clientId()},
                         {"client_secret", server.clientSecret()}};
    auto reply = client.Post("/api/oauth/token", form);
    ASSERT_TRUE(reply);
    client.set_bearer_token_auth(orlim::parseJson(reply->body)["access_token"].get<std::string>());
}

}  // namespace velto::testing
