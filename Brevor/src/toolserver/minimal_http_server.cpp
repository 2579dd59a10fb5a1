#include "brevor/toolserver/minimal_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "brevor/toolserver/jamf_tool_error.hpp"
#include "toolserver/bearer_token.hpp"
#include "toolserver/request_guard.hpp"
#include "toolserver/worker_pool.hpp"

namespace brevor {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

constexpr std::size_t kHeadReadChunk = 16 * 1024;
constexpr std::size_t kBodyReadChunk = 64 * 1024;

// Bytes still accepted from a peer after its response, so that closing with
// unread data does not reset the connection before the peer read the answer.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;

enum class Phase { reading, handling, writing, draining };

struct Connection {
    int fd = -1;
    std::uint64_t id = 0;
    Phase phase = Phase::reading;
    TimePoint deadline;
    std::string buffer;
    std::size_t scanned = 0;  // bytes already searched for the head's end
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    std::string output;
    std::size_t written = 0;
    std::size_t drained = 0;
};

struct Finished {
    std::uint64_t id;
    std::string remaining;  // what the worker could not write at once
    bool failed = false;
};

bool isOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Writes what the socket takes now; the count written, or -1 on a failure.
ssize_t sendSome(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(sent);
}

}  // namespace

struct MinimalHTTPServer::Impl {
    Impl(Handler h, Options o) : handler(std::move(h)), options(std::move(o)) {
        if (!options.now) options.now = [] { return Clock::now(); };
    }

    Handler handler;
    Options options;

    mutable std::mutex lifecycle;  // start and stop, one at a time
    std::atomic<bool> listening{false};
    std::atomic<std::uint16_t> boundPort{0};
    int listenFd = -1;
    int wakeFd = -1;
    std::thread loop;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<RequestGuard> guard;
    std::atomic<bool> stopping{false};

    // Shared between the loop and the workers.
    std::mutex finishedMutex;
    std::vector<Finished> finished;

    // Observed by the test hooks.
    mutable std::mutex stateMutex;
    mutable std::condition_variable stateChanged;
    std::size_t openCount = 0;
    std::uint64_t wakeRequests = 0;
    std::uint64_t wakesHandled = 0;

    // Owned by the loop thread.
    std::unordered_map<std::uint64_t, Connection> connections;
    std::uint64_t nextID = 1;
    TimePoint acceptPausedUntil{};

    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void publishOpenCount() {
        {
            std::lock_guard lock(stateMutex);
            openCount = connections.size();
        }
        stateChanged.notify_all();
    }

    void closeConnection(std::uint64_t id) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        ::close(it->second.fd);
        connections.erase(it);
    }

    void run();
    void acceptAll(TimePoint now);
    void onReadable(Connection& connection, TimePoint now);
    void advanceRequest(Connection& connection, TimePoint now);
    void respondEarly(Connection& connection, int status, TimePoint now);
    void startWriting(Connection& connection, std::string bytes, TimePoint now);
    void onWritable(Connection& connection, TimePoint now);
    void startDraining(Connection& connection, TimePoint now);
    void dispatch(Connection& connection, HTTPRequest request);
    void collectFinished(TimePoint now);
};

