// The tool server's cost over bare sockets: "tools/call" of a no-op tool over
// HTTP (one request per connection) against an echo server built on the same
// socket calls, at 1 and 32 clients, then with 1,000 idle connections held.
// Then a read-only tool end to end against the fake Jamf Pro server answering
// after a set latency, next to the same request sent straight to the fake by
// the organisation's client, and a burst of 64 first calls that must share
// one token request. Then what hostile or heavy peers cost: 64 bodies of
// 8 MiB without the token at once, 64 idle sockets in every slot before an
// authorised call, a stop with a call in flight, and the memory left after
// 64 authorised calls of 8 MiB.
//
//   tool_server_bench [--requests N] [--latency-ms L]
//     N: per client and workload (default 2000 / 200); L: the fake's latency (default 10)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <brevor/scripts/script_service.hpp>
#include <brevor/toolserver/mcp_http_endpoint.hpp>
#include <brevor/toolserver/minimal_http_server.hpp>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/raw_http_client.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "toolserver/tool_server_host.hpp"

namespace {

using velto::bench::Clock;

velto::bench::Verdicts verdict;

// A run whose calls failed has measured nothing: it counts as a target not met.
void allSucceeded(const char* what, bool ok) {
    std::printf("  %-44s %s\n", what, verdict(ok));
}

// Prints one figure against its limit, with atMost choosing the direction. With atMost true, a
// ratio of 1.2 meets a limit of 1.3. With it false, a throughput ratio of 0.75 misses a limit of
// 0.8, and the miss goes into the shared tally.
void target(const char* name, double value, double limit, bool atMost, const char* unit) {
    const bool met = atMost ? value <= limit : value >= limit;
    std::printf("  %-44s %8.2f%s (target %s %.2f%s)  %s\n", name, value, unit, atMost ? "<=" : ">=", limit, unit,
                verdict(met));
}

// Finds the /proc/self/status line that starts with field, which includes its colon, and turns its
// kB figure into MB. For example, "VmRSS:   20480 kB" gives 20.0, since stod skips the leading
// blanks and stops before " kB". Gives 0 when no line matches.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::stod(line.substr(length)) / 1024.0;
    }
    return 0;
}

// VmRSS is the resident set now; VmHWM is its high-water mark since the last reset.
double residentMegabytes() { return statusMegabytes("VmRSS:"); }
double peakResidentMegabytes() { return statusMegabytes("VmHWM:"); }

// Starts a new peak: VmHWM falls back to the resident size now.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The baseline: accept, read, write the bytes back, close when the peer does.
class EchoServer {
public:
    // Binds to loopback with port 0 so the kernel picks a free port, which getsockname reads back.
    // The pipe is how the destructor wakes poll. The thread starts last, so run sees every field
    // set.
    EchoServer() {
        // Non-blocking, so the accept loop in run drains the backlog and stops at EAGAIN instead
        // of blocking the only thread.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, SOMAXCONN);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::pipe(m_stopPipe);
        m_thread = std::thread([this] { run(); });
    }
    // A byte on the pipe makes run return. The join comes before any close, so the thread never
    // polls a closed descriptor.
    ~EchoServer() {
        char c = 0;
        [[maybe_unused]] ssize_t n = ::write(m_stopPipe[1], &c, 1);
        m_thread.join();
        for (int fd : m_connections) ::close(fd);
        ::close(m_listen);
        ::close(m_stopPipe[0]);
        ::close(m_stopPipe[1]);
    }
    std::uint16_t port() const { return m_port; }

private:
    // Rebuilds the poll list on every pass because m_connections changes. Slot 0 is the stop pipe,
    // slot 1 the listener, and slots from 2 on are connections, which the loop below relies on.
    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({m_stopPipe[0], POLLIN, 0});
            fds.push_back({m_listen, POLLIN, 0});
            for (int fd : m_connections) fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), -1);
            // Any event on the stop pipe ends the thread, even with connections still pending.
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                // Each accepted connection is non-blocking with Nagle off, so a small echo is sent
                // at once. Sockets accepted here are not in fds yet and are first polled on the
                // next pass.
                for (int fd; (fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    m_connections.push_back(fd);
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                char buffer[16 * 1024];
                // One recv of up to 16 KiB per readiness event, echoed with a single send.
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    ::send(fds[i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                } else if (n == 0 || errno != EAGAIN) {
                    ::close(fds[i].fd);
                    // Erasing by value is sound here: fds is a separate copy, so the loop's
                    // indices stay valid.
                    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), fds[i].fd));
                }
            }
        }
    }

    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    // Accepted descriptors, touched only by run's thread until the destructor closes them after
    // the join.
    std::vector<int> m_connections;
    std::thread m_thread;
};

