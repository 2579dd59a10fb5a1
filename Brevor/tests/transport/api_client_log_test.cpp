// What the client and the token manager write to the process-wide log.
#include <mutex>

#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>

#include "transport/client_fixture.hpp"

namespace brevor {
namespace {

using velto::testing::Fault;
using velto::testing::FakeResponse;

// Sinks are never removed from the shared log, so one sink serves the whole
// program and each test starts by clearing it.
class CapturingSink final : public orlim::LogSink {
public:
    // Built once on first call, as a function-local static, which also lowers the shared log's
    // minimum level to debug so debug events reach the sink; later calls return the same sink.
    static CapturingSink& instance() {
        static std::shared_ptr<CapturingSink> sink = [] {
            auto s = std::make_shared<CapturingSink>();
            orlim::Log::shared().setMinimumLevel(orlim::LogLevel::debug);
            orlim::Log::shared().addSink(s);
            return s;
        }();
        return *sink;
    }
    // The client may log from other threads, so every access to the vector takes the mutex.
    void write(const orlim::LogEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy, so callers can iterate without holding the lock while logging goes on.
    std::vector<orlim::LogEvent> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<orlim::LogEvent> m_events;
};

class ClientLogTest : public testing::ClientTest {
protected:
    // Clearing here makes each test see only its own events; the first call also registers the
    // sink.
    ClientLogTest() { CapturingSink::instance().clear(); }

    // Keeps the messages of one category in the order they were logged.
    std::vector<std::string> messages(std::string_view category) {
        std::vector<std::string> out;
        for (const auto& e : CapturingSink::instance().events()) {
            if (e.category == category) out.push_back(e.message);
        }
        return out;
    }

    // Prefix matching is used because reply lines end in a timing that changes from run to run.
    static std::size_t countStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
};

// The one-time 401 makes the client send twice: the test expects two request lines and one forced
// refresh, yet only one missing-or-near-expiry line beside two token fetches.
TEST_F(ClientLogTest, ARenewalShowsBothAttemptsAndNoSecretEverReachesTheLog) {
    server.route("POST", "/api/v1/probe", FakeResponse::json(R"({"name":"x"})"));
    server.addFault("POST", "/api/v1/probe", Fault::unauthorizedOnce());
    client.sendData(Endpoint("api/v1/probe", Endpoint::Method::post, {}, R"({"password":"body-secret"})"));

    auto networking = messages("networking");
    EXPECT_EQ(countStartingWith(networking, "→ POST api/v1/probe"), 2u);
    EXPECT_EQ(countStartingWith(networking, "← POST api/v1/probe 401 in "), 1u);
    EXPECT_EQ(countStartingWith(networking, "← POST api/v1/probe 200 in "), 1u);
    EXPECT_EQ(countStartingWith(networking, "401 on api/v1/probe, forcing token refresh and retrying once"), 1u);
    auto auth = messages("auth");
    EXPECT_EQ(countStartingWith(auth, "token missing or near expiry, fetching a new one"), 1u);
    EXPECT_EQ(countStartingWith(auth, "new token fetched in "), 2u);

    // Every captured event, of any category, is checked for the token prefix, the client secret
    // and the body's password value.
    for (const auto& e : CapturingSink::instance().events()) {
        for (const std::string& secret : {std::string("fake-token-"), server.clientSecret(), std::string("body-secret")}) {
            EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
        }
    }
}

// The three queued faults are expected to be met by the three sendData calls in turn; the fourth
// request then gets the routed {} reply, which fails to decode as Probe.
TEST_F(ClientLogTest, FailuresAreLoggedWithTheReplyText) {
    server.route("GET", "/api/v1/probe", FakeResponse::json("{}"));
    server.addFault("GET", "/api/v1/probe", Fault::withStatus(500, 1, "boom"));
    server.addFault("GET", "/api/v1/probe", Fault::rateLimited(std::nullopt));
    server.addFault("GET", "/api/v1/probe", Fault::nonUtf8(404));
    const Endpoint withQuery("api/v1/probe", Endpoint::Method::get, {{"page", "2"}});
    for (int i = 0; i < 3; ++i) EXPECT_THROW(client.sendData(withQuery), APIError);
    EXPECT_THROW(client.send<testing::Probe>(Endpoint("api/v1/probe")), APIError);

    auto networking = messages("networking");
    // The path alone, without the query.
    EXPECT_EQ(countStartingWith(networking, "✕ GET api/v1/probe failed 500: boom"), 1u);
    // A 429 without a retry-after value is logged as -1.0.
    EXPECT_EQ(countStartingWith(networking, "429 rate limited on api/v1/probe, retry-after: -1.0"), 1u);
    // Exact equality here, not a prefix: the bytes that are not UTF-8 must appear as U+FFFD and
    // nothing may follow.
    EXPECT_EQ(std::count(networking.begin(), networking.end(), "✕ GET api/v1/probe failed 404: \uFFFD( not \uFFFD\uFFFD text"), 1);
    EXPECT_EQ(countStartingWith(networking, "✕ decode Probe from api/v1/probe failed: "), 1u);
}

// The log line of a failure quotes what the error does: a bounded start of
// the reply, no control character of it.
TEST_F(ClientLogTest, AFailureOfALongReplyWithEscapesLogsABoundedLineWithoutThem) {
    // Control bytes at the start, then a 10 MiB body, so that both sanitising and truncation show
    // in one line.
    server.route("GET", "/api/v1/probe",
                 FakeResponse::text("\x1B]0;owned\x07\x1B[2J" + std::string(10 * 1024 * 1024, 'x'), 500));
    EXPECT_THROW(client.sendData(Endpoint("api/v1/probe")), APIError);
    const auto networking = messages("networking");
    const auto line = std::find_if(networking.begin(), networking.end(), [](const std::string& l) {
        return l.starts_with("✕ GET api/v1/probe failed 500: ");
    });
    ASSERT_NE(line, networking.end());
    // Each control byte becomes U+FFFD while the printable characters around them stay as they
    // were.
    EXPECT_TRUE(line->starts_with("✕ GET api/v1/probe failed 500: \uFFFD]0;owned\uFFFD\uFFFD[2Jxxx"));
    EXPECT_TRUE(line->ends_with("\u2026"));
    // A trailing ellipsis and the 256 KiB bound show the 10 MiB reply was cut short.
    EXPECT_LE(line->size(), 256u * 1024u);
    EXPECT_EQ(line->find('\x1B'), std::string::npos);
}

}  // namespace
}  // namespace brevor