void MinimalHTTPServer::Impl::run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!stopping.load()) {
        const TimePoint before = options.now();
        fds.clear();
        ids.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        const bool acceptOpen = before >= acceptPausedUntil;
        fds.push_back({acceptOpen ? listenFd : -1, POLLIN, 0});
        std::optional<TimePoint> nextDeadline;
        if (!acceptOpen) nextDeadline = acceptPausedUntil;
        for (auto& [id, connection] : connections) {
            if (connection.phase == Phase::handling) continue;
            short events = connection.phase == Phase::writing ? POLLOUT : POLLIN;
            fds.push_back({connection.fd, events, 0});
            ids.push_back(id);
            if (!nextDeadline || connection.deadline < *nextDeadline) nextDeadline = connection.deadline;
        }
        int timeout = -1;
        if (nextDeadline) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - before).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;

        std::uint64_t wakeSeen;
        {
            std::lock_guard lock(stateMutex);
            wakeSeen = wakeRequests;
        }
        const TimePoint now = options.now();
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        if (stopping.load()) break;
        collectFinished(now);
        // A pause that ended during this wait is over now, not a pass later.
        if ((fds[1].revents & POLLIN) || (!acceptOpen && now >= acceptPausedUntil)) acceptAll(now);
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            auto it = connections.find(ids[i - 2]);
            if (it == connections.end()) continue;
            Connection& connection = it->second;
            if (connection.phase == Phase::writing) {
                onWritable(connection, now);
            } else {
                onReadable(connection, now);
            }
        }
        std::vector<std::uint64_t> expired;
        for (auto& [id, connection] : connections) {
            if (connection.phase != Phase::handling && connection.deadline <= now) expired.push_back(id);
        }
        for (auto id : expired) closeConnection(id);
        publishOpenCount();
        {
            std::lock_guard lock(stateMutex);
            wakesHandled = wakeSeen;
        }
        stateChanged.notify_all();
    }
}

void MinimalHTTPServer::Impl::acceptAll(TimePoint now) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (isOutOfDescriptors(errno)) acceptPausedUntil = now + options.acceptBackoff;
            return;
        }
        if (connections.size() >= options.maxConnections) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection connection;
        connection.fd = fd;
        connection.id = nextID++;
        connection.deadline = now + options.requestTimeout;
        connections.emplace(connection.id, std::move(connection));
    }
}

void MinimalHTTPServer::Impl::onReadable(Connection& connection, TimePoint now) {
    if (connection.phase == Phase::draining) {
        char scratch[16 * 1024];
        ssize_t n = ::recv(connection.fd, scratch, sizeof scratch, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0 || (connection.drained += static_cast<std::size_t>(n)) > kMaxDrainBytes) {
            closeConnection(connection.id);
        }
        return;
    }
    std::size_t want = kHeadReadChunk;
    if (connection.headEnd != std::string::npos) {
        want = std::min(kBodyReadChunk, connection.headEnd + 4 + connection.bodyLength - connection.buffer.size());
    }
    const std::size_t oldSize = connection.buffer.size();
    connection.buffer.resize(oldSize + want);
    ssize_t n = ::recv(connection.fd, connection.buffer.data() + oldSize, want, 0);
    connection.buffer.resize(oldSize + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // The peer ended its side, or the connection failed, before a whole request.
        closeConnection(connection.id);
        return;
    }
    advanceRequest(connection, now);
}

void MinimalHTTPServer::Impl::advanceRequest(Connection& connection, TimePoint now) {
    if (connection.headEnd == std::string::npos) {
        // Only the new bytes, and the three before them that may start the
        // terminator, are searched.
        const std::size_t from = connection.scanned >= 3 ? connection.scanned - 3 : 0;
        const std::size_t end = connection.buffer.find("\r\n\r\n", from);
        connection.scanned = connection.buffer.size();
        if (end == std::string::npos) {
            if (connection.buffer.size() >= options.maxHeadBytes) respondEarly(connection, 431, now);
            return;
        }
        if (end + 4 > options.maxHeadBytes) {
            respondEarly(connection, 431, now);
            return;
        }
        auto head = HTTPHead::parse(std::string_view(connection.buffer).substr(0, end));
        if (!head) {
            respondEarly(connection, 400, now);
            return;
        }
        const auto lengths = head->request.headerValues("content-length");
        const bool conflicting =
            std::any_of(lengths.begin(), lengths.end(), [&](const auto& value) { return value != lengths.front(); });
        switch (head->contentLengthKind) {
            case HTTPHead::ContentLength::absent: break;
            case HTTPHead::ContentLength::valid:
                if (head->contentLength > options.maxBodyBytes) {
                    respondEarly(connection, 413, now);
                    return;
                }
                connection.bodyLength = static_cast<std::size_t>(head->contentLength);
                break;
            case HTTPHead::ContentLength::tooLarge: respondEarly(connection, 413, now); return;
            case HTTPHead::ContentLength::negative:
            case HTTPHead::ContentLength::invalid: respondEarly(connection, 400, now); return;
        }
        if (conflicting) {
            respondEarly(connection, 400, now);
            return;
        }
        connection.headEnd = end;
    }
    const std::size_t total = connection.headEnd + 4 + connection.bodyLength;
    if (connection.buffer.size() < total) return;
    auto head = HTTPHead::parse(std::string_view(connection.buffer).substr(0, connection.headEnd));
    HTTPRequest request = std::move(head->request);
    request.body = connection.buffer.substr(connection.headEnd + 4, connection.bodyLength);
    std::string().swap(connection.buffer);
    dispatch(connection, std::move(request));
}

