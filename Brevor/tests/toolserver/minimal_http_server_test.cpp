#include <brevor/toolserver/mcp_http_endpoint.hpp>
#include <brevor/toolserver/minimal_http_server.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <testsupport/raw_http_client.hpp>
#include <testsupport/temp_dir.hpp>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace brevor {
namespace {

using velto::testing::RawHttpConnection;
using velto::testing::rawHttpRequest;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ping"}})";
const std::string kPong =
    R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"pong"}],"isError":false}})";

std::string okBytes(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n" + body;
}
std::string statusBytes(int code, const std::string& phrase, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(code) + " " + phrase + "\r\nContent-Length: 0\r\nConnection: close\r\n" + extra +
           "\r\n";
}

class MinimalHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(); }

    void startServer(std::size_t maxConnections = 64) {
        std::vector<JamfTool> tools = {
            {"ping", "Answers pong.", {},
             [](const auto&, const ToolArguments&, auto) { return std::string("pong"); }}};
        auto endpoint = std::make_shared<MCPHTTPEndpoint>(MCPRequestHandler(std::move(tools), nullptr));
        MinimalHTTPServer::Options options;
        options.tokenFile = temp / "token";
        options.maxConnections = maxConnections;
        options.bindRetryDelay = std::chrono::milliseconds(0);
        options.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock.load())); };
        server = std::make_unique<MinimalHTTPServer>(
            [this, endpoint](const HTTPRequest& request, std::stop_token stop) {
                ++handled;
                return endpoint->respond(request, stop);
            },
            options);
        server->start(0);
        token = velto::testing::TempDir::read(temp / "token");
        token.pop_back();  // the line break
    }

    void advanceClock(std::chrono::nanoseconds by) {
        clock += by.count();
        server->wakeForTesting();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    Headers goodHeaders() const {
        return {{"Host", host()}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    }
    std::string request(const Headers& headers, const std::string& body = kPing, const std::string& method = "POST") {
        return rawHttpRequest(method, "/mcp", headers, body);
    }
    std::string exchange(const std::string& bytes) {
        RawHttpConnection connection(server->port());
        connection.send(bytes);
        return connection.readUntilClosed().value_or("<no close>");
    }

    velto::testing::TempDir temp;
    std::atomic<std::int64_t> clock{0};
    std::atomic<int> handled{0};
    std::unique_ptr<MinimalHTTPServer> server;
    std::string token;
};

TEST_F(MinimalHTTPServerTest, AnswersACallWithExactBytes) {
    EXPECT_EQ(exchange(request(goodHeaders())), okBytes(kPong));
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(MinimalHTTPServerTest, ExactBytesOfEachRefusal) {
    Headers wrongType = goodHeaders();
    wrongType[2].second = "text/plain";
    Headers jsonWithCharset = goodHeaders();
    jsonWithCharset[2].second = "Application/JSON; charset=utf-8";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {request(goodHeaders(), notification), statusBytes(202, "Accepted")},
        {request(jsonWithCharset), okBytes(kPong)},
        {request({{"Host", host()}, {"Content-Type", "application/json"}}),
         statusBytes(401, "Unauthorized", "WWW-Authenticate: Bearer\r\n")},
        {request({{"Host", "evil.example"}, {"Authorization", "Bearer " + token}}), statusBytes(403, "Forbidden")},
        {request(goodHeaders(), "", "GET"), statusBytes(405, "Method Not Allowed", "Allow: POST\r\n")},
        {rawHttpRequest("POST", "/other", goodHeaders(), kPing), statusBytes(404, "Not Found")},
        {request(wrongType), statusBytes(415, "Unsupported Media Type")},
        {request(goodHeaders(), "not json"), statusBytes(400, "Bad Request")},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n", statusBytes(413, "Content Too Large")},
        {"POST /mcp HTTP/1.1\r\nX: " + std::string(64 * 1024, 'x') + "\r\n\r\n",
         statusBytes(431, "Request Header Fields Too Large")},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.bytes), c.expected) << c.bytes.substr(0, 120);
}

TEST_F(MinimalHTTPServerTest, HeadInOneByteWritesAndBodyAcrossReads) {
    const std::string bytes = request(goodHeaders());
    const std::size_t bodyStart = bytes.size() - kPing.size();
    {
        RawHttpConnection connection(server->port());
        ASSERT_TRUE(connection.sendBytewise(bytes.substr(0, bodyStart), [&] { server->wakeForTesting(); }));
        ASSERT_TRUE(connection.sendInPieces(bytes.substr(bodyStart), {1, 10, 30}, [&] { server->wakeForTesting(); }));
        EXPECT_EQ(connection.readUntilClosed(), okBytes(kPong));
    }
    {
        // The terminator itself cut in the middle.
        RawHttpConnection connection(server->port());
        ASSERT_TRUE(connection.sendInPieces(bytes, {bodyStart - 3, bodyStart - 1}, [&] { server->wakeForTesting(); }));
        EXPECT_EQ(connection.readUntilClosed(), okBytes(kPong));
    }
}

