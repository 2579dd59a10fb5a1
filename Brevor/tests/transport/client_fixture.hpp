// A client of the fake Jamf Pro server, with the records the client tests decode.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include <orlim/http/curl_http_session.hpp>

#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/temp_dir.hpp"
#include "transport/thrown_api_error.hpp"

namespace brevor::testing {

// Minimal record for the client tests, with one required string field decoded by reader.string. A
// missing or non-string name therefore fails decoding. toJson writes the same key back, and
// defaulted equality lets tests compare decoded values directly.
struct Probe {
    static constexpr std::string_view kTypeName = "Probe";
    std::string name;

    static Probe fromJson(const orlim::JsonReader& reader) { return Probe{reader.string("name")}; }
    orlim::Json toJson() const { return orlim::Json{{"name", name}}; }
    bool operator==(const Probe&) const = default;
};

// Each test gets its own fake server and upload directory. Members are initialised in declaration
// order, so server and session exist before tokens, and tokens before client. The secret lambda
// reads the server's current secret each time it is called.
class ClientTest : public ::testing::Test {
protected:
    velto::testing::FakeJamfServer server;
    velto::testing::TempDir uploads;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<OAuthTokenManager> tokens = std::make_shared<OAuthTokenManager>(
        server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); });
    APIClient client{server.baseUrl(), tokens, session, uploads.path()};

    // Runs the call and returns the APIError it threw, through the shared helper.
    template <class Call>
    APIError errorOf(Call call) {
        return thrownAPIError(std::move(call));
    }
};

}  // namespace brevor::testing
