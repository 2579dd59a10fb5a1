/*
 * Drives OAuthTokenManager against a fake server over a real HTTP session, with a manual clock so
 * expiry can be stepped exactly. The fixture's manager helper wires in the fake's client id and
 * secret and counts each secret read. fetchError turns a failing validToken into the APIError it
 * threw. Tests cover the posted form, when a cached token is reused or renewed, and how failed,
 * oversized, undecodable or slow replies map to APIError cases. They also cover how concurrent
 * callers behave with and without shared fetching.
 */
#include "brevor/transport/oauth_token_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>

#include "brevor/transport/api_error.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/peak_memory.hpp"
#include "testsupport/received_bytes_session.hpp"
#include "transport/thrown_api_error.hpp"

namespace brevor {
namespace {

using velto::testing::Fault;
using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;
using namespace std::chrono_literals;

class OAuthTokenManagerTest : public ::testing::Test {
protected:
    FakeJamfServer server;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    // The clock starts at a fixed point and moves only when a test advances or sets it, so expiry
    // checks are exact.
    orlim::ManualClock clock{orlim::SysTime(std::chrono::hours(24 * 365 * 50))};
    std::atomic<int> secretReads{0};

    // An empty base means the fake server's own URL; any other base is used as given.
    std::unique_ptr<OAuthTokenManager> manager(std::string base = {}) {
        return std::make_unique<OAuthTokenManager>(
            base.empty() ? server.baseUrl() : base, server.clientId(), session,
            [this] {
                ++secretReads;
                return server.clientSecret();
            },
            clock);
    }

    APIError fetchError(OAuthTokenManager& m) {
        return brevor::testing::thrownAPIError([&] { m.validToken(); }, "the token request did not fail");
    }
};

TEST_F(OAuthTokenManagerTest, PostsTheClientCredentialsAsAStrictlyEncodedForm) {
    // The default secret holds "+", "/", "=", "&", "%", "~", a space and a
    // non-ASCII letter; the server decodes the form as forms are decoded.
    auto m = manager();
    EXPECT_EQ(m->validToken(), "fake-token-1");

    auto requests = server.requests("POST", "/api/oauth/token");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.target, "/api/oauth/token");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
    EXPECT_EQ(r.header("Accept"), std::nullopt);
    // Reserved characters are percent-encoded, the space as %20 and the non-ASCII letter as its
    // UTF-8 bytes, while ~ stays literal. No Authorization or Accept header is sent.
    EXPECT_EQ(r.body, "grant_type=client_credentials&client_id=velto-test-client&client_secret=s3cr%2Bt%2F%3D%26%25~%20%C3%BC");
    // Decoding the form gives back the exact secret, so the encoding loses nothing.
    EXPECT_EQ(r.formFields().at("client_secret"), server.clientSecret());
}

// A base path stays in front of api/oauth/token whether or not it ends in a slash. Any failure of
// the call is ignored; only the target of the single request is checked.
TEST_F(OAuthTokenManagerTest, KeepsTheBasePathInFrontOfTheTokenPath) {
    for (std::string base : {server.baseUrl() + "/prefix", server.baseUrl() + "/prefix/"}) {
        server.clearRequests();
        try {
            manager(base)->validToken();
        } catch (const APIError&) {
        }
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, "/prefix/api/oauth/token");
    }
}

// With a 120 s lifetime, a token is reused only while more than 60 s remain. After 59 s, 61 s
// remain and the token is reused. After one more second exactly 60 s remain, so a second request
// is sent. Each fetch reads the secret once, giving two reads.
TEST_F(OAuthTokenManagerTest, ReusesATokenOnlyWhileItExpiresMoreThanSixtySecondsAhead) {
    server.setTokenLifetime(120);
    auto m = manager();
    EXPECT_EQ(m->validToken(), "fake-token-1");
    clock.advance(59s);  // 61 s left
    EXPECT_EQ(m->validToken(), "fake-token-1");
    EXPECT_EQ(server.tokenRequestCount(), 1u);
    clock.advance(1s);  // 60 s left
    EXPECT_EQ(m->validToken(), "fake-token-2");
    EXPECT_EQ(server.tokenRequestCount(), 2u);
    EXPECT_EQ(secretReads.load(), 2);
}