TEST_F(MinimalHTTPServerTest, ContentLengthForms) {
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: application/json\r\n";
    struct Case {
        std::string lengthLines;
        std::string expected;
    };
    const Case cases[] = {
        {"", statusBytes(400, "Bad Request")},  // no body: not a JSON-RPC request
        {"Content-Length: -5\r\n", statusBytes(400, "Bad Request")},
        {"Content-Length: five\r\n", statusBytes(400, "Bad Request")},
        {"Content-Length: 8388609\r\n", statusBytes(413, "Content Too Large")},
        {"Content-Length: 99999999999999999999999\r\n", statusBytes(413, "Content Too Large")},
        {"Content-Length: " + std::to_string(kPing.size()) + "\r\nContent-Length: 3\r\n", statusBytes(400, "Bad Request")},
        {"Content-Length: " + std::to_string(kPing.size()) + "\r\n", okBytes(kPong)},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(head + c.lengthLines + "\r\n" + kPing), c.expected) << c.lengthLines;
}

TEST_F(MinimalHTTPServerTest, BodyAtTheCapIsRead) {
    const std::string body(8 * 1024 * 1024, ' ');
    EXPECT_EQ(exchange(request(goodHeaders(), body)), statusBytes(400, "Bad Request"));  // read whole, not JSON-RPC
}

TEST_F(MinimalHTTPServerTest, PeerEndingEarlyGetsNoResponse) {
    RawHttpConnection connection(server->port());
    const std::string bytes = request(goodHeaders());
    connection.send(bytes.substr(0, bytes.size() - 3));
    connection.shutdownWrite();
    EXPECT_EQ(connection.readUntilClosed(), "");
    EXPECT_EQ(handled.load(), 0);
}

TEST_F(MinimalHTTPServerTest, ClosesAnUnfinishedRequestAtTheDeadline) {
    RawHttpConnection connection(server->port());
    connection.send("POST /mcp HTTP/1.1\r\nHost: ");
    server->waitForOpenConnectionsForTesting(1);
    advanceClock(std::chrono::seconds(30) - std::chrono::milliseconds(1));
    EXPECT_EQ(server->openConnections(), 1u);
    advanceClock(std::chrono::milliseconds(1));
    EXPECT_EQ(server->openConnections(), 0u);
    EXPECT_EQ(connection.readUntilClosed(), "");
}

// Idle sockets, which any local process can open, must not keep the
// assistant out: at the cap, a newcomer takes the slot of the oldest
// connection that has not sent a complete head.
TEST_F(MinimalHTTPServerTest, AtTheCapANewcomerTakesTheSlotOfTheOldestIdleConnection) {
    std::list<RawHttpConnection> idle;
    for (int i = 0; i < 64; ++i) idle.emplace_back(server->port());
    server->waitForOpenConnectionsForTesting(64);
    {
        RawHttpConnection newcomer(server->port());
        newcomer.send(request(goodHeaders()));
        EXPECT_EQ(newcomer.readUntilClosed(), okBytes(kPong));
    }
    // The oldest gave up its slot, and is told to come back.
    EXPECT_EQ(idle.front().readUntilClosed(), statusBytes(503, "Service Unavailable", "Retry-After: 1\r\n"));
    idle.pop_front();
    server->waitForOpenConnectionsForTesting(63);
    // The others keep theirs and are still served.
    idle.back().send(request(goodHeaders()));
    EXPECT_EQ(idle.back().readUntilClosed(), okBytes(kPong));
}

// The server runs in this process: its end of a connection is one of this
// process's descriptors. -1 when it has none (not accepted, or closed).
int serverEndOf(std::uint16_t port, const RawHttpConnection& client) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in mine{}, peer{};
        socklen_t mineLength = sizeof mine, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) == 0 && mine.sin_family == AF_INET &&
            ntohs(mine.sin_port) == port && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            peer.sin_port == local.sin_port) {
            return fd;
        }
    }
    return -1;
}