// A blocking client socket to loopback. Gives -1 when the connect fails, which callers skip or
// count as a failure.
int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Reset on close, so that tens of thousands of short connections leave
    // no TIME_WAIT behind to exhaust the ephemeral ports.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; reads `expected` bytes, or to the close
// when `expected` is 0. Gives the bytes read.
std::size_t oneRequest(std::uint16_t port, const std::string& request, std::size_t expected) {
    // A failed connect gives 0 bytes, which callers compare with the size they expect.
    int fd = connectTo(port);
    if (fd < 0) return 0;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t received = 0;
    char buffer[16 * 1024];
    // With expected set, reading stops as soon as that many bytes arrive, without waiting for the
    // peer's close. With expected 0, it reads until the close or an error.
    while (expected == 0 || received < expected) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return received;
}

// One workload's throughput and latency percentiles; p99 is in µs too.
struct Figures {
    double perSecond = 0;
    double p50 = 0;  // µs
    double p99 = 0;
    std::size_t failures = 0;
};

// Runs `clients` threads of `requestsPerClient` requests each; gives every
// latency (µs) and the wall time.
std::pair<std::vector<double>, double> run(int clients, int requestsPerClient, const std::function<bool()>& request,
                                           std::atomic<std::size_t>& failures) {
    // One vector per thread, so threads push without a lock; they are merged after the join.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(requestsPerClient));
            for (int i = 0; i < requestsPerClient; ++i) {
                const auto t0 = Clock::now();
                // The request is shared by every thread, so it must be callable concurrently. A
                // failed request still records its latency.
                if (!request()) ++failures;
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Wall time spans thread start to the last join, so perSecond is all requests divided by this
    // time.
    const double seconds = velto::bench::secondsSince(start);
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    return {std::move(all), seconds};
}

// Takes the vector by value so it can sort its own copy. p50 is element n/2 and p99 is element
// min(n-1, n*99/100): 2000 samples give indices 1000 and 1980, and 50 samples give 25 and 49.
Figures summarise(std::vector<double> all, double seconds, std::size_t failures) {
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.perSecond = static_cast<double>(all.size()) / seconds;
    figures.p50 = all[all.size() / 2];
    figures.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    figures.failures = failures;
    return figures;
}

// Two workloads measured in alternating rounds, so that both meet the same
// load from the rest of the machine.
std::pair<Figures, Figures> measurePair(int clients, int requestsPerClient, const std::function<bool()>& first,
                                        const std::function<bool()>& second) {
    constexpr int kRounds = 10;
    // Each round runs perRound requests per client of each workload. A requestsPerClient of 2000
    // gives 200 per round and 2000 in total; anything under 10 gives 1 per round.
    const int perRound = std::max(1, requestsPerClient / kRounds);
    std::vector<double> a, b;
    double secondsA = 0, secondsB = 0;
    std::atomic<std::size_t> failuresA{0}, failuresB{0};
    for (int round = 0; round < kRounds; ++round) {
        // Only the time inside run calls is summed, so the gap between workloads is not charged to
        // either.
        auto [la, sa] = run(clients, perRound, first, failuresA);
        auto [lb, sb] = run(clients, perRound, second, failuresB);
        a.insert(a.end(), la.begin(), la.end());
        b.insert(b.end(), lb.begin(), lb.end());
        secondsA += sa;
        secondsB += sb;
    }
    // Failures are counted across all rounds.
    return {summarise(std::move(a), secondsA, failuresA.load()), summarise(std::move(b), secondsB, failuresB.load())};
}

void print(const char* name, const Figures& f) {
    std::printf("  %-22s %10.0f req/s   p50 %8.1f µs   p99 %8.1f µs   failures %zu\n", name, f.perSecond, f.p50, f.p99,
                f.failures);
}

// A server with one no-op tool on an ephemeral port. The constructor also builds the authorised
// request and learns the reply's length, so call can stop reading at it.
struct ToolServer {
    // endpoint is declared before server, so it is built first and destroyed last, outliving the
    // server whose handler captures this and calls it.
    explicit ToolServer(std::size_t maxConnections, const std::filesystem::path& folder)
        : endpoint(brevor::MCPRequestHandler(
              {{"noop", "Does nothing.", {},
                [](const auto&, const brevor::ToolArguments&, auto) { return std::string("{}"); }}},
              nullptr)) {
        brevor::MinimalHTTPServer::Options options;
        // The server writes its token to this file; the token is read back once start has
        // returned.
        options.tokenFile = folder / "token";
        options.maxConnections = maxConnections;
        server = std::make_unique<brevor::MinimalHTTPServer>(
            [this](const brevor::HTTPRequest& request, std::stop_token stop) { return endpoint.respond(request, stop); },
            options);
        server->start(0);
        std::ifstream file(options.tokenFile);
        std::string token;
        std::getline(file, token);
        // Every call sends this same body, so every reply has the length learned below.
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"noop","arguments":{}}})";
        request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                  "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body;
        // A single call read to the close measures the reply's length, which call then uses as its
        // expected byte count.
        expectedReply = oneRequest(server->port(), request, 0);
    }
    // Reads the reply's bytes, as the echo client reads its echo, and closes.
    bool call() const { return oneRequest(server->port(), request, expectedReply) == expectedReply; }

    brevor::MCPHTTPEndpoint endpoint;
    std::unique_ptr<brevor::MinimalHTTPServer> server;
    std::string request;
    std::size_t expectedReply = 0;
};

