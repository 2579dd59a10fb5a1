// A client of the fake Jamf Pro server with its writable collections, for the
// typed services' tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <orlim/http/curl_http_session.hpp>

#include "brevor/services/partially_applied_error.hpp"
#include "brevor/transport/api_client.hpp"
#include "brevor/transport/json_coding.hpp"
#include "testsupport/fake_jamf_collections.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/temp_dir.hpp"
#include "transport/thrown_api_error.hpp"

namespace brevor::testing {

// A record decoded from JSON text, as its service would decode it.
template <class T>
T decoded(const std::string& json) {
    return JsonCoding<T>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

class ServiceTest : public ::testing::Test {
protected:
    using Kind = velto::testing::FakeJamfCollections::Kind;

    velto::testing::FakeJamfServer server;
    velto::testing::FakeJamfCollections collections{server};
    velto::testing::TempDir uploads;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<OAuthTokenManager> tokens = std::make_shared<OAuthTokenManager>(
        server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); });
    std::shared_ptr<const APIClient> client =
        std::make_shared<APIClient>(server.baseUrl(), tokens, session, uploads.path());

    // Requests other than token requests, in order.
    std::vector<velto::testing::RecordedRequest> apiRequests() const { return server.apiRequests(); }
    velto::testing::RecordedRequest lastRequest() const {
        auto all = apiRequests();
        if (all.empty()) {
            ADD_FAILURE() << "no request";
            return {};
        }
        return all.back();
    }
    // Query items as sent, in order, decoded.
    std::vector<std::pair<std::string, std::string>> lastQuery() const { return lastRequest().queryItems(); }

    template <class Call>
    APIError apiErrorOf(Call call) {
        return thrownAPIError(std::move(call));
    }

    // The PartiallyAppliedError a call throws (a failure when it throws none).
    template <class Call>
    static PartiallyAppliedError partiallyAppliedOf(Call call) {
        try {
            call();
        } catch (const PartiallyAppliedError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a PartiallyAppliedError: " << error.what();
            return PartiallyAppliedError({}, "", nullptr);
        }
        ADD_FAILURE() << "no PartiallyAppliedError";
        return PartiallyAppliedError({}, "", nullptr);
    }
    // The APIError a PartiallyAppliedError carries as its cause.
    APIError causeOf(const PartiallyAppliedError& error) {
        return apiErrorOf([&] {
            if (error.cause()) std::rethrow_exception(error.cause());
        });
    }
};

}  // namespace brevor::testing
