// The adapter and the request pipeline in front of the real API client,
// against the fake Jamf Pro server.
#include "veltocore/requests/api_client_requesting.hpp"

#include <gtest/gtest.h>

#include <future>

#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/peak_memory.hpp>
#include <testsupport/temp_dir.hpp>

#include "requests/fake_monotonic_clock.hpp"
#include "veltocore/requests/request_pipeline.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using brevor::APIError;
using testing::FakeJamfServer;
using testing::FakeResponse;
using testing::Fault;

// Wires the real API client to the fake server through a token manager and the adapter. pipeline()
// puts a RequestPipeline in front of that adapter and gives it the fake clock, so back-off sleeps
// are recorded instead of waited. Members are built in declaration order: the server exists before
// `tokens` reads its URL, `dir` exists before the client and the audit log use its path, and
// `clock` exists before `start` reads it.
class APIClientRequestingTest : public ::testing::Test {
protected:
    std::shared_ptr<RequestPipeline> pipeline(RetryPolicy policy) {
        RequestPipeline::Environment environment;
        environment.clock = &clock;
        environment.random = [] { return ~std::uint64_t{0}; };  // jitter factor 1.2
        return std::make_shared<RequestPipeline>(
            adapter, std::make_shared<RequestLimiter>(4, 0, clock), std::make_shared<PauseGate>(), policy, audit,
            [this](const std::string& note) { notes.push_back(note); }, environment);
    }

    // Because the fake clock moves only when a sleep is recorded, the first entry is the first
    // sleep's length, measured from fixture construction.
    std::vector<MonotonicClock::Duration> sleeps() const { return clock.sleepsSince(start); }

    FakeJamfServer server;
    velto::testing::TempDir dir;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<brevor::OAuthTokenManager> tokens = std::make_shared<brevor::OAuthTokenManager>(
        server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); });
    std::shared_ptr<APIClientRequesting> adapter = std::make_shared<APIClientRequesting>(
        std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, dir.path()));
    testing::FakeMonotonicClock clock;
    const MonotonicClock::TimePoint start = clock.now();
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(dir.path());
    std::vector<std::string> notes;
};

TEST_F(APIClientRequestingTest, SendsOneAuthenticatedGetWithTheQuery) {
    server.route("GET", "/api/v1/computers-inventory", FakeResponse::json(R"({"totalCount":0,"results":[]})"));
    // A query item with no value is sent as a bare key, "section" in the expected query below.
    auto body = adapter->get("api/v1/computers-inventory", {{"page", "3"}, {"page-size", "100"}, {"section", std::nullopt}},
                             {});
    EXPECT_EQ(body, R"({"totalCount":0,"results":[]})");
    auto sent = server.requests("GET", "/api/v1/computers-inventory");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query(), "page=3&page-size=100&section");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + server.issuedTokens().back());
    // A GET carries neither a Content-Type header nor a body.
    EXPECT_FALSE(sent[0].header("Content-Type"));
    EXPECT_TRUE(sent[0].body.empty());
}

TEST_F(APIClientRequestingTest, ErrorsPassThroughUnchanged) {
    server.route("GET", "/JSSResource/policies/id/7", FakeResponse::text("gone", 404));
    try {
        adapter->get("JSSResource/policies/id/7", {}, {});
        // This line is reached only if get() returns instead of throwing.
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::requestFailed);
        EXPECT_EQ(error.statusCode(), 404);
    }
}

TEST_F(APIClientRequestingTest, PipelineRetriesServerErrorsThenSucceeds) {
    server.route("GET", "/api/v1/jamf-pro-version", FakeResponse::json(R"({"version":"11.5.1"})"));
    server.addFault("GET", "/api/v1/jamf-pro-version", Fault::serverErrors(2, 503));
    auto p = pipeline(RetryPolicy{7, 1, 120});
    EXPECT_EQ(p->get("api/v1/jamf-pro-version", {}, {}), R"({"version":"11.5.1"})");
    EXPECT_EQ(p->requestCount(), 3);
    EXPECT_EQ(notes.size(), 2u);
    // Each retry doubles the delay, scaled by the fixed jitter: 1 s × 1.2 = 1200 ms, then 2 s ×
    // 1.2 = 2400 ms.
    EXPECT_EQ(sleeps(), (std::vector<MonotonicClock::Duration>{1200ms, 2400ms}));
    std::vector<std::optional<std::int64_t>> statuses;
    // The comma operator closes the audit log before it is read. Each attempt is logged, the
    // failed ones included.
    for (const auto& e : (audit->close(), AuditLog::read(dir.path()))) statuses.push_back(e.status);
    EXPECT_EQ(statuses, (std::vector<std::optional<std::int64_t>>{503, 503, 200}));
}