void MinimalHTTPServer::Impl::respondEarly(Connection& connection, int status, TimePoint now) {
    std::string().swap(connection.buffer);
    startWriting(connection, HTTPResponse::status(status).rawBytes(), now);
}

void MinimalHTTPServer::Impl::startWriting(Connection& connection, std::string bytes, TimePoint now) {
    connection.phase = Phase::writing;
    connection.output = std::move(bytes);
    connection.written = 0;
    connection.deadline = now + options.requestTimeout;
    onWritable(connection, now);
}

void MinimalHTTPServer::Impl::onWritable(Connection& connection, TimePoint now) {
    ssize_t n = sendSome(connection.fd, std::string_view(connection.output).substr(connection.written));
    if (n < 0) {
        closeConnection(connection.id);
        return;
    }
    connection.written += static_cast<std::size_t>(n);
    if (connection.written == connection.output.size()) {
        ::shutdown(connection.fd, SHUT_WR);
        startDraining(connection, now);
    }
}

void MinimalHTTPServer::Impl::startDraining(Connection& connection, TimePoint now) {
    std::string().swap(connection.output);
    connection.phase = Phase::draining;
    connection.deadline = now + options.requestTimeout;
}

void MinimalHTTPServer::Impl::dispatch(Connection& connection, HTTPRequest request) {
    connection.phase = Phase::handling;
    const std::uint64_t id = connection.id;
    const int fd = connection.fd;
    pool->submit([this, id, fd, request = std::move(request)] {
        HTTPResponse response;
        if (auto refusal = guard->refusal(request)) {
            response = std::move(*refusal);
        } else {
            try {
                response = handler(request);
            } catch (...) {
                response = HTTPResponse::status(500);
            }
        }
        // The loop leaves a connection alone while its handler runs, so the
        // worker may write to it; what does not fit now goes back to the loop.
        std::string bytes = response.rawBytes();
        ssize_t sent = sendSome(fd, bytes);
        std::string remaining = sent < 0 ? std::string() : bytes.substr(static_cast<std::size_t>(sent));
        if (sent >= 0 && remaining.empty()) ::shutdown(fd, SHUT_WR);
        {
            std::lock_guard lock(finishedMutex);
            finished.push_back({id, std::move(remaining), sent < 0});
        }
        signal();
    });
}

void MinimalHTTPServer::Impl::collectFinished(TimePoint now) {
    std::vector<Finished> done;
    {
        std::lock_guard lock(finishedMutex);
        done.swap(finished);
    }
    for (auto& item : done) {
        auto it = connections.find(item.id);
        if (it == connections.end()) continue;
        if (item.failed) {
            closeConnection(item.id);
        } else if (item.remaining.empty()) {
            startDraining(it->second, now);
        } else {
            startWriting(it->second, std::move(item.remaining), now);
        }
    }
}