// An answer written in pieces goes out without waiting for the peer's
// acknowledgement of the piece before.
TEST_F(MinimalHTTPServerTest, AcceptedConnectionsSendWithoutDelay) {
    RawHttpConnection client(server->port());
    server->waitForOpenConnectionsForTesting(1);
    const int fd = serverEndOf(server->port(), client);
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(MinimalHTTPServerTest, AtTheCapWithEverySlotReadingANewcomerIsTold503) {
    server->stop();
    startServer(3);
    const std::string bytes = request(goodHeaders());
    std::list<RawHttpConnection> reading;
    for (int i = 0; i < 3; ++i) {
        reading.emplace_back(server->port());
        reading.back().send(bytes.substr(0, bytes.size() - 3));  // the head and most of the body
    }
    server->waitForOpenConnectionsForTesting(3);
    server->wakeForTesting();
    RawHttpConnection newcomer(server->port());
    newcomer.send(bytes);
    EXPECT_EQ(newcomer.readUntilClosed(), statusBytes(503, "Service Unavailable", "Retry-After: 1\r\n"));
    EXPECT_EQ(handled.load(), 0);
    // The requests being read lost nothing.
    for (auto& connection : reading) {
        connection.send(bytes.substr(bytes.size() - 3));
        EXPECT_EQ(connection.readUntilClosed(), okBytes(kPong));
    }
    // Neither did the 30 s limit of a whole request: an idle newcomer in a
    // freed slot is still closed at it.
    server->waitForOpenConnectionsForTesting(0);
    RawHttpConnection late(server->port());
    server->waitForOpenConnectionsForTesting(1);
    advanceClock(std::chrono::seconds(30));
    EXPECT_EQ(late.readUntilClosed(), "");
}

// Bare connections opened as fast as a peer can, beside the assistant's
// calls: each call is answered 200 or 503, never cut off, however it writes.
TEST_F(MinimalHTTPServerTest, AFloodOfBareConnectionsCutsOffNoCall) {
    server->stop();
    constexpr std::size_t kCap = 16;
    startServer(kCap);
    const std::uint16_t port = server->port();
    auto attempts = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto flooding = std::make_shared<std::atomic<bool>>(true);
    // As fast as the server takes them, with a bounded number waiting: a
    // flood that overflows the queue of connections stalls everyone's
    // connect, the assistant's included, which no server can help.
    std::thread flooder([port, attempts, flooding] {
        std::deque<int> open;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (flooding->load()) {
            if (open.size() >= 4 * kCap) {
                // The oldest has been told 503, or closed, once newer ones came.
                pollfd oldest{open.front(), POLLIN, 0};
                ::poll(&oldest, 1, 1000);
                ::close(open.front());
                open.pop_front();
            }
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                open.push_back(fd);
            } else if (fd >= 0) {
                ::close(fd);
            }
            attempts->fetch_add(1);
            attempts->notify_all();
        }
        for (int fd : open) ::close(fd);
    });
    const std::string bytes = request(goodHeaders());
    const std::size_t lineEnd = bytes.find("\r\n") + 2;
    const std::string busy = statusBytes(503, "Service Unavailable", "Retry-After: 1\r\n");
    int answered = 0;
    for (int call = 0; call < 20; ++call) {
        RawHttpConnection connection(port);
        if (call % 2 == 0) {
            connection.send(bytes);
        } else {
            // The request line first, the rest once twice the cap of bare
            // connections has come after it.
            connection.send(bytes.substr(0, lineEnd));
            const std::uint64_t target = attempts->load() + 2 * kCap;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (std::uint64_t seen = attempts->load(); seen < target && std::chrono::steady_clock::now() < deadline;
                 seen = attempts->load()) {
                attempts->wait(seen);
            }
            connection.send(bytes.substr(lineEnd));
        }
        const std::string reply = connection.readUntilClosed().value_or("<no close>");
        EXPECT_TRUE(reply == okBytes(kPong) || reply == busy) << "call " << call << ": " << reply;
        if (reply == okBytes(kPong)) ++answered;
    }
    flooding->store(false);
    flooder.join();
    EXPECT_GT(answered, 0);
}

// A flood of connects holds up neither a stop nor the connections already
// open: the server takes a bounded number of newcomers a pass, and looks at
// everything else, a stop included, between two passes.
TEST_F(MinimalHTTPServerTest, TakesABoundedNumberOfNewcomersAPass) {
    server->stop();
    // The server reads its clock twice a pass: a gate there lets it through
    // one reading at a time.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = true;
        bool waiting = false;
        int permits = 0;
    };
    auto gate = std::make_shared<Gate>();
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    options.maxConnections = 1024;
    options.now = [gate] {
        std::unique_lock lock(gate->mutex);
        gate->waiting = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->permits > 0 || !gate->holding; });
        if (gate->holding) --gate->permits;
        gate->waiting = false;
        return std::chrono::steady_clock::time_point{};
    };
    const auto openGate = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->holding = false;
        }
        gate->changed.notify_all();
    };
    MinimalHTTPServer gated([](const HTTPRequest&, std::stop_token) { return HTTPResponse::status(200); }, options);
    // Destroyed before the server, whose stop would wait for the gate.
    const std::shared_ptr<void> openAtTheEnd(nullptr, [&](void*) { openGate(); });
    gated.start(0);
    const auto heldAgain = [&] {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->waiting && gate->permits == 0; });
    };
    heldAgain();
    // All queued before the server looks.
    constexpr std::size_t kQueued = 300;
    std::list<RawHttpConnection> flood;
    for (std::size_t i = 0; i < kQueued; ++i) flood.emplace_back(gated.port());
    // One reading at a time until a pass has taken newcomers.
    for (int step = 0; gated.openConnections() == 0; ++step) {
        ASSERT_LT(step, 10);
        {
            std::lock_guard lock(gate->mutex);
            gate->permits = 1;
        }
        gate->changed.notify_all();
        heldAgain();
    }
    EXPECT_LT(gated.openConnections(), kQueued);
    openGate();
    gated.stop();
    EXPECT_EQ(gated.openConnections(), 0u);
}