// Lifetimes at or below the 60 s margin never yield a reusable token, so both calls send a
// request. This covers zero, negative values and the int64 minimum, which must not wrap into a
// far-future expiry.
TEST_F(OAuthTokenManagerTest, NeverReusesAShortLivedToken) {
    for (std::int64_t lifetime : {std::int64_t{60}, std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
        server.setTokenLifetime(lifetime);
        auto m = manager();
        auto before = server.tokenRequestCount();
        m->validToken();
        m->validToken();
        EXPECT_EQ(server.tokenRequestCount(), before + 2) << lifetime;
    }
}

// An int64-max lifetime added to the clock must clamp rather than overflow into the past. After a
// century the token is still cached and only one request has been sent.
TEST_F(OAuthTokenManagerTest, AnAbsurdLifetimeSaturatesInsteadOfWrappingRound) {
    server.setTokenLifetime(std::numeric_limits<std::int64_t>::max());
    auto m = manager();
    EXPECT_EQ(m->validToken(), "fake-token-1");
    clock.advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(m->validToken(), "fake-token-1");
    EXPECT_EQ(server.tokenRequestCount(), 1u);
}

// Any failed reply from the token path is authenticationFailed with its status, and that includes
// a 429, which does not become rateLimited. Non-text bytes show as U+FFFD in both message() and
// what(). With a wrong secret, the message is the server's JSON error body.
TEST_F(OAuthTokenManagerTest, MapsFailedTokenRepliesToAuthenticationFailed) {
    auto m = manager();
    server.addFault("POST", "/api/oauth/token", Fault::nonUtf8(401));
    auto error = fetchError(*m);
    EXPECT_EQ(error.errorCase(), APIError::Case::authenticationFailed);
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.message(), "\uFFFD( not \uFFFD\uFFFD text");
    EXPECT_STREQ(error.what(), "Authentication with Jamf Pro failed (401): \uFFFD( not \uFFFD\uFFFD text");

    server.addFault("POST", "/api/oauth/token", Fault::rateLimited("30"));
    error = fetchError(*m);
    EXPECT_EQ(error.errorCase(), APIError::Case::authenticationFailed);
    EXPECT_EQ(error.statusCode(), 429);

    OAuthTokenManager wrongSecret(server.baseUrl(), server.clientId(), session, [] { return "s3cr t/=&%~ ü"; }, clock);
    error = fetchError(wrongSecret);
    EXPECT_EQ(error.errorCase(), APIError::Case::authenticationFailed);
    EXPECT_EQ(error.message(), R"({"error":"invalid_client"})");
}

// The token endpoint's failure is quoted as the client's are: a bounded
// start, control characters shown as U+FFFD.
TEST_F(OAuthTokenManagerTest, AFailedTokenReplyIsQuotedFromABoundedStartWithControlsShownSafely) {
    // The body starts with a NUL and a control byte, each shown as U+FFFD, followed by 10 MiB of
    // x. message() keeps a longer start, at most 256 KiB, ending in an ellipsis. The description
    // stops at 200 characters: 9 shown characters plus 191 x.
    auto m = manager();
    server.addFault("POST", "/api/oauth/token",
                    Fault::withStatus(400, 1, std::string("bad\0\x1B[0m ", 9) + std::string(10 * 1024 * 1024, 'x')));
    const auto error = fetchError(*m);
    ASSERT_TRUE(error.message());
    EXPECT_TRUE(error.message()->starts_with("bad\uFFFD\uFFFD[0m xxx"));
    EXPECT_TRUE(error.message()->ends_with("\u2026"));
    EXPECT_LE(error.message()->size(), 256u * 1024u);
    const std::string description = error.what();
    EXPECT_EQ(description, "Authentication with Jamf Pro failed (400): bad\uFFFD\uFFFD[0m " + std::string(191, 'x') +
                               "\u2026");
}

