// The fake server's reply delay: every answer waits, each on its own
// connection, so as many requests as the server has threads are in flight at
// once; stopping the server ends the waits, and held requests' too. A streamed body a route does not
// read stays out of the connection's next request.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {
namespace {

TEST(FakeJamfServerTest, AReplyDelayHoldsEachAnswerOnItsOwnConnectionUntilTheServerStops) {
    FakeJamfServer::Options options;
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
            if (auto reply = client.Get("/ping"); reply && reply->status == 200) ++answered;
        });
    }
    // Every request reaches a thread of its own while the others wait.
    while (server.requests().size() < options.threads) std::this_thread::yield();
    EXPECT_EQ(answered.load(), 0);

    server.stop();
    for (auto& client : clients) client.join();
    EXPECT_EQ(server.requests().size(), options.threads);
}

TEST(FakeJamfServerTest, AHeldRequestIsAnsweredOnlyAfterItsReleaseAndTheNextOneIsNotHeld) {
    FakeJamfServer server;
    server.route("GET", "/ping", FakeResponse::json(R"({"ok":true})"), false);
    server.addFault("GET", "/ping", Fault::held());

    std::atomic<int> answered{0};
    std::thread client([&] {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(std::chrono::hours(1));
        if (auto reply = http.Get("/ping"); reply && reply->status == 200) ++answered;
    });
    ASSERT_TRUE(server.waitUntilHeld(1));
    EXPECT_EQ(server.heldCount(), 1u);
    EXPECT_EQ(answered.load(), 0);
    server.releaseHeld();
    client.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(server.heldCount(), 0u);

    httplib::Client again("127.0.0.1", server.port());
    auto reply = again.Get("/ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST(FakeJamfServerTest, StoppingTheServerEndsEveryHold) {
    FakeJamfServer server;
    server.route("GET", "/ping", FakeResponse::json("{}"), false);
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
    server.stop();
    for (auto& client : clients) client.join();
    EXPECT_EQ(server.heldCount(), 0u);
}

TEST(FakeJamfServerTest, ABodyAStreamingRouteLeavesUnreadIsNotTakenForTheNextRequest) {
    FakeJamfServer server;
    server.routeStreamingPost(
        "/upload", [](const RecordedRequest&, const FakeJamfServer::BodyReader&) { return FakeResponse::json("{}", 404); },
        false);
    server.route("GET", "/ping", FakeResponse::json("{}"), false);

    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    auto refused = client.Post("/upload", std::string(64 * 1024, 'x'), "application/octet-stream");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    auto next = client.Get("/ping");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace velto::testing