// Accepting and reading heads never wait for the tools: with every thread
// but the one at the door inside a slow call, a request without the token,
// which needs no thread, is refused at once, and a newcomer at the cap is
// told 503 at once.
TEST_F(MinimalHTTPServerTest, SomeoneIsAtTheDoorWhileEveryWorkerIsInASlowCall) {
    server->stop();
    constexpr std::size_t kWorkers = 4;
    constexpr int kSlow = 8;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        bool released = false;
        bool holdClock = false;
        bool clockHeld = false;
    };
    auto shared = std::make_shared<Shared>();
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    options.maxWorkers = kWorkers;
    options.maxConnections = kSlow + 1;
    // The leader reads the clock once a pass: held there, it finds the slow
    // calls all complete in one pass.
    options.now = [shared] {
        std::unique_lock lock(shared->mutex);
        if (shared->holdClock) {
            shared->clockHeld = true;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return !shared->holdClock; });
        }
        return std::chrono::steady_clock::now();
    };
    MinimalHTTPServer slow(
        [shared](const HTTPRequest& request, std::stop_token) {
            std::unique_lock lock(shared->mutex);
            ++shared->inside;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return shared->released; });
            --shared->inside;
            return HTTPResponse::json(request.body);
        },
        options);
    slow.start(0);
    std::string bearer = velto::testing::TempDir::read(temp / "token");
    bearer.pop_back();
    const std::string hostPort = "127.0.0.1:" + std::to_string(slow.port());
    const std::string call = rawHttpRequest("POST", "/", {{"Host", hostPort}, {"Authorization", "Bearer " + bearer}}, "slow");
    const auto release = [&] {
        {
            std::lock_guard lock(shared->mutex);
            shared->released = true;
            shared->holdClock = false;
        }
        shared->changed.notify_all();
    };
    const auto insideNow = [&] {
        std::lock_guard lock(shared->mutex);
        return shared->inside;
    };

    {
        std::lock_guard lock(shared->mutex);
        shared->holdClock = true;
    }
    std::list<RawHttpConnection> slowCalls;
    for (int i = 0; i < kSlow; ++i) {
        slowCalls.emplace_back(slow.port());
        slowCalls.back().send(call);
    }
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->clockHeld; });
        shared->holdClock = false;
    }
    shared->changed.notify_all();
    {
        // A guard against a server that never gets there, not a wait.
        std::unique_lock lock(shared->mutex);
        EXPECT_TRUE(shared->changed.wait_for(lock, std::chrono::seconds(60),
                                             [&] { return shared->inside == static_cast<int>(kWorkers) - 1; }))
            << shared->inside << " inside";
    }

    const auto start = std::chrono::steady_clock::now();
    {
        RawHttpConnection refused(slow.port());
        refused.send(rawHttpRequest("POST", "/", {{"Host", hostPort}}, "quick"));
        EXPECT_EQ(refused.readUntilClosed(std::chrono::seconds(60)),
                  statusBytes(401, "Unauthorized", "WWW-Authenticate: Bearer\r\n"));
    }
    slow.waitForOpenConnectionsForTesting(kSlow);
    // The last slot to one more slow call (accepted first: the queue of
    // connections keeps their order), then a newcomer finds none.
    slowCalls.emplace_back(slow.port());
    slowCalls.back().send(call);
    {
        RawHttpConnection newcomer(slow.port());
        newcomer.send(call);
        EXPECT_EQ(newcomer.readUntilClosed(std::chrono::seconds(60)),
                  statusBytes(503, "Service Unavailable", "Retry-After: 1\r\n"));
    }
    // Both came while every worker was still held, so neither needed one.
    EXPECT_EQ(insideNow(), static_cast<int>(kWorkers) - 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    release();
    for (auto& connection : slowCalls) EXPECT_EQ(connection.readUntilClosed(), okBytes("slow"));
}

// Host, Origin and token are checked once the head is complete; a peer
// without them does not get to send its body first.
TEST_F(MinimalHTTPServerTest, RefusesAtTheHeadBeforeAnyOfTheBody) {
    const std::string bearer = "Bearer " + token;
    const std::string length = std::to_string(8 * 1024 * 1024);
    struct Case {
        Headers headers;
        std::string expected;
    };
    const Case cases[] = {
        {{{"Host", host()}}, statusBytes(401, "Unauthorized", "WWW-Authenticate: Bearer\r\n")},
        {{{"Host", host()}, {"Authorization", "Bearer " + std::string(64, '0')}},
         statusBytes(401, "Unauthorized", "WWW-Authenticate: Bearer\r\n")},
        {{{"Host", "evil.example"}, {"Authorization", bearer}}, statusBytes(403, "Forbidden")},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "https://evil.example"}}, statusBytes(403, "Forbidden")},
    };
    for (const auto& c : cases) {
        std::string head = "POST /mcp HTTP/1.1\r\n";
        for (const auto& [key, value] : c.headers) head += key + ": " + value + "\r\n";
        head += "Content-Type: application/json\r\nContent-Length: " + length + "\r\n\r\n";
        RawHttpConnection connection(server->port());
        connection.send(head);
        EXPECT_EQ(connection.readUntilClosed(), c.expected) << c.headers[0].second;
    }
    EXPECT_EQ(handled.load(), 0);
}