// get_script through the whole tool server (HTTP, handler, registry, client,
// the fake's latency) against the same GET sent by the organisation's client.
void endToEnd(int calls, int latencyMs) {
    using velto::testing::FakeJamfCollections;
    using velto::testing::FakeJamfServer;
    // The fake answers each request after latencyMs. Its threads option is set above the burst of
    // 64 callers below.
    FakeJamfServer::Options fakeOptions;
    fakeOptions.replyDelay = std::chrono::milliseconds(latencyMs);
    fakeOptions.threads = 80;
    FakeJamfServer fake(fakeOptions);
    FakeJamfCollections collections(fake);
    // A script with 2000 bytes of contents; both the tool and the direct client fetch it by this
    // id.
    const std::string id = collections.add(FakeJamfCollections::Kind::scripts,
                                           {{"name", "Clean up"}, {"scriptContents", std::string(2000, 'x')}});
    std::printf("read-only tool end to end: get_script against the fake at %d ms latency, %d calls\n", latencyMs,
                calls);

    // Held by pointer so it can be replaced by a fresh host for the burst below.
    auto host = std::make_unique<brevor::testhost::ToolServerHost>();
    host->addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
    const orlim::Json arguments{{"orgName", "Acme"}, {"id", id}};
    // Success means result.isError is false in the tool's reply.
    auto toolCall = [&] {
        const orlim::Json reply = host->call("get_script", arguments);
        return !reply.at("result").at("isError").get<bool>();
    };
    // Taken from the host's own registry for the same organisation, so both paths reach the fake
    // with the same settings.
    const auto client = host->registry().apiClient(std::string("Acme"));
    auto directCall = [&] {
        try {
            // An exception counts as a failure instead of ending the measurement.
            return brevor::ScriptService(client).get(id).name == "Clean up";
        } catch (const std::exception&) {
            return false;
        }
    };
    measurePair(1, std::max(1, calls / 10), directCall, toolCall);  // warm-up, the token fetched
    // A single client, so p50 is one call's path plus the fake's latency.
    const auto [direct, tool] = measurePair(1, calls, directCall, toolCall);
    print("client GET (baseline)", direct);
    print("tool call", tool);
    // The difference of the medians: a tool p50 of 10900 µs against 10300 µs direct gives 0.60 ms.
    std::printf("  tool server's share of a call: %.2f ms at p50\n", (tool.p50 - direct.p50) / 1000.0);
    // The tool's p50 in ms minus the latency, e.g. 10.9 ms at 10 ms gives 0.9, which is within 2.
    target("|p50 - latency| of a tool call", std::fabs(tool.p50 / 1000.0 - latencyMs), 2.0, true, " ms");
    allSucceeded("every end-to-end call succeeded", tool.failures == 0 && direct.failures == 0);

    // A fresh registry holds no token: 64 first calls at once must share one.
    host = std::make_unique<brevor::testhost::ToolServerHost>();
    host->addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
    // Taking the difference of the counter excludes token requests made for the first host.
    const std::size_t tokensBefore = fake.tokenRequestCount();
    constexpr int kBurst = 64;
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    const auto start = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
        // Each thread counts itself ready and spins until all 64 have, so the first calls start
        // together and race for the token.
        callers.emplace_back([&] {
            ++ready;
            while (ready.load() < kBurst) std::this_thread::yield();
            try {
                if (toolCall()) ++succeeded;
            } catch (const std::exception&) {
            }
        });
    }
    for (auto& caller : callers) caller.join();
    const double burstMs = velto::bench::millisecondsSince(start);
    const auto tokenRequests = fake.tokenRequestCount() - tokensBefore;
    std::printf("  %d concurrent first calls: %d succeeded in %.1f ms, %zu token request%s\n", kBurst, succeeded.load(),
                burstMs, tokenRequests, tokenRequests == 1 ? "" : "s");
    target("token requests for 64 concurrent first calls", static_cast<double>(tokenRequests), 1, true, "");
    allSucceeded("every concurrent first call succeeded", succeeded.load() == kBurst);
}


