// The tool server's HTTP/1.1 listener on 127.0.0.1 only: one request per
// connection, its head checked (Host, Origin, bearer token) before any of its
// body is read, read within bounds and a deadline, then answered by one
// handler on a bounded set of threads, the response written, the connection
// closed. start, stop and the accessors are safe from any thread; the handler
// is called concurrently, and a slow one holds up neither accepting nor other
// requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <brevor/toolserver/http_request.hpp>
#include <brevor/toolserver/http_response.hpp>

namespace brevor {

class MinimalHTTPServer {
public:
    // Must not throw (a throw is answered with 500); may take as long as it
    // likes, but should end soon once `stop` is requested: stop() waits for it.
    using Handler = std::function<HTTPResponse(const HTTPRequest& request, std::stop_token stop)>;
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // Where each start writes its bearer token (mode 0600, in a folder of
        // this user only). Required.
        std::filesystem::path tokenFile;
        // At the cap, a new connection takes the slot of one that has had its
        // answer, else of one that has sent nothing, else of one with part of
        // a head, the oldest first and only once what it sent has been read;
        // when every slot holds a complete request being read, answered or
        // written, the newcomer is the one refused. Both the refused and the
        // connection giving up its slot are answered 503 with Retry-After and
        // closed once their peer has read it.
        std::size_t maxConnections = 64;
        // The request line and headers with their blank line; beyond: 431.
        std::size_t maxHeadBytes = 64 * 1024;
        // Beyond: 413, before any of the body is read. Bodies of 1 MiB or
        // more are read two at a time, in order of arrival; the others wait
        // unread, within their deadline.
        std::size_t maxBodyBytes = 8 * 1024 * 1024;
        // From acceptance to the last byte of the request, and again for
        // sending the response; a connection that misses it is closed.
        std::chrono::milliseconds requestTimeout{30'000};
        // Threads that read and answer, started as needed; at least 3 (one
        // waits for events, one stands by for it, one answers). One of them
        // always accepts and reads, however many tool calls are slow.
        std::size_t maxWorkers = 16;
        int bindAttempts = 10;
        std::chrono::milliseconds bindRetryDelay{200};
        // How long accepting pauses when the process is out of descriptors.
        std::chrono::milliseconds acceptBackoff{100};
        // The clock of every deadline; std::chrono::steady_clock when empty.
        SteadyNow now;
    };

    MinimalHTTPServer(Handler handler, Options options);
    // Stops.
    ~MinimalHTTPServer();
    MinimalHTTPServer(const MinimalHTTPServer&) = delete;
    MinimalHTTPServer& operator=(const MinimalHTTPServer&) = delete;

    // Binds 127.0.0.1:<port> (0: any free port), writes a fresh token to the
    // token file and starts serving; does nothing while already listening.
    // Applies orlim::useBoundedHeapSettings() to the process, and after a
    // burst of large requests hands the freed heap back, so the process does
    // not keep a burst's peak.
    // Tries `bindAttempts` times, `bindRetryDelay` apart. Throws JamfToolError
    // "Invalid port <port>." outside 0…65535, std::system_error with the last
    // attempt's error when binding fails, and the token file's error.
    void start(int port);
    // Stops accepting, requests stop of every running handler's token and
    // waits for them, closes every connection, joins every thread and removes
    // the token file. Requests not being answered yet are dropped with their
    // connections: a later start() begins afresh. Idempotent.
    void stop();

    bool isListening() const;
    // The bound port; 0 when not listening.
    std::uint16_t port() const;
    const std::filesystem::path& tokenFile() const;
    std::size_t openConnections() const;

    // $XDG_RUNTIME_DIR/Velto-MCP/token, else under $XDG_CACHE_HOME or
    // ~/.cache; nothing without any of them.
    static std::optional<std::filesystem::path> defaultTokenFile();

    // Blocks until exactly `count` connections are open.
    void waitForOpenConnectionsForTesting(std::size_t count) const;
    // Makes the server read its clock and apply deadlines; returns once it has.
    void wakeForTesting();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace brevor