// Under AddressSanitizer freed memory waits in its quarantine, out of reach
// of any trim; it is handed back first, so what counts is what is kept.
std::int64_t residentBytesOfThisProcess() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Large bodies are read two at a time, in order of arrival; the others wait
// unread, within their deadline. A burst that takes longer to read than the
// deadline allows has its first calls answered, not every call cut off.
TEST_F(MinimalHTTPServerTest, ReadsLargeBodiesTwoAtATimeInOrderOfArrival) {
    constexpr std::size_t kLength = 2 * 1024 * 1024;
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kLength) +
                             "\r\n\r\n";
    const std::string start(1024, ' ');
    const auto unread = [](int fd) {
        int bytes = -1;
        ::ioctl(fd, FIONREAD, &bytes);
        return bytes;
    };
    // Passes of the server until it has read all that `fd` holds.
    const auto readAll = [&](int fd) {
        while (unread(fd) != 0) server->wakeForTesting();
    };
    // Passes of the server until what `client` sent has reached it.
    const auto delivered = [&](const RawHttpConnection& client) {
        for (int unacknowledged = 1; unacknowledged != 0;) {
            ASSERT_EQ(::ioctl(client.fd(), TIOCOUTQ, &unacknowledged), 0);
            if (unacknowledged != 0) server->wakeForTesting();
        }
    };
    // Connects and sends the head, read at once; then the start of the body,
    // there to be read by the next pass.
    std::list<RawHttpConnection> calls;
    std::vector<int> ends;
    const auto call = [&] {
        RawHttpConnection& connection = calls.emplace_back(server->port());
        connection.send(head);
        delivered(connection);
        server->waitForOpenConnectionsForTesting(calls.size());
        const int end = serverEndOf(server->port(), connection);
        ASSERT_GE(end, 0);
        readAll(end);
        connection.send(start);
        delivered(connection);
        server->wakeForTesting();
        ends.push_back(end);
    };
    for (int i = 0; i < 4; ++i) call();
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(unread(ends[0]), 0);
    EXPECT_EQ(unread(ends[1]), 0);
    EXPECT_EQ(unread(ends[2]), 1024);  // waits
    EXPECT_EQ(unread(ends[3]), 1024);

    // The first read whole: the third is read, the fourth still waits.
    std::thread rest([&] { calls.front().send(std::string(kLength - start.size(), ' ')); });
    EXPECT_EQ(calls.front().readUntilClosed(), statusBytes(400, "Bad Request"));
    rest.join();
    readAll(ends[2]);
    server->wakeForTesting();
    EXPECT_EQ(unread(ends[3]), 1024);

    // A call that waits is still held to its deadline, and gives its turn.
    advanceClock(std::chrono::seconds(30));
    for (auto it = std::next(calls.begin()); it != calls.end(); ++it) EXPECT_EQ(it->readUntilClosed(), "");
    EXPECT_EQ(server->openConnections(), 0u);
    RawHttpConnection after(server->port());
    after.send(head + std::string(kLength, ' '));
    EXPECT_EQ(after.readUntilClosed(), statusBytes(400, "Bad Request"));
}

// glibc keeps a freed heap for reuse; after a burst of large calls the
// server hands it back, so the process does not keep the burst's peak.
TEST_F(MinimalHTTPServerTest, GivesMemoryBackAfterABurstOfLargeCalls) {
    server->stop();
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    // However long a loaded machine takes to read the burst, no deadline passes.
    options.now = [] { return std::chrono::steady_clock::time_point{}; };
    // A handler that keeps a copy of the body while it answers, as decoding one does.
    MinimalHTTPServer copying(
        [](const HTTPRequest& request, std::stop_token) {
            const std::string copy = request.body;
            return HTTPResponse::json(std::to_string(copy.size()));
        },
        options);
    copying.start(0);
    std::string bearer = velto::testing::TempDir::read(temp / "token");
    bearer.pop_back();
    const std::string bytes =
        rawHttpRequest("POST", "/", {{"Host", "127.0.0.1:" + std::to_string(copying.port())},
                                     {"Authorization", "Bearer " + bearer}},
                       std::string(8 * 1024 * 1024, 'x'));
    const std::string expected = okBytes(std::to_string(8 * 1024 * 1024));
    const auto burst = [&](int calls) {
        std::vector<std::string> replies(static_cast<std::size_t>(calls));
        std::vector<std::thread> callers;
        for (int i = 0; i < calls; ++i) {
            callers.emplace_back([&, i] {
                RawHttpConnection connection(copying.port());
                connection.send(bytes);
                replies[static_cast<std::size_t>(i)] = connection.readUntilClosed(std::chrono::minutes(30)).value_or("");
            });
        }
        for (auto& caller : callers) caller.join();
        for (const auto& reply : replies) EXPECT_EQ(reply, expected);
    };
    burst(1);
    const std::int64_t before = residentBytesOfThisProcess();
    burst(16);
    const std::int64_t after = residentBytesOfThisProcess();
    EXPECT_LE(after - before, std::int64_t{64} * 1024 * 1024) << "before " << before << ", after " << after;
}