MinimalHTTPServer::MinimalHTTPServer(Handler handler, Options options)
    : m_impl(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

MinimalHTTPServer::~MinimalHTTPServer() { stop(); }

void MinimalHTTPServer::start(int port) {
    std::lock_guard lifecycle(m_impl->lifecycle);
    Impl& impl = *m_impl;
    if (impl.listening.load()) return;
    if (port < 0 || port > 65535) throw JamfToolError("Invalid port " + std::to_string(port) + ".");

    int lastError = 0;
    int fd = -1;
    for (int attempt = 0; attempt < std::max(1, impl.options.bindAttempts); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(impl.options.bindRetryDelay);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Lets a restarted server take its port back from connections in
        // TIME_WAIT; unlike SO_REUSEPORT it never lets a second listener share it.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            break;
        }
        lastError = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) throw std::system_error(lastError, std::generic_category(), "bind 127.0.0.1:" + std::to_string(port));

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const std::uint16_t boundPort = ntohs(bound.sin_port);

    BearerToken token = BearerToken::generate();
    try {
        token.writeFile(impl.options.tokenFile);
    } catch (...) {
        ::close(fd);
        throw;
    }
    impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.wakeFd < 0) {
        int error = errno;
        ::close(fd);
        ::unlink(impl.options.tokenFile.c_str());
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    impl.listenFd = fd;
    impl.boundPort = boundPort;
    impl.guard = std::make_unique<RequestGuard>(boundPort, std::move(token));
    impl.pool = std::make_unique<WorkerPool>(impl.options.maxWorkers);
    impl.stopping = false;
    impl.acceptPausedUntil = {};
    impl.loop = std::thread([&impl] { impl.run(); });
    impl.listening = true;
}

void MinimalHTTPServer::stop() {
    std::lock_guard lifecycle(m_impl->lifecycle);
    Impl& impl = *m_impl;
    if (!impl.listening.load()) return;
    impl.stopping = true;
    impl.signal();
    impl.loop.join();
    // The loop is gone, so only workers may still touch connections; once
    // they are joined every descriptor can be closed safely.
    impl.pool->stopAndJoin();
    for (auto& [id, connection] : impl.connections) ::close(connection.fd);
    impl.connections.clear();
    impl.finished.clear();
    ::close(impl.listenFd);
    ::close(impl.wakeFd);
    impl.listenFd = impl.wakeFd = -1;
    ::unlink(impl.options.tokenFile.c_str());
    impl.pool.reset();
    impl.guard.reset();
    impl.boundPort = 0;
    impl.listening = false;
    impl.publishOpenCount();
}

bool MinimalHTTPServer::isListening() const { return m_impl->listening.load(); }
std::uint16_t MinimalHTTPServer::port() const { return m_impl->boundPort.load(); }
const std::filesystem::path& MinimalHTTPServer::tokenFile() const { return m_impl->options.tokenFile; }

std::size_t MinimalHTTPServer::openConnections() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->openCount;
}

std::optional<std::filesystem::path> MinimalHTTPServer::defaultTokenFile() {
    constexpr const char* kFolder = "Velto-MCP";
    const auto absolute = [](const char* variable) -> std::optional<std::filesystem::path> {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] != '/') return std::nullopt;
        return std::filesystem::path(value);
    };
    if (auto runtime = absolute("XDG_RUNTIME_DIR")) return *runtime / kFolder / "token";
    if (auto cache = absolute("XDG_CACHE_HOME")) return *cache / kFolder / "token";
    if (auto home = absolute("HOME")) return *home / ".cache" / kFolder / "token";
    return std::nullopt;
}

void MinimalHTTPServer::waitForOpenConnectionsForTesting(std::size_t count) const {
    std::unique_lock lock(m_impl->stateMutex);
    m_impl->stateChanged.wait(lock, [&] { return m_impl->openCount == count; });
}

void MinimalHTTPServer::wakeForTesting() {
    std::uint64_t request;
    {
        std::lock_guard lock(m_impl->stateMutex);
        request = ++m_impl->wakeRequests;
    }
    m_impl->signal();
    std::unique_lock lock(m_impl->stateMutex);
    m_impl->stateChanged.wait(lock, [&] { return m_impl->wakesHandled >= request || !m_impl->listening.load(); });
}

}  // namespace brevor
