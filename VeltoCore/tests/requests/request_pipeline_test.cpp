/*
 * Tests RequestPipeline, which runs each GET through the pause gate, the request limiter, the
 * client, the retry policy and the audit log, and reports each retry as a text note. The fixture
 * wires in a FakeMonotonicClock that records sleeps, a fixed wall clock, a random source pinned to
 * zero, a limiter with no rate limit, and a ScriptedRequester that plays back scripted bodies or
 * errors. Tests assert on client call counts, requestCount, notes, recorded sleeps and the audit
 * entries read back from disk. auditEntries closes the log, so it comes after the last request in
 * a test.
 */
#include "veltocore/requests/request_pipeline.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <orlim/cancellation.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/iso8601.hpp>
#include <testsupport/temp_dir.hpp>

#include "requests/fake_monotonic_clock.hpp"
#include "requests/scripted_requester.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using orlim::HttpTransportError;
using testing::FakeMonotonicClock;
using testing::ScriptedRequester;

// A connection-lost transport error, which classifies as retryable, so it drives the retry paths.
HttpTransportError dropped() { return HttpTransportError(HttpTransportError::Kind::connectionLost, "connection lost"); }

class RequestPipelineTest : public ::testing::Test {
protected:
    // Builds a new limiter on each call. A rate of 0 means the limiter never sleeps, so every
    // recorded sleep is a retry back-off.
    std::shared_ptr<RequestPipeline> makePipeline(RetryPolicy policy, std::int64_t slots = 4) {
        limiter = std::make_shared<RequestLimiter>(slots, 0, clock);
        RequestPipeline::Environment environment;
        environment.clock = &clock;
        environment.wallClock = &wallClock;
        environment.random = [] { return std::uint64_t{0}; };  // jitter factor 0.8
        return std::make_shared<RequestPipeline>(client, limiter, gate, policy, audit,
                                                 [this](const std::string& note) {
                                                     std::lock_guard lock(notesMutex);
                                                     notes.push_back(note);
                                                 },
                                                 environment);
    }

    // Closes the audit log before reading it, so it must follow the test's last request.
    std::vector<AuditEntry> auditEntries() {
        audit->close();
        return AuditLog::read(dir.path());
    }

    // Only sleeps after the fixture's start are returned.
    std::vector<MonotonicClock::Duration> sleeps() const { return clock.sleepsSince(start); }

    velto::testing::TempDir dir;
    FakeMonotonicClock clock;
    // Initialised from clock, which is declared just above; reordering these members would read an
    // unconstructed clock.
    const MonotonicClock::TimePoint start = clock.now();
    // A fixed wall time makes the audit entry's time predictable as wallClock.now().
    orlim::ManualClock wallClock{*orlim::parseISO8601("2026-05-04T10:00:00Z")};
    std::shared_ptr<ScriptedRequester> client = std::make_shared<ScriptedRequester>();
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    // Depends on dir being declared and built first. WorksWithoutAnAuditLog resets it to null.
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(dir.path());
    std::shared_ptr<RequestLimiter> limiter;
    std::mutex notesMutex;
    std::vector<std::string> notes;
};

TEST_F(RequestPipelineTest, SuccessIsCountedAndAudited) {
    auto pipeline = makePipeline(RetryPolicy{3, 1, 10});
    client->then([this](std::stop_token) {
        // 37.9 ms elapse during the call. The audit records 37, so milliseconds are truncated, not
        // rounded.
        clock.advance(37ms + 900us);
        return std::string("{\"version\":\"11.5.0\"}");
    });
    EXPECT_EQ(pipeline->get("api/v1/jamf-pro-version", {}, {}), "{\"version\":\"11.5.0\"}");
    EXPECT_EQ(pipeline->requestCount(), 1);
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), 1u);
    AuditEntry expected;
    expected.time = wallClock.now();
    expected.kind = AuditEntry::Kind::request;
    expected.method = "GET";
    expected.target = "api/v1/jamf-pro-version";
    // The client returns only a body, yet a success is audited as status 200. The 20 bytes are the
    // body's length.
    expected.status = 200;
    expected.outcome = "ok";
    expected.bytes = 20;
    expected.milliseconds = 37;
    EXPECT_EQ(entries[0], expected);
}

TEST_F(RequestPipelineTest, PageItemBecomesTheDetail) {
    auto pipeline = makePipeline(RetryPolicy::none());
    using Q = std::vector<orlim::QueryItem>;
    // Only a lowercase "page" item with a value becomes the detail, and the first one wins (3, not
    // 9). A valueless page, a "Page" item and page-size give no detail.
    const std::pair<Q, std::optional<std::string>> cases[] = {
        {Q{}, std::nullopt},
        {Q{{"page-size", "100"}}, std::nullopt},
        {Q{{"page", std::nullopt}}, std::nullopt},
        {Q{{"Page", "2"}}, std::nullopt},
        {Q{{"page-size", "100"}, {"page", "3"}, {"page", "9"}}, "page 3"},
    };
    for (const auto& [query, detail] : cases) pipeline->get("api/v1/scripts", query, {});
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].detail, cases[i].second) << i;
}