// `count` clients at once, each sending `request` on its own connection and
// reading to the close; gives the replies' status lines, and with
// `firstAnswerMs` when the first reply was read whole.
std::vector<std::string> sendAtOnce(std::uint16_t port, const std::string& request, int count,
                                    double* firstAnswerMs = nullptr) {
    // One slot per client, indexed by i, so threads write without a lock. A client that throws
    // leaves its slot empty.
    std::vector<std::string> statusLines(static_cast<std::size_t>(count));
    const auto start = Clock::now();
    std::mutex firstMutex;
    double first = -1;
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&, i] {
            // A start barrier, as in the burst of first calls.
            ++ready;
            while (ready.load() < count) std::this_thread::yield();
            try {
                velto::testing::RawHttpConnection connection(port);
                connection.send(request);  // a refused body may be cut short
                // A timeout or failure gives an empty reply and therefore an empty status line.
                const std::string reply = connection.readUntilClosed(std::chrono::minutes(5)).value_or("");
                {
                    std::lock_guard lock(firstMutex);
                    // Under the lock, only the first non-empty reply sets first, measured from
                    // before the threads were made.
                    if (first < 0 && !reply.empty()) first = velto::bench::millisecondsSince(start);
                }
                // The status line is the text before the first CRLF; an empty reply yields an
                // empty line.
                statusLines[static_cast<std::size_t>(i)] = reply.substr(0, reply.find("\r\n"));
            } catch (const std::exception&) {
            }
        });
    }
    for (auto& client : clients) client.join();
    if (firstAnswerMs != nullptr) *firstAnswerMs = first;
    return statusLines;
}

