// A test-only TCP client for byte-exact HTTP tests: it writes a request in
// chosen pieces (calling back between them), holds a connection idle, and
// reads exactly what the server sends until it closes. One connection per
// object; not shared between threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::testing {

class RawHttpConnection {
public:
    // Connects to 127.0.0.1:<port>. Throws std::system_error when it cannot.
    explicit RawHttpConnection(std::uint16_t port);
    ~RawHttpConnection();
    RawHttpConnection(RawHttpConnection&& other) noexcept;
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    // Writes every byte; false when the peer has gone.
    bool send(std::string_view bytes);
    // Writes `bytes` cut at the given offsets (ascending), calling `pause`
    // between two pieces; false when the peer has gone.
    bool sendInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                      const std::function<void()>& pause);
    // Writes `bytes` one byte at a time, calling `pause` between bytes.
    bool sendBytewise(std::string_view bytes, const std::function<void()>& pause);
    void shutdownWrite();

    // Everything the server sends until it closes its side; nothing when it
    // has not closed within `limit`: a guard against a hanging test, not a
    // wait, so far above what a loaded machine needs.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds limit = std::chrono::minutes(10));

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// One HTTP/1.1 request's bytes with a Content-Length for `body`.
std::string rawHttpRequest(std::string_view method, std::string_view path,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);

}  // namespace velto::testing
