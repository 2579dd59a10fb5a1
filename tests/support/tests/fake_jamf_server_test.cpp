// The fake server's reply delay: every answer waits, each on its own
// connection, so as many requests as the server has threads are in flight at
// once; stopping the server ends the waits, and held requests' too. A streamed body a route does not
// read stays out of the connection's next request.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {
namespace {

TEST(FakeJamfServerTest, AReplyDelayHoldsEachAnswerOnItsOwnConnectionUntilTheServerStops) {
    FakeJamfServer::Options options;
    // An hour outlasts the test, so only stop() can end these waits; the clients' two-hour read
    // timeout keeps them from giving up first.
    options.replyDelay = std::chrono::hours(1);
    options.threads = 12;
    FakeJamfServer server(options);
    server.route("GET", "/ping", FakeResponse::json("{}"), false);

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < options.threads; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(std::chrono::hours(2));
            // Only a 200 counts as answered.
            if (auto reply = client.Get("/ping"); reply && reply->status == 200) ++answered;
        });
    }
    // Every request reaches a thread of its own while the others wait.
    while (server.requests().size() < options.threads) std::this_thread::yield();
    // Twelve requests recorded and none answered shows the delay holds each connection on its own
    // rather than one after another.
    EXPECT_EQ(answered.load(), 0);

    // stop() ends every delay; the joins return because the waiting connections end.
    server.stop();
    for (auto& client : clients) client.join();
    // Stopping neither loses nor adds a recorded request: still exactly twelve.
    EXPECT_EQ(server.requests().size(), options.threads);
}