TEST_F(RequestPipelineTest, PolicyNoneMakesOneAttemptAndReturnsTheVeryError) {
    auto pipeline = makePipeline(RetryPolicy::none());
    // Only one step is scripted. With no retries, the original HttpTransportError type must reach
    // the caller.
    client->thenThrow(dropped());
    try {
        pipeline->get("JSSResource/policies", {}, {});
        FAIL() << "no error";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::connectionLost);
    }
    EXPECT_EQ(client->calls(), 1);
    EXPECT_EQ(pipeline->requestCount(), 1);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(clock.deadlines().empty());
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The audit still records the classification ("retry"), even though no retry follows. A
    // transport error leaves status and bytes empty.
    EXPECT_EQ(entries[0].outcome, "retry");
    EXPECT_FALSE(entries[0].status);
    EXPECT_FALSE(entries[0].bytes);
}

TEST_F(RequestPipelineTest, RetriesWithDoublingDelaysThenReturnsTheSeventhFailure) {
    // Seven attempts give six back-offs. With jitter 0.8 and doubling from 1 s, they are 0.8, 1.6,
    // 3.2, 6.4, 12.8 and 25.6 s, all under the 120 s cap. The notes round them to 1, 2, 3, 6, 13
    // and 26.
    auto pipeline = makePipeline(RetryPolicy{7, 1, 120});
    client->otherwise([](std::stop_token) -> std::string { throw dropped(); });
    EXPECT_THROW(pipeline->get("JSSResource/policies", {}, {}), HttpTransportError);
    EXPECT_EQ(client->calls(), 7);
    EXPECT_EQ(pipeline->requestCount(), 7);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "GET JSSResource/policies failed (connection lost); retry 1/6 in 1 s",
                         "GET JSSResource/policies failed (connection lost); retry 2/6 in 2 s",
                         "GET JSSResource/policies failed (connection lost); retry 3/6 in 3 s",
                         "GET JSSResource/policies failed (connection lost); retry 4/6 in 6 s",
                         "GET JSSResource/policies failed (connection lost); retry 5/6 in 13 s",
                         "GET JSSResource/policies failed (connection lost); retry 6/6 in 26 s",
                     }));
    // Exact delays are slept, not the rounded ones.
    std::vector<MonotonicClock::Duration> expected;
    // Converts each double seconds value to the clock's duration the same way the expectation
    // needs.
    for (double seconds : {0.8, 1.6, 3.2, 6.4, 12.8, 25.6}) {
        expected.push_back(std::chrono::duration_cast<MonotonicClock::Duration>(std::chrono::duration<double>(seconds)));
    }
    EXPECT_EQ(sleeps(), expected);
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), 7u);
    for (const auto& e : entries) EXPECT_EQ(e.outcome, "retry");
}

TEST_F(RequestPipelineTest, SucceedsAfterRetries) {
    auto pipeline = makePipeline(RetryPolicy{5, 2, 60});
    client->thenThrow(dropped());
    client->thenThrow(dropped());
    // The third attempt succeeds, so there are three counted requests but only two notes.
    client->thenBody("ok");
    EXPECT_EQ(pipeline->get("api/v1/packages", {}, {}), "ok");
    EXPECT_EQ(pipeline->requestCount(), 3);
    EXPECT_EQ(notes.size(), 2u);
    std::vector<std::string> outcomes;
    for (const auto& e : auditEntries()) outcomes.push_back(e.outcome);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"retry", "retry", "ok"}));
}

TEST_F(RequestPipelineTest, FatalErrorIsNotRetried) {
    auto pipeline = makePipeline(RetryPolicy{5, 1, 10});
    // A runtime_error classifies as fatal, so it is not retried and no note is written.
    client->thenThrow(std::runtime_error("boom"));
    EXPECT_THROW(pipeline->get("api/v1/packages", {}, {}), std::runtime_error);
    EXPECT_EQ(client->calls(), 1);
    EXPECT_TRUE(notes.empty());
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "failed");
}