// The token reply is read as the client's replies are: a failed one only as
// far as its error quotes it, a successful one no further than the limit.
TEST_F(OAuthTokenManagerTest, ATokenReplyThatNeverEndsIsReadOnlyAsFarAsItsErrorOrTheLimitAllows) {
    // ReceivedBytesSession counts the bytes read off the wire, and peak memory is measured around
    // each fetch. An endless 401 body is read for less than 1 MiB, only as far as its quoted error
    // needs. An endless 200 body is read past kLimit, stopped within 1 MiB more, and fails as
    // decodingFailed naming the method and path. Afterwards the next fetch still returns
    // fake-token-1.
    constexpr std::uint64_t kLimit = OAuthTokenManager::kMaxReplyBytes;
    auto received = std::make_shared<velto::testing::ReceivedBytesSession>(session);
    OAuthTokenManager m(server.baseUrl(), server.clientId(), received, [this] { return server.clientSecret(); },
                        clock);
    for (const int status : {401, 200}) {
        SCOPED_TRACE(status);
        server.addFault("POST", "/api/oauth/token", Fault::endlessBody(status, 2 * kLimit));
        const std::uint64_t receivedBefore = received->received();
        const std::uint64_t memoryBefore = velto::testing::resetPeakMemory();
        const APIError error = fetchError(m);
        const std::uint64_t grown = velto::testing::peakMemory() - memoryBefore;
        const std::uint64_t read = received->received() - receivedBefore;
        ASSERT_TRUE(server.waitIdle());
        if (status == 401) {
            EXPECT_EQ(error.errorCase(), APIError::Case::authenticationFailed) << error.what();
            EXPECT_EQ(error.statusCode(), 401);
            ASSERT_TRUE(error.message());
            EXPECT_TRUE(error.message()->starts_with(R"([{"id":"1","name":"endless"},)"));
            EXPECT_TRUE(error.message()->ends_with("\u2026"));
            EXPECT_LT(read, std::uint64_t{1} << 20);
            EXPECT_LT(grown, velto::testing::heldMemoryBound(0));
        } else {
            EXPECT_EQ(error, APIError::decodingFailed("The reply is larger than 256 MiB, the most one reply may hold "
                                                      "in memory: POST api/oauth/token"))
                << error.what();
            EXPECT_GT(read, kLimit);
            EXPECT_LT(read, kLimit + (std::uint64_t{1} << 20));
            EXPECT_LT(grown, velto::testing::heldMemoryBound(kLimit));
        }
    }
    EXPECT_EQ(m.validToken(), "fake-token-1");
}

// A 200 reply without token_type, with expires_in as a string or a fraction, or not JSON at all,
// is decodingFailed. Setting the clock back 70 s makes the old token fresh again, and it is served
// without a request. This shows the failures did not clear the cache.
TEST_F(OAuthTokenManagerTest, AnUndecodableReplyFailsAndKeepsTheCachedToken) {
    server.setTokenLifetime(120);
    auto m = manager();
    EXPECT_EQ(m->validToken(), "fake-token-1");
    clock.advance(70s);  // stale now
    for (const char* body : {R"({"access_token":"t","expires_in":120})",
                             R"({"access_token":"t","expires_in":"120","token_type":"Bearer"})",
                             R"({"access_token":"t","expires_in":1.5,"token_type":"Bearer"})", "not json"}) {
        server.addFault("POST", "/api/oauth/token", Fault::withStatus(200, 1, body));
        EXPECT_EQ(fetchError(*m).errorCase(), APIError::Case::decodingFailed) << body;
    }
    clock.set(clock.now() - 70s);  // the old token is usable again: it stayed cached
    EXPECT_EQ(m->validToken(), "fake-token-1");
}

// An error thrown by the secret provider propagates unchanged, and no request reaches the server.
TEST_F(OAuthTokenManagerTest, ASecretProviderErrorPassesThroughWithoutARequest) {
    OAuthTokenManager m(server.baseUrl(), "id", session, []() -> std::string { throw APIError::notAuthenticated(); },
                        clock);
    try {
        m.validToken();
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::notAuthenticated);
    }
    EXPECT_TRUE(server.requests().empty());
}

// After invalidateAndRefresh fails on a server error, the next validToken fetches again: three
// requests in all, the second of them failed.
TEST_F(OAuthTokenManagerTest, AFailedRenewalLeavesNoToken) {
    auto m = manager();
    EXPECT_EQ(m->validToken(), "fake-token-1");
    server.addFault("POST", "/api/oauth/token", Fault::serverErrors(1));
    EXPECT_THROW(m->invalidateAndRefresh(), APIError);
    EXPECT_EQ(m->validToken(), "fake-token-2");
    EXPECT_EQ(server.tokenRequestCount(), 3u);
}

// A dropped connection maps to transport. An already requested stop token makes validToken throw
// orlim::Cancelled rather than APIError.
TEST_F(OAuthTokenManagerTest, TransportFailuresAndCancellationAreToldApart) {
    server.addFault("POST", "/api/oauth/token", Fault::droppedConnection(4));
    auto m = manager();
    EXPECT_EQ(fetchError(*m).errorCase(), APIError::Case::transport);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(m->validToken(stop.get_token()), orlim::Cancelled);
}

// The last argument sets a 300 ms request time limit. A reply held back 10 s exceeds it and is
// reported as transport.
TEST_F(OAuthTokenManagerTest, ATokenReplyHeldBackPastTheRequestTimeLimitIsATransportFailure) {
    server.addFault("POST", "/api/oauth/token", Fault::delayed(10s));
    OAuthTokenManager m(server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); }, clock,
                        300ms);
    EXPECT_EQ(fetchError(m).errorCase(), APIError::Case::transport);
}