// A handler that waits for its answer ends once the server stops, and the
// server's stop does not wait out the answer.
TEST_F(MinimalHTTPServerTest, StopRequestsStopOfRunningHandlers) {
    server->stop();
    std::atomic<bool> entered{false};
    std::atomic<bool> sawStop{false};
    std::mutex mutex;
    std::condition_variable_any wake;
    bool released = false;  // only by the guard below
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    MinimalHTTPServer waiting(
        [&](const HTTPRequest&, std::stop_token stop) {
            std::unique_lock lock(mutex);
            entered = true;
            entered.notify_all();
            // An answer that never comes, but for the stop.
            wake.wait(lock, stop, [&] { return released; });
            sawStop = stop.stop_requested();
            return HTTPResponse::status(503);
        },
        options);
    waiting.start(0);
    std::string bearer = velto::testing::TempDir::read(temp / "token");
    bearer.pop_back();
    RawHttpConnection connection(waiting.port());
    connection.send(rawHttpRequest("POST", "/", {{"Host", "127.0.0.1:" + std::to_string(waiting.port())},
                                                 {"Authorization", "Bearer " + bearer}}, ""));
    entered.wait(false);
    auto stopped = std::async(std::launch::async, [&] { waiting.stop(); });
    // A guard against a stop that waits for the answer, not a wait.
    if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    stopped.wait();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(connection.readUntilClosed(), statusBytes(503, "Service Unavailable"));
    EXPECT_FALSE(waiting.isListening());
}

TEST_F(MinimalHTTPServerTest, HostOriginAndTokenChecks) {
    const std::string port = std::to_string(server->port());
    struct Case {
        Headers extra;  // added to Content-Type
        int expected;
    };
    const std::string bearer = "Bearer " + token;
    const Case cases[] = {
        {{{"Host", "127.0.0.1:" + port}, {"Authorization", bearer}}, 200},
        {{{"Host", "localhost:" + port}, {"Authorization", bearer}}, 200},
        {{{"Host", "[::1]:" + port}, {"Authorization", bearer}}, 200},
        {{{"Authorization", bearer}}, 403},
        {{{"Host", "127.0.0.1"}, {"Authorization", bearer}}, 403},
        {{{"Host", "127.0.0.1:1"}, {"Authorization", bearer}}, 403},
        {{{"Host", "rebound.example:" + port}, {"Authorization", bearer}}, 403},
        {{{"Host", "127.0.0.1:" + port}, {"Host", "evil.example"}, {"Authorization", bearer}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://localhost:3000"}}, 200},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "https://127.0.0.1"}}, 200},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://[::1]:8080"}}, 200},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://localhost@evil.example"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://127.0.0.1.evil.example"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "null"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://LOCALHOST"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://localhost/path"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://localhost:99999"}}, 403},
        {{{"Host", host()}, {"Authorization", bearer}, {"Origin", "http://localhost"}, {"Origin", "https://evil.example"}},
         403},
        {{{"Host", host()}}, 401},
        {{{"Host", host()}, {"Authorization", "Bearer " + std::string(64, '0')}}, 401},
        {{{"Host", host()}, {"Authorization", "bearer " + token}}, 200},
        {{{"Host", host()}, {"Authorization", "Basic " + token}}, 401},
        {{{"Host", host()}, {"Authorization", bearer + "0"}}, 401},
        {{{"Host", host()}, {"Authorization", bearer}, {"Authorization", "Bearer x"}}, 401},
    };
    for (const auto& c : cases) {
        Headers headers = c.extra;
        headers.emplace_back("Content-Type", "application/json");
        const int before = handled.load();
        const std::string reply = exchange(request(headers));
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.expected)) << headers[0].second << " " << reply;
        EXPECT_EQ(handled.load() - before, c.expected == 200 ? 1 : 0);
    }
}