TEST_F(RequestPipelineTest, CancelWhilePausedEndsQuicklyAndSendsNothing) {
    auto pipeline = makePipeline(RetryPolicy{3, 1, 10});
    gate->pause();
    std::stop_source stop;
    auto request = std::async(std::launch::async, [&] { return pipeline->get("api/v1/auth", {}, stop.get_token()); });
    // Stopped once it waits in the gate, which stays paused: only the stop
    // can end it. The guard only turns a hang into a failure.
    while (gate->waitersForTesting() == 0 && request.wait_for(0ms) == std::future_status::timeout) {
        std::this_thread::yield();
    }
    // The request is still blocked in the paused gate before the stop.
    EXPECT_EQ(request.wait_for(0ms), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(request.wait_for(60s), std::future_status::ready);
    EXPECT_THROW(request.get(), orlim::Cancelled);
    EXPECT_TRUE(gate->isPaused());
    // No call, count or audit entry shows the gate is passed before anything is sent or recorded.
    EXPECT_EQ(client->calls(), 0);
    EXPECT_EQ(pipeline->requestCount(), 0);
    EXPECT_TRUE(auditEntries().empty());
}

TEST_F(RequestPipelineTest, ResumeLetsAPausedRequestThrough) {
    auto pipeline = makePipeline(RetryPolicy::none());
    gate->pause();
    auto request = std::async(std::launch::async, [&] { return pipeline->get("api/v1/auth", {}, {}); });
    // The gate is paused, so the request cannot have finished yet.
    EXPECT_EQ(request.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(client->calls(), 0);
    gate->resume();
    // "{}" is ScriptedRequester's answer to an unscripted call.
    EXPECT_EQ(request.get(), "{}");
}

TEST_F(RequestPipelineTest, CancelDuringBackOffEndsWithCancellation) {
    auto pipeline = makePipeline(RetryPolicy{7, 1, 120});
    std::stop_source stop;
    // The stop fires at the first back-off sleep, so the pipeline must notice it and throw
    // Cancelled instead of making a second attempt.
    clock.onSleep = [&](MonotonicClock::TimePoint) { stop.request_stop(); };
    client->otherwise([](std::stop_token) -> std::string { throw dropped(); });
    EXPECT_THROW(pipeline->get("api/v1/scripts", {}, stop.get_token()), orlim::Cancelled);
    EXPECT_EQ(client->calls(), 1);
    // The single note shows the retry note is written before the back-off sleep.
    EXPECT_EQ(notes.size(), 1u);
}

// A client cancelled mid-transfer reports a transport error. On the last
// attempt that error must not come back as a network failure: the section
// runner would turn it into an item error and a resumed run would skip the
// item for good.
TEST_F(RequestPipelineTest, CancellationOnTheLastAttemptSurfacesAsCancellation) {
    // With none, the only attempt is cancelled. With two attempts, the first is audited as retry
    // and the second as cancelled. Both pipelines share one audit log, which gives three entries.
    for (auto policy : {RetryPolicy::none(), RetryPolicy{2, 1, 10}}) {
        auto pipeline = makePipeline(policy);
        std::stop_source stop;
        int attempts = 0;
        client->otherwise([&](std::stop_token) -> std::string {
            // The stop is requested inside the transfer, and then a transport error is thrown, as
            // a client cut off mid-transfer would do.
            if (++attempts == policy.maxAttempts) stop.request_stop();  // cancelled mid-transfer
            throw dropped();
        });
        EXPECT_THROW(pipeline->get("JSSResource/computergroups/id/7", {}, stop.get_token()), orlim::Cancelled);
        EXPECT_EQ(pipeline->requestCount(), policy.maxAttempts);
    }
    auto entries = auditEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, "cancelled");
    EXPECT_EQ(entries[1].outcome, "retry");
    EXPECT_EQ(entries[2].outcome, "cancelled");
}

TEST_F(RequestPipelineTest, SuccessAfterAStopIsStillReturned) {
    auto pipeline = makePipeline(RetryPolicy::none());
    std::stop_source stop;
    client->then([&](std::stop_token) {
        stop.request_stop();
        return std::string("body");
    });
    // A stop requested during a successful call does not discard the body.
    EXPECT_EQ(pipeline->get("api/v1/scripts", {}, stop.get_token()), "body");
}

TEST_F(RequestPipelineTest, NoSlotIsHeldDuringBackOff) {
    // With a single slot, another caller can acquire during the back-off sleep only if the
    // retrying request has released its slot.
    auto pipeline = makePipeline(RetryPolicy{2, 1, 10}, /*slots=*/1);
    bool slotFree = false;
    clock.onSleep = [&](MonotonicClock::TimePoint) {
        // Another caller would queue if the retrying request kept its slot.
        auto other = std::async(std::launch::async, [&] {
            limiter->acquire();
            limiter->release();
        });
        // The guard only turns a wait that never ends into a failure.
        slotFree = other.wait_for(60s) == std::future_status::ready;
    };
    client->thenThrow(dropped());
    // The second attempt is unscripted and returns "{}".
    EXPECT_EQ(pipeline->get("api/v1/scripts", {}, {}), "{}");
    EXPECT_TRUE(slotFree);
}

TEST_F(RequestPipelineTest, ConcurrentCallersAreAllCounted) {
    // Forty callers on three slots exercise concurrent counting. Each gets "{}" on the first
    // attempt.
    auto pipeline = makePipeline(RetryPolicy{2, 1, 10}, /*slots=*/3);
    std::vector<std::thread> callers;
    for (int i = 0; i < 40; ++i) callers.emplace_back([&] { pipeline->get("api/v1/scripts", {}, {}); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(pipeline->requestCount(), 40);
    // The tally counts successful requests under "request.ok".
    EXPECT_EQ(audit->tally().at("request.ok"), 40);
}

TEST_F(RequestPipelineTest, WorksWithoutAnAuditLog) {
    // Reset before makePipeline, so the pipeline is built with a null audit log.
    audit.reset();
    auto pipeline = makePipeline(RetryPolicy::none());
    EXPECT_EQ(pipeline->get("api/v1/scripts", {}, {}), "{}");
    EXPECT_EQ(pipeline->requestCount(), 1);
}

}  // namespace
}  // namespace velto