TEST(FakeJamfServerTest, AHeldRequestIsAnsweredOnlyAfterItsReleaseAndTheNextOneIsNotHeld) {
    FakeJamfServer server;
    server.route("GET", "/ping", FakeResponse::json(R"({"ok":true})"), false);
    // Holds the next GET /ping; the fresh request below is served without any release, so this
    // hold is used up by one request.
    server.addFault("GET", "/ping", Fault::held());

    std::atomic<int> answered{0};
    std::thread client([&] {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(std::chrono::hours(1));
        if (auto reply = http.Get("/ping"); reply && reply->status == 200) ++answered;
    });
    // ASSERT so the test stops here rather than release a hold that never happened.
    ASSERT_TRUE(server.waitUntilHeld(1));
    EXPECT_EQ(server.heldCount(), 1u);
    EXPECT_EQ(answered.load(), 0);
    // The held request goes on to its route, and the join waits for its reply.
    server.releaseHeld();
    client.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(server.heldCount(), 0u);

    // A new connection, answered at once with 200: the hold does not carry over.
    httplib::Client again("127.0.0.1", server.port());
    auto reply = again.Get("/ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

// What a released request still does on the server's thread is done once
// waitIdle() returns, whether or not its client still waits for the answer.
TEST(FakeJamfServerTest, WaitIdleWaitsForEveryHandlerHeldOrReleased) {
    FakeJamfServer server;
    // Shared through a shared_ptr the handler captures, so the state lives as long as either side;
    // the shared future lets the handler's copy wait on the test's promise.
    struct Route {
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
    };
    auto state = std::make_shared<Route>();
    server.route("GET", "/ping", [state](const RecordedRequest&) {
        state->entered = true;
        state->opened.wait();
        state->done = true;
        return FakeResponse::json("{}");
    }, false);
    server.addFault("GET", "/ping", Fault::held());
    // Nothing in flight yet, so waitIdle returns true at once.
    EXPECT_TRUE(server.waitIdle());

    std::thread client([&] {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(std::chrono::hours(1));
        http.Get("/ping");
    });
    ASSERT_TRUE(server.waitUntilHeld(1));
    // A zero timeout only asks: a held request counts as busy.
    EXPECT_FALSE(server.waitIdle(std::chrono::milliseconds(0)));
    server.releaseHeld();
    while (!state->entered) std::this_thread::yield();
    // Released but still blocked in its handler, the request still counts as busy.
    EXPECT_FALSE(server.waitIdle(std::chrono::milliseconds(0)));
    state->gate.set_value();
    // Without a timeout waitIdle returns only once the handler has returned, so `done` is already
    // true.
    EXPECT_TRUE(server.waitIdle());
    EXPECT_TRUE(state->done);
    client.join();
}

TEST(FakeJamfServerTest, StoppingTheServerEndsEveryHold) {
    FakeJamfServer server;
    server.route("GET", "/ping", FakeResponse::json("{}"), false);
    // held(-1) holds every request, here all three at once, as waitUntilHeld(3) shows.
    server.addFault("GET", "/ping", Fault::held(-1));
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([&] {
            httplib::Client http("127.0.0.1", server.port());
            http.set_read_timeout(std::chrono::hours(1));
            http.Get("/ping");
        });
    }
    ASSERT_TRUE(server.waitUntilHeld(3));
    // stop() ends the holds without releaseHeld, and heldCount drops to zero.
    server.stop();
    for (auto& client : clients) client.join();
    EXPECT_EQ(server.heldCount(), 0u);
}

// An endless body runs, and counts as running, until its client hangs up,
// the server stops, or its guard drops the connection.
TEST(FakeJamfServerTest, AnEndlessBodyEndsWhenItsClientHangsUpTheServerStopsOrItsGuardIsReached) {
    // kMiB is 1048576 bytes; kNoGuard is 2^50 bytes, far past anything sent here, so that guard
    // never trips.
    constexpr std::uint64_t kMiB = 1 << 20;
    constexpr std::uint64_t kNoGuard = std::uint64_t{1} << 50;
    FakeJamfServer server;
    server.route("GET", "/endless", FakeResponse::json("{}"), false);

    // Sends status 500, then a body with no end.
    server.addFault("GET", "/endless", Fault::endlessBody(500, kNoGuard));
    httplib::Client client("127.0.0.1", server.port());
    int status = 0;
    std::uint64_t read = 0;
    auto reply = client.Get(
        "/endless",
        [&](const httplib::Response& head) {
            status = head.status;
            // Returning true keeps reading after the header.
            return true;
        },
        [&](const char*, std::size_t length) {
            read += length;
            // Returning false once a MiB has arrived cancels the request, hence Error::Canceled
            // below.
            return read < kMiB;
        });
    EXPECT_EQ(reply.error(), httplib::Error::Canceled);
    EXPECT_EQ(status, 500);
    EXPECT_TRUE(server.waitIdle());
    // The server counted at least the MiB the client read before hanging up.
    EXPECT_GE(server.endlessBodyBytes(), kMiB);

    // A one-MiB guard: the server drops the connection after about that much, so the reader lands
    // between one and two MiB.
    server.addFault("GET", "/endless", Fault::endlessBody(200, kMiB));
    read = 0;
    reply = client.Get("/endless", [&](const char*, std::size_t length) {
        read += length;
        return true;
    });
    EXPECT_FALSE(reply);  // no end of the chunked body ever came
    EXPECT_GE(read, kMiB);
    EXPECT_LT(read, 2 * kMiB);
    EXPECT_TRUE(server.waitIdle());

    server.addFault("GET", "/endless", Fault::endlessBody(200, kNoGuard));
    const std::uint64_t before = server.endlessBodyBytes();
    // The port is captured by value, and this reader never stops on its own.
    std::thread reader([port = server.port()] {
        httplib::Client endless("127.0.0.1", port);
        endless.Get("/endless", [](const char*, std::size_t) { return true; });
    });
    while (server.endlessBodyBytes() == before) std::this_thread::yield();
    server.stop();
    reader.join();
    EXPECT_TRUE(server.waitIdle());
}

TEST(FakeJamfServerTest, AChunkedGeneratedBodyHasNoLengthAndEndsWhole) {
    FakeJamfServer server;
    // 200 KiB is 204800 bytes; each piece is one letter chosen by its offset mod 26, so a piece at
    // offset 27 is all 'b'.
    server.route("GET", "/chunked",
                 FakeResponse::generatedChunked(200 * 1024,
                                                [](std::uint64_t offset, std::uint64_t length) {
                                                    return std::string(length, static_cast<char>('a' + offset % 26));
                                                }),
                 false);
    httplib::Client client("127.0.0.1", server.port());
    const auto reply = client.Get("/chunked");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(reply->has_header("Content-Length"));
    // All 204800 bytes arrive even though no length was ever sent.
    EXPECT_EQ(reply->body.size(), 200u * 1024u);
}

TEST(FakeJamfServerTest, ABodyAStreamingRouteLeavesUnreadIsNotTakenForTheNextRequest) {
    FakeJamfServer server;
    server.routeStreamingPost(
        "/upload", [](const RecordedRequest&, const FakeJamfServer::BodyReader&) { return FakeResponse::json("{}", 404); },
        false);
    server.route("GET", "/ping", FakeResponse::json("{}"), false);

    httplib::Client client("127.0.0.1", server.port());
    // Keep-alive puts the GET on the same connection, so the 64 KiB left unread must not be parsed
    // as the next request.
    client.set_keep_alive(true);
    auto refused = client.Post("/upload", std::string(64 * 1024, 'x'), "application/octet-stream");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    auto next = client.Get("/ping");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    // Exactly two recorded: the unread body never became a request of its own.
    EXPECT_EQ(server.requests().size(), 2u);
}

// The route applies the write, then the connection closes before any byte of
// the answer: the client sees an empty reply, the next request is served.
TEST(FakeJamfServerTest, AWriteWithoutAReplyIsAppliedAndItsConnectionClosesUnanswered) {
    FakeJamfServer server;
    // Shared by both routes; the streaming route counts only when it read the whole 64 KiB.
    const auto applied = std::make_shared<std::atomic<int>>(0);
    server.route("POST", "/items", [applied](const RecordedRequest&) {
        ++*applied;
        return FakeResponse::json(R"({"id":"1"})", 201);
    }, false);
    server.routeStreamingPost("/upload", [applied](const RecordedRequest&, const FakeJamfServer::BodyReader& read) {
        std::size_t bytes = 0;
        read([&bytes](std::string_view piece) {
            bytes += piece.size();
            return true;
        });
        if (bytes == 64 * 1024) ++*applied;
        return FakeResponse::json("{}", 201);
    }, false);
    server.addFault("POST", "/items", Fault::appliedWithoutReply());
    server.addFault("POST", "/upload", Fault::appliedWithoutReply());

    for (const char* path : {"/items", "/upload"}) {
        httplib::Client client("127.0.0.1", server.port());
        const int before = applied->load();
        auto lost = client.Post(path, std::string(64 * 1024, 'x'), "application/octet-stream");
        // No reply at all, yet the count rose by one, so the route ran.
        EXPECT_FALSE(lost) << path;
        EXPECT_EQ(applied->load(), before + 1) << path;
        // Answered normally with 201 and counted again: the fault spent itself on one request.
        auto next = client.Post(path, std::string(64 * 1024, 'x'), "application/octet-stream");
        ASSERT_TRUE(next) << path;
        EXPECT_EQ(next->status, 201) << path;
        EXPECT_EQ(applied->load(), before + 2) << path;
    }
}

TEST(FakeJamfServerTest, ErrorsArePrettyPrintedAndClassicPagesAreHtmlAsJamfProWritesThem) {
    // Two-space indents, " : " separators, field before description and id "0", and the quotes in
    // the description escaped.
    EXPECT_EQ(FakeResponse::jamfError(409, "DUPLICATE_FIELD", "Duplicate \"name\"", "name").body,
              "{\n"
              "  \"httpStatus\" : 409,\n"
              "  \"errors\" : [ {\n"
              "    \"code\" : \"DUPLICATE_FIELD\",\n"
              "    \"field\" : \"name\",\n"
              "    \"description\" : \"Duplicate \\\"name\\\"\",\n"
              "    \"id\" : \"0\"\n"
              "  } ]\n"
              "}");
    const FakeResponse error = FakeResponse::jamfError(400, "INVALID_FIELD", "Bad\nvalue");
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(error.contentType, "application/json");
    EXPECT_NE(error.body.find(R"("description" : "Bad\nvalue",)"), std::string::npos) << error.body;
    // With no field argument the "field" key is left out entirely, and the newline in the
    // description is written as the escape \n.
    EXPECT_EQ(error.body.find("field"), std::string::npos);

    const FakeResponse page = FakeResponse::classicErrorPage(409, "Conflict", "Group <1> & more");
    EXPECT_EQ(page.status, 409);
    EXPECT_EQ(page.contentType, "text/html;charset=UTF-8");
    EXPECT_TRUE(page.body.starts_with("<html>\n<head>\n   <title>Status page</title>")) << page.body;
    // The message is HTML-escaped: <, > and & become entities.
    EXPECT_NE(page.body.find(">Conflict</p>\n<p>Error: Group &lt;1&gt; &amp; more</p>"), std::string::npos) << page.body;
}

}  // namespace
}  // namespace velto::testing