TEST_F(MinimalHTTPServerTest, FreshPrivateTokenFilePerStart) {
    struct stat info {};
    ASSERT_EQ(::stat((temp / "token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::uint16_t port = server->port();
    server->start(0);  // already listening: nothing changes
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(velto::testing::TempDir::read(temp / "token"), token + "\n");

    server->stop();
    EXPECT_FALSE(std::filesystem::exists(temp / "token"));
    EXPECT_FALSE(server->isListening());
    server->start(0);
    std::string second = velto::testing::TempDir::read(temp / "token");
    EXPECT_EQ(second.size(), 65u);
    EXPECT_NE(second, token + "\n");
}

TEST_F(MinimalHTTPServerTest, PortInUseFailsAfterEveryAttempt) {
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "other-token";
    options.bindRetryDelay = std::chrono::milliseconds(0);
    MinimalHTTPServer second([](const HTTPRequest&, auto) { return HTTPResponse::status(200); }, options);
    EXPECT_THROW(second.start(server->port()), std::system_error);
    EXPECT_FALSE(second.isListening());
    EXPECT_THROW(second.start(65536), JamfToolError);
    EXPECT_THROW(second.start(-1), JamfToolError);
}

TEST_F(MinimalHTTPServerTest, RefusesATokenFolderOthersCanReach) {
    MinimalHTTPServer::Options options;
    std::filesystem::create_directory(temp / "open");
    std::filesystem::permissions(temp / "open", std::filesystem::perms::all);
    options.tokenFile = temp / "open" / "token";
    MinimalHTTPServer second([](const HTTPRequest&, auto) { return HTTPResponse::status(200); }, options);
    EXPECT_THROW(second.start(0), std::runtime_error);
    EXPECT_FALSE(second.isListening());
    EXPECT_FALSE(std::filesystem::exists(temp / "open" / "token"));
}

TEST_F(MinimalHTTPServerTest, StopWaitsForRunningHandlersAndJoins) {
    server->stop();
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    MinimalHTTPServer blocking(
        [&](const HTTPRequest&, std::stop_token) {
            entered = true;
            entered.notify_all();
            release.wait(false);
            finished = true;
            return HTTPResponse::status(200);
        },
        options);
    blocking.start(0);
    std::string bearer = velto::testing::TempDir::read(temp / "token");
    bearer.pop_back();
    RawHttpConnection connection(blocking.port());
    connection.send(rawHttpRequest("POST", "/", {{"Host", "127.0.0.1:" + std::to_string(blocking.port())},
                                                 {"Authorization", "Bearer " + bearer}}, ""));
    entered.wait(false);
    std::thread releaser([&] {
        release = true;
        release.notify_all();
    });
    blocking.stop();
    EXPECT_TRUE(finished.load());  // the handler ran to its end before stop returned
    releaser.join();
    EXPECT_FALSE(blocking.isListening());
    EXPECT_EQ(blocking.openConnections(), 0u);
}

std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// A restart is part of the contract, and nothing of a run outlives its stop:
// one server restarted again and again while clients call it. Each request
// is handled at most once, within the run that accepted it (whose token it
// carries), and one that was handled gets its own answer on its own
// connection; every stop returns, and leaves no descriptor and no thread.
TEST_F(MinimalHTTPServerTest, NothingOfARunOutlivesItsStop) {
    server->stop();
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint16_t port = 0;
        std::string bearer;  // empty between two runs
        bool done = false;
        std::map<std::string, int> handled;  // body: handler runs
        std::vector<std::string> strays;     // bodies handled outside the run that accepted them
        std::size_t handledInRun = 0;
    };
    auto shared = std::make_shared<Shared>();
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    options.bindRetryDelay = std::chrono::milliseconds(0);
    MinimalHTTPServer restarted(
        [shared](const HTTPRequest& request, std::stop_token) {
            std::lock_guard lock(shared->mutex);
            if (request.header("authorization") != shared->bearer || shared->bearer.empty()) {
                shared->strays.push_back(request.body);
            }
            ++shared->handled[request.body];
            ++shared->handledInRun;
            shared->changed.notify_all();
            return HTTPResponse::json(request.body);
        },
        options);
    const std::size_t descriptorsBefore = entriesIn("/proc/self/fd");
    const std::size_t threadsBefore = entriesIn("/proc/self/task");
    const auto startRun = [&] {
        restarted.start(0);
        std::string bearer = velto::testing::TempDir::read(temp / "token");
        bearer.pop_back();
        {
            std::lock_guard lock(shared->mutex);
            shared->bearer = "Bearer " + bearer;
            shared->port = restarted.port();
            shared->handledInRun = 0;
        }
        shared->changed.notify_all();
    };
    startRun();

    struct Outcome {
        std::string body;
        std::string reply;
    };
    constexpr int kClients = 8;
    std::vector<std::vector<Outcome>> outcomes(kClients);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([shared, &outcomes, client] {
            for (int call = 0;; ++call) {
                std::uint16_t port;
                std::string bearer;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->changed.wait(lock, [&] { return shared->done || shared->port != 0; });
                    if (shared->done) return;
                    port = shared->port;
                    bearer = shared->bearer;
                }
                const std::string body = std::to_string(client) + "-" + std::to_string(call);
                std::optional<RawHttpConnection> connection;
                try {
                    connection.emplace(port);
                } catch (const std::system_error&) {
                    continue;  // between two runs
                }
                connection->send(rawHttpRequest("POST", "/", {{"Host", "127.0.0.1:" + std::to_string(port)},
                                                              {"Authorization", bearer}}, body));
                // Should another program have taken the port meanwhile, it
                // knows the request is whole.
                connection->shutdownWrite();
                outcomes[static_cast<std::size_t>(client)].push_back(
                    {body, connection->readUntilClosed(std::chrono::minutes(1)).value_or("<no close>")});
            }
        });
    }
    // Guards against a server stuck for good, not waits: one that can no
    // longer be stopped ends the test program rather than hang it.
    const auto stuck = [](const std::string& what) {
        ADD_FAILURE() << what;
        std::abort();
    };
    for (int run = 0; run < 50; ++run) {
        {
            std::unique_lock lock(shared->mutex);
            if (!shared->changed.wait_for(lock, std::chrono::minutes(2), [&] { return shared->handledInRun >= 20; })) {
                stuck("run " + std::to_string(run) + " handles no more requests");
            }
        }
        auto stopped = std::async(std::launch::async, [&] { restarted.stop(); });
        if (stopped.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            stuck("stop " + std::to_string(run) + " does not return");
        }
        EXPECT_EQ(restarted.openConnections(), 0u);
        {
            std::lock_guard lock(shared->mutex);
            shared->bearer.clear();
            shared->port = 0;
        }
        startRun();
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->done = true;
    }
    shared->changed.notify_all();
    for (auto& client : clients) client.join();
    restarted.stop();
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptorsBefore);
    // A joined thread leaves the kernel's list a moment after its join has
    // returned; the bound guards against a thread that never goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (entriesIn("/proc/self/task") > threadsBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_LE(entriesIn("/proc/self/task"), threadsBefore);

    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->strays, std::vector<std::string>());
    std::size_t answered = 0;
    for (const auto& calls : outcomes) {
        for (const auto& [body, reply] : calls) {
            const int runs = shared->handled[body];
            const std::size_t headEnd = reply.find("\r\n\r\n");
            const std::string answeredBody = headEnd == std::string::npos ? "" : reply.substr(headEnd + 4);
            if (!answeredBody.empty() && reply == okBytes(answeredBody)) {
                // An answer of this handler: to this call, never another's.
                EXPECT_EQ(answeredBody, body);
                EXPECT_EQ(runs, 1) << body;
                ++answered;
            } else {
                // Cut off by a stop, refused, or sent to a port that another
                // program took meanwhile: not handled.
                EXPECT_EQ(runs, 0) << body << ": " << reply;
            }
        }
    }
    EXPECT_GE(answered, 50u * 20u);
}