// Without sharing, the latch holds each caller inside the secret provider until both have arrived,
// so neither can reuse the other's token. That gives two requests and two distinct tokens. Only
// one of the two ends up cached, and a third call reuses it without a request.
TEST_F(OAuthTokenManagerTest, ConcurrentCallersEachFetchTheirOwnToken) {
    std::latch bothInside(2);
    OAuthTokenManager m(server.baseUrl(), server.clientId(), session,
                        [&] {
                            bothInside.arrive_and_wait();
                            return server.clientSecret();
                        },
                        clock);
    std::string a, b;
    std::thread first([&] { a = m.validToken(); });
    std::thread second([&] { b = m.validToken(); });
    first.join();
    second.join();
    EXPECT_EQ(server.tokenRequestCount(), 2u);
    EXPECT_EQ((std::set<std::string>{a, b}), (std::set<std::string>{"fake-token-1", "fake-token-2"}));
    // The cache holds one of the two and serves it without another request.
    auto cached = m.validToken();
    EXPECT_TRUE(cached == a || cached == b);
    EXPECT_EQ(server.tokenRequestCount(), 2u);
}

// With FetchSharing::shared, the first fetch blocks in the provider until all 16 callers have
// counted down, so the rest arrive while it is in flight or after it ends. None starts its own
// fetch: there is one request, one secret read and never more than one caller inside the provider.
// Every caller gets fake-token-1.
TEST_F(OAuthTokenManagerTest, SharingCallersSendOneTokenRequestAndTheSecretOnce) {
    constexpr int kCallers = 16;
    std::latch started(kCallers);
    std::atomic<int> inside{0}, mostInside{0};
    OAuthTokenManager m(server.baseUrl(), server.clientId(), session,
                        [&] {
                            ++secretReads;
                            mostInside = std::max(mostInside.load(), ++inside);
                            // Hold the fetch until every caller has set out, so
                            // the others meet it under way or find its token.
                            started.wait();
                            --inside;
                            return server.clientSecret();
                        },
                        clock, OAuthTokenManager::kDefaultRequestTimeLimit,
                        OAuthTokenManager::FetchSharing::shared);
    std::vector<std::string> tokens(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            started.count_down();
            tokens[static_cast<std::size_t>(i)] = m.validToken();
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(server.tokenRequestCount(), 1u);
    EXPECT_EQ(secretReads.load(), 1);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()), std::set<std::string>{"fake-token-1"});
}

// With sharing, renewRejected(first) fetches a new token, and a second refusal quoting the same
// old token gets the renewed one without a request. Without sharing, each renewRejected fetches,
// giving 2 requests from the shared manager plus 1 + 2 from the unshared one, 5 in all.
TEST_F(OAuthTokenManagerTest, SharingRenewsARejectedTokenOnce) {
    OAuthTokenManager m(server.baseUrl(), server.clientId(), session, [&] { return server.clientSecret(); }, clock,
                        OAuthTokenManager::kDefaultRequestTimeLimit, OAuthTokenManager::FetchSharing::shared);
    const std::string first = m.validToken();
    const std::string renewed = m.renewRejected(first);
    EXPECT_NE(renewed, first);
    // A second request refused with the old token takes the renewed one.
    EXPECT_EQ(m.renewRejected(first), renewed);
    EXPECT_EQ(server.tokenRequestCount(), 2u);
    // Without sharing, each refusal renews.
    auto unshared = manager();
    const std::string old = unshared->validToken();
    unshared->renewRejected(old);
    unshared->renewRejected(old);
    EXPECT_EQ(server.tokenRequestCount(), 5u);
}

// The fake now expects another secret, so every fetch fails. With sharing, the failure is not
// kept, and each caller sends its own request.
TEST_F(OAuthTokenManagerTest, SharingFetchesAnewAfterAFailedFetch) {
    server.setClientCredentials(server.clientId(), "another secret");
    OAuthTokenManager m(server.baseUrl(), server.clientId(), session, [&] { return std::string("wrong"); }, clock,
                        OAuthTokenManager::kDefaultRequestTimeLimit, OAuthTokenManager::FetchSharing::shared);
    EXPECT_EQ(fetchError(m).errorCase(), APIError::Case::authenticationFailed);
    // A failed fetch leaves nothing behind: the next caller tries anew.
    EXPECT_EQ(fetchError(m).errorCase(), APIError::Case::authenticationFailed);
    EXPECT_EQ(server.tokenRequestCount(), 2u);
}

}  // namespace
}  // namespace brevor