TEST_F(APIClientRequestingTest, RetryAfterIsWaitedExactlyAndCapped) {
    server.route("GET", "/api/v1/scripts", FakeResponse::json("{}"));
    // The expected sleeps show the three faults answering the first three attempts in the order
    // they were added, and the fourth attempt reaching the route.
    server.addFault("GET", "/api/v1/scripts", Fault::rateLimited(std::string("30")));
    server.addFault("GET", "/api/v1/scripts", Fault::rateLimited(std::string("900")));
    server.addFault("GET", "/api/v1/scripts", Fault::rateLimited(std::nullopt));
    auto p = pipeline(RetryPolicy{7, 1, 120});
    EXPECT_EQ(p->get("api/v1/scripts", {}, {}), "{}");
    // 30 s as sent, 900 s capped at 5 × 120 s, and without Retry-After the
    // third retry's exponential delay: 4 s × 1.2.
    EXPECT_EQ(sleeps(), (std::vector<MonotonicClock::Duration>{30s, 600s, 4800ms}));
}

TEST_F(APIClientRequestingTest, ForbiddenIsNeitherRetriedNorChanged) {
    server.route("GET", "/JSSResource/sites", FakeResponse::text("Forbidden", 403));
    auto p = pipeline(RetryPolicy{7, 1, 120});
    try {
        p->get("JSSResource/sites", {}, {});
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::requestFailed);
        EXPECT_EQ(error.statusCode(), 403);
    }
    // One request and no notes: a 403 is thrown at once, with its status unchanged.
    EXPECT_EQ(p->requestCount(), 1);
    EXPECT_TRUE(notes.empty());
}

// A listing that never ends fails once, at the limit, with the error that
// names it: no retry could read it, so none is made and no back-off waited.
TEST_F(APIClientRequestingTest, AListingThatNeverEndsFailsOnceAtTheLimit) {
    const std::uint64_t limit = brevor::APIClient::kMaxReplyBytes;
    server.route("GET", "/JSSResource/computers", FakeResponse::json(R"({"computers":[]})"));
    // The body is twice the limit long, so the read has to stop at the limit rather than at the
    // body's end.
    server.addFault("GET", "/JSSResource/computers", Fault::endlessBody(200, 2 * limit, 7));
    auto p = pipeline(RetryPolicy{7, 1, 120});
    // The peak is reset here, so the check below measures only what this request held, which must
    // stay under the bound computed for one reply of `limit` bytes.
    const std::uint64_t before = testing::resetPeakMemory();
    try {
        p->get("JSSResource/computers", {{"page", "0"}}, {});
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error, APIError::decodingFailed("The reply is larger than 256 MiB, the most one reply may hold in "
                                                  "memory: GET JSSResource/computers"))
            << error.what();
    }
    EXPECT_LT(testing::peakMemory() - before, testing::heldMemoryBound(limit));
    // The server must be idle before the request count and the audit log are checked.
    ASSERT_TRUE(server.waitIdle());
    EXPECT_EQ(p->requestCount(), 1);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(sleeps().empty());
    audit->close();
    const auto entries = AuditLog::read(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "failed");
}

TEST_F(APIClientRequestingTest, CancelledMidRequestSurfacesAsCancellation) {
    server.route("GET", "/api/v1/packages", FakeResponse::json("{}"));
    server.addFault("GET", "/api/v1/packages", Fault::delayed(10s));
    auto p = pipeline(RetryPolicy::none());
    std::stop_source stop;
    // The request runs on its own thread with a stop token. The 10 s delay keeps it in flight, and
    // the loop waits until the server has received it, so the stop lands mid-request.
    auto request = std::async(std::launch::async, [&] { return p->get("api/v1/packages", {}, stop.get_token()); });
    while (server.requests("GET", "/api/v1/packages").empty()) std::this_thread::yield();
    stop.request_stop();
    // Cancellation surfaces as orlim::Cancelled, not as an APIError, and the audit log records it
    // as "cancelled".
    EXPECT_THROW(request.get(), orlim::Cancelled);
    audit->close();
    auto entries = AuditLog::read(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "cancelled");
}

}  // namespace
}  // namespace velto