TEST_F(MinimalHTTPServerTest, ASlowHandlerHoldsUpNoOtherRequest) {
    server->stop();
    std::atomic<bool> release{false};
    std::atomic<int> slowEntered{0};
    MinimalHTTPServer::Options options;
    options.tokenFile = temp / "token";
    options.maxWorkers = 4;  // one waits for events, two are stuck, one answers
    MinimalHTTPServer slow(
        [&](const HTTPRequest& request, std::stop_token) {
            if (request.body == "slow") {
                ++slowEntered;
                slowEntered.notify_all();
                release.wait(false);
            }
            return HTTPResponse::json(request.body);
        },
        options);
    slow.start(0);
    std::string bearer = velto::testing::TempDir::read(temp / "token");
    bearer.pop_back();
    const Headers headers = {{"Host", "127.0.0.1:" + std::to_string(slow.port())}, {"Authorization", "Bearer " + bearer}};
    std::list<RawHttpConnection> slowOnes;
    for (int i = 0; i < 2; ++i) {
        slowOnes.emplace_back(slow.port());
        slowOnes.back().send(rawHttpRequest("POST", "/", headers, "slow"));
        slowEntered.wait(i);
    }
    // Two handlers are stuck, yet a third request is accepted, read and answered.
    RawHttpConnection quick(slow.port());
    quick.send(rawHttpRequest("POST", "/", headers, "quick"));
    EXPECT_EQ(quick.readUntilClosed(), okBytes("quick"));
    release = true;
    release.notify_all();
    for (auto& connection : slowOnes) EXPECT_EQ(connection.readUntilClosed(), okBytes("slow"));
}

TEST_F(MinimalHTTPServerTest, AcceptBacksOffWhenOutOfDescriptors) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const int next = ::dup(0);
    ::close(next);
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(next) + 1;  // room for the client's socket only
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::optional<RawHttpConnection> connection;
    try {
        connection.emplace(server->port());
    } catch (...) {
    }
    server->wakeForTesting();  // the server tries to accept and cannot
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(connection);

    server->wakeForTesting();
    EXPECT_EQ(server->openConnections(), 0u);  // still pausing, not spinning on accept
    advanceClock(std::chrono::milliseconds(100));
    EXPECT_EQ(server->openConnections(), 1u);
    connection->send(request(goodHeaders()));
    EXPECT_EQ(connection->readUntilClosed(), okBytes(kPong));
}

}  // namespace
}  // namespace brevor
