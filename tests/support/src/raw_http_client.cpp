#include "testsupport/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velto::testing {

RawHttpConnection::RawHttpConnection(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(m_fd);
        // Setting -1 before throwing keeps the descriptor from being closed a second time.
        m_fd = -1;
        throw std::system_error(error, std::generic_category(), "connect");
    }
}

RawHttpConnection::~RawHttpConnection() {
    if (m_fd >= 0) ::close(m_fd);
}

// The moved-from object holds -1, so its destructor closes nothing.
RawHttpConnection::RawHttpConnection(RawHttpConnection&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

bool RawHttpConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer return an error here instead of raising SIGPIPE.
        // Partial writes loop until every byte is sent.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawHttpConnection::sendInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                     const std::function<void()>& pause) {
    // Cuts are absolute offsets in ascending order. For "abcdef" with cuts {2, 4}, it sends "ab",
    // pauses, sends "cd", pauses, then sends "ef". No pause follows the last piece.
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        if (!send(bytes.substr(start, cut - start))) return false;
        if (pause) pause();
        start = cut;
    }
    return send(bytes.substr(start));
}

bool RawHttpConnection::sendBytewise(std::string_view bytes, const std::function<void()>& pause) {
    std::vector<std::size_t> cuts;
    // A cut at every position from 1 to size-1 sends each byte on its own. Empty or one-byte input
    // goes out as a single send.
    for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
    return sendInPieces(bytes, cuts, pause);
}

void RawHttpConnection::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

std::optional<std::string> RawHttpConnection::readUntilClosed(std::chrono::milliseconds limit) {
    std::string received;
    // One deadline covers the whole read, not each poll.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout nothing is returned, even if some bytes already arrived, so a server that
        // never closes counts as failure.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[16 * 1024];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // After poll reports hangup or error, recv returns 0 or -1 and what was read so far is
        // returned.
        if (n <= 0) return received;  // closed (or reset) by the server
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string rawHttpRequest(std::string_view method, std::string_view path,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
    std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
    for (const auto& [key, value] : headers) out += key + ": " + value + "\r\n";
    // Content-Length is always added, even for an empty body where it is 0. Headers are written
    // exactly as given.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

}  // namespace velto::testing