// Counts exact matches, so the whole status line must equal the one given.
int countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void heavyPeers(const std::filesystem::path& folder, int latencyMs) {
    constexpr int kPeers = 64;
    constexpr std::size_t kBody = 8 * 1024 * 1024;
    std::printf("heavy peers (cap 64, bodies up to 8 MiB):\n");

    // 64 bodies of 8 MiB without the token: refused at the head, never held.
    {
        // A cap of 64 equals kPeers, so all 64 peers can hold a slot at once.
        ToolServer server(64, folder);
        // No Authorization header, a declared length of 8 MiB and the full body. The string is
        // built before the baseline is read, so its own 8 MiB is not counted as growth.
        const std::string unauthorised = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.server->port()) +
                                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, ' ');
        const double before = residentMegabytes();
        // Reset after reading before, so the peak covers only the sending and the server's
        // answers.
        resetPeakResident();
        const auto start = Clock::now();
        const auto lines = sendAtOnce(server.server->port(), unauthorised, kPeers);
        const double ms = velto::bench::millisecondsSince(start);
        // Growth is for the whole process, clients included. The target of 64 MB against 64 × 8
        // MiB = 512 MiB of bodies allows at most an eighth of them to be resident at once.
        const double growth = peakResidentMegabytes() - before;
        std::printf("  64 unauthenticated 8 MiB bodies: %d answered 401 in %.0f ms; resident %.1f MB before\n",
                    countOf(lines, "HTTP/1.1 401 Unauthorized"), ms, before);
        target("peak growth, 64 unauthenticated 8 MiB bodies", growth, 64, true, " MB");
        allSucceeded("every unauthenticated body answered 401", countOf(lines, "HTTP/1.1 401 Unauthorized") == kPeers);
    }

    // Every slot held by an idle socket, then the assistant's call.
    {
        // A fresh server per case; each writes its token file into the same folder.
        ToolServer server(64, folder);
        const auto timedCall = [&] {
            const auto start = Clock::now();
            const bool ok = server.call();
            return std::pair{ok, velto::bench::millisecondsSince(start)};
        };
        // A call on an empty server, for comparison.
        const auto [baselineOk, baselineMs] = timedCall();
        std::vector<int> idle;
        // Idle sockets connect and send nothing; failed connects are skipped.
        for (int i = 0; i < kPeers; ++i) {
            const int fd = connectTo(server.server->port());
            if (fd >= 0) idle.push_back(fd);
        }
        // Waits until the server counts all 64 open, so the timed call meets a full cap rather
        // than racing the accepts.
        server.server->waitForOpenConnectionsForTesting(static_cast<std::size_t>(kPeers));
        const auto [ok, ms] = timedCall();
        // The idle sockets are closed only after the call has been timed.
        for (int fd : idle) ::close(fd);
        std::printf("  a call with 64 idle sockets holding every slot: %.2f ms (without: %.2f ms)\n", ms, baselineMs);
        // The target asks only that the call is answered within a second; ok checks that the whole
        // reply arrived.
        target("authorised call after 64 idle sockets", ms, 1000, true, " ms");
        allSucceeded("the call after 64 idle sockets was answered", ok && baselineOk);
    }

    // A stop while a tool waits for an answer that does not come.
    {
        using velto::testing::FakeJamfCollections;
        using velto::testing::FakeJamfServer;
        FakeJamfServer::Options fakeOptions;
        fakeOptions.replyDelay = std::chrono::milliseconds(latencyMs);
        FakeJamfServer fake(fakeOptions);
        FakeJamfCollections collections(fake);
        const std::string id = collections.add(FakeJamfCollections::Kind::scripts, {{"name", "Clean up"}});
        const orlim::Json arguments{{"orgName", "Acme"}, {"id", id}};
        double idleStopMs = 0;
        {
            // A host stopped with nothing in flight gives the reference stop time; the scope
            // destroys it before the next host is made.
            brevor::testhost::ToolServerHost host;
            const auto start = Clock::now();
            host.stopServer();
            idleStopMs = velto::bench::millisecondsSince(start);
        }
        brevor::testhost::ToolServerHost host;
        host.addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        // This first call fetches the token, so the request held below is the script GET and not
        // the token request.
        host.call("get_script", arguments);  // the token fetched
        // The fault holds GETs of this script at the fake until releaseHeld.
        fake.addFault("GET", "/api/v1/scripts/" + id, velto::testing::Fault::held());
        auto inFlight = std::async(std::launch::async, [&] {
            try {
                // Gives the first content text of the reply; any exception becomes its message, so
                // the future always yields a string.
                return host.call("get_script", arguments).at("result").at("content").at(0).at("text").get<std::string>();
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
        // Waits until the fake holds one request, so the stop happens with the call in flight. A
        // false result fails the check below.
        const bool held = fake.waitUntilHeld(1);
        const auto start = Clock::now();
        host.stopServer();
        const double stopMs = velto::bench::millisecondsSince(start);
        // Release comes after the stop has been timed, so stopMs cannot include the fake's answer.
        fake.releaseHeld();
        const std::string answer = inFlight.get();
        std::printf("  stop with a call in flight: %.1f ms (an idle server's stop: %.1f ms); the call got \"%s\"\n",
                    stopMs, idleStopMs, answer.c_str());
        target("stop with a call in flight", stopMs, 1000, true, " ms");
        // Passes only when the call was held and its text is exactly "Cancelled".
        allSucceeded("the call in flight was cancelled", held && answer == "Cancelled");
    }

    // 64 authorised calls of 8 MiB at once; what stays resident afterwards.
    {
        ToolServer server(64, folder);
        const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"noop","arguments":{"pad":")";
        const std::string tail = R"("}}})";
        // Pads the "pad" argument with x's so the whole body is exactly kBody, 8,388,608 bytes.
        const std::string body = head + std::string(kBody - head.size() - tail.size(), 'x') + tail;
        // Keeps the prepared request's head up to Content-Length, including its Authorization
        // header, then appends the new length and body.
        const std::string authorised = server.request.substr(0, server.request.find("Content-Length: ")) +
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // A small call first, so first-use allocations fall inside the baseline.
        server.call();
        const double before = residentMegabytes();
        resetPeakResident();
        const auto start = Clock::now();
        double firstMs = 0;
        const auto lines = sendAtOnce(server.server->port(), authorised, kPeers, &firstMs);
        const double ms = velto::bench::millisecondsSince(start);
        // Read right after the burst, before the server has closed its connections.
        const double peak = peakResidentMegabytes();
        // Waits until the server has closed every connection, so after shows what is kept once
        // nothing is in flight.
        server.server->waitForOpenConnectionsForTesting(0);
        const double after = residentMegabytes();
        std::printf("  64 authorised 8 MiB calls: %d answered 200 in %.0f ms, the first after %.0f ms; resident %.1f MB "
                    "before, peak %.1f MB, %.1f MB after\n",
                    countOf(lines, "HTTP/1.1 200 OK"), ms, firstMs, before, peak, after);
        // The target is on what stays resident; the peak is only printed.
        target("resident growth after 64 authorised 8 MiB calls", after - before, 64, true, " MB");
        allSucceeded("every authorised 8 MiB call answered 200", countOf(lines, "HTTP/1.1 200 OK") == kPeers);
    }
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    // The single client runs this many requests; each of the 32 clients runs a tenth of it, e.g.
    // 2000 and 200.
    const int single = velto::bench::intArgument(argc, argv, "--requests", 2000);
    const int perClient = std::max(1, single / 10);
    // Raises the soft open-file limit to the hard one. The idle run holds 1,000 client sockets and
    // the server's ends of them in this same process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const auto folder = velto::bench::rootArgument(argc, argv, "tool_server_bench");
    std::filesystem::create_directories(folder);
    // Owner-only, since the server writes its token file here.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

    EchoServer echo;
    ToolServer tools(64, folder);
    // The echo server is sent the tool's request too, so both sides move a request of the same
    // size.
    const std::string& request = tools.request;
    std::printf("tool_server_bench: tools/call of a no-op tool over HTTP vs an echo server, one request per "
                "connection (%zu-byte request, %zu-byte reply)\n",
                request.size(), tools.expectedReply);

    for (int clients : {1, 32}) {
        const int n = clients == 1 ? single : perClient;
        // The echo gives back exactly the request, so success means reading request.size() bytes.
        auto echoCall = [&] { return oneRequest(echo.port(), request, request.size()) == request.size(); };
        auto toolCall = [&] { return tools.call(); };
        measurePair(clients, std::max(1, n / 10), echoCall, toolCall);  // warm-up
        const auto [base, http] = measurePair(clients, n, echoCall, toolCall);
        std::printf("%d client%s, %d requests each:\n", clients, clients == 1 ? "" : "s", n);
        print("echo (baseline)", base);
        print("tool server", http);
        char name[64];
        std::snprintf(name, sizeof name, "throughput vs echo, %d client%s", clients, clients == 1 ? "" : "s");
        // At least 0.8: 8000 req/s against an echo's 10000 gives 0.80, which just meets it.
        target(name, http.perSecond / base.perSecond, 0.8, false, "x");
        std::snprintf(name, sizeof name, "p50 vs echo, %d client%s", clients, clients == 1 ? "" : "s");
        target(name, http.p50 / base.p50, 1.3, true, "x");
        std::snprintf(name, sizeof name, "p99 vs echo, %d client%s", clients, clients == 1 ? "" : "s");
        target(name, http.p99 / base.p99, 2.0, true, "x");
        allSucceeded("every call succeeded", http.failures == 0);
    }

    // 1,000 idle connections. With the default cap of 64 the server holds 64
    // at most and closes the rest at once, so the idle workload runs twice:
    // with the cap raised to hold them all (what the targets measure), and
    // with the default cap holding 62, which leaves the live client its slot and
    // one for the connection it has just finished, until the server settles it.
    auto idleRun = [&](std::size_t cap, std::size_t holdAttempts, const char* label) {
        // Its own subfolder per label, so the two runs' token files stay apart.
        ToolServer server(cap, folder / label);
        auto call = [&] { return server.call(); };
        measurePair(1, single / 10, call, call);  // warm-up
        std::vector<int> idle;
        double growth = 0;
        std::size_t held = 0;
        // Rounds alternate between no idle connections and all of them held.
        constexpr int kRounds = 10;
        std::vector<double> a, b;
        double secondsA = 0, secondsB = 0;
        std::atomic<std::size_t> failuresA{0}, failuresB{0};
        for (int round = 0; round < kRounds; ++round) {
            // single/kRounds requests per round on each side, e.g. 200, so each side totals single
            // requests.
            auto [la, sa] = run(1, single / kRounds, call, failuresA);
            a.insert(a.end(), la.begin(), la.end());
            secondsA += sa;
            // Read before the idle sockets open. Growth is the largest rise over the rounds and
            // covers both the client and server ends of the sockets.
            const double before = residentMegabytes();
            for (std::size_t i = 0; i < holdAttempts; ++i) {
                int fd = connectTo(server.server->port());
                if (fd >= 0) idle.push_back(fd);
            }
            // Let the server accept every one before measuring.
            while (server.server->openConnections() < std::min(idle.size(), cap)) std::this_thread::yield();
            // Held is the count from the last round.
            held = server.server->openConnections();
            auto [lb, sb] = run(1, single / kRounds, call, failuresB);
            b.insert(b.end(), lb.begin(), lb.end());
            secondsB += sb;
            growth = std::max(growth, residentMegabytes() - before);
            for (int fd : idle) ::close(fd);
            idle.clear();
            while (server.server->openConnections() != 0) std::this_thread::yield();
        }
        const Figures without = summarise(std::move(a), secondsA, failuresA.load());
        const Figures with = summarise(std::move(b), secondsB, failuresB.load());
        std::printf("%s: %zu idle connections attempted, %zu held by the server\n", label, holdAttempts, held);
        print("without idle", without);
        print("with idle", with);
        // Both Figures, the largest growth and the last held count.
        return std::tuple(without, with, growth, held);
    };
    std::filesystem::create_directories(folder / "idle-cap-1064");
    std::filesystem::create_directories(folder / "idle-cap-64");
    std::filesystem::permissions(folder / "idle-cap-1064", std::filesystem::perms::owner_all);
    std::filesystem::permissions(folder / "idle-cap-64", std::filesystem::perms::owner_all);
    {
        // A cap of 1,064 leaves 64 slots beyond the 1,000 idle sockets.
        auto [without, with, growth, held] = idleRun(1064, 1000, "idle-cap-1064");
        target("p50 with 1,000 idle vs without (cap 1,064)", with.p50 / without.p50, 1.5, true, "x");
        target("memory growth with 1,000 idle (cap 1,064)", growth, 32, true, " MB");
        // Requires exactly 1,000 held.
        allSucceeded("1,000 idle held, every call succeeded", held == 1000 && with.failures == 0);
    }
    {
        auto [without, with, growth, held] = idleRun(64, 62, "idle-cap-64");
        std::printf("  default cap: %zu held, memory growth %.2f MB\n", held, growth);
        allSucceeded("every call succeeded with the default cap", with.failures == 0);
        target("p50 with 62 idle held vs without (cap 64)", with.p50 / without.p50, 1.5, true, "x");
    }
    // Removed before the later parts, which use their own folder.
    std::filesystem::remove_all(folder);

    const int latencyMs = velto::bench::intArgument(argc, argv, "--latency-ms", 10);
    // The end-to-end run makes a tenth of --requests calls, at least 10: 2000 gives 200.
    endToEnd(std::max(10, single / 10), latencyMs);

    // A sibling folder with a "-heavy" suffix.
    const auto heavyFolder = folder.parent_path() / (folder.filename().string() + "-heavy");
    std::filesystem::create_directories(heavyFolder);
    std::filesystem::permissions(heavyFolder, std::filesystem::perms::owner_all);
    heavyPeers(heavyFolder, latencyMs);
    std::filesystem::remove_all(heavyFolder);

    verdict.printSummary("tool_server_bench");
    // Exits 1 when any target was missed.
    return verdict.missed() == 0 ? 0 : 1;
}
