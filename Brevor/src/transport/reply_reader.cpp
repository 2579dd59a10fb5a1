#include <algorithm>
#include <cstdint>
#include <vector>

#include <orlim/category_logger.hpp>

#include "brevor/transport/api_error.hpp"
#include "transport/transport_support.hpp"

namespace brevor::detail {

namespace {

// A body of unknown length goes into pieces of this size once it outgrows
// one: a single growing buffer is copied at every doubling and may hold
// twice what arrived, so a body cut off at the limit would cost half as much
// again, and a complete one keep up to twice its size while it is decoded.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// The body of one reply as it arrives, never more than `limit` bytes.
class ReplyBody {
public:
    explicit ReplyBody(std::uint64_t limit) : m_limit(limit) {}

    // A length the server announced, at most the limit.
    void expect(std::uint64_t length) { m_first.reserve(static_cast<std::size_t>(length)); }

    // False, keeping nothing of it, when `chunk` would take the body past the limit.
    bool append(std::string_view chunk) {
        if (chunk.size() > m_limit - m_size) return false;
        m_size += chunk.size();
        if (m_rest.empty() && m_first.size() + chunk.size() <= std::max(m_first.capacity(), kPieceBytes)) {
            m_first.append(chunk);
            return true;
        }
        while (!chunk.empty()) {
            if (m_rest.empty() || m_rest.back().size() == kPieceBytes) {
                m_rest.emplace_back().reserve(kPieceBytes);
            }
            std::string& piece = m_rest.back();
            const std::size_t taken = std::min(chunk.size(), kPieceBytes - piece.size());
            piece.append(chunk.substr(0, taken));
            chunk.remove_prefix(taken);
        }
        return true;
    }

    std::uint64_t size() const { return m_size; }

    // The whole body in one string of its exact size; each piece is let go
    // as soon as it is copied.
    std::string take() {
        if (m_rest.empty()) return std::move(m_first);
        std::string whole;
        whole.reserve(static_cast<std::size_t>(m_size));
        whole.append(m_first);
        std::string().swap(m_first);
        for (std::string& piece : m_rest) {
            whole.append(piece);
            std::string().swap(piece);
        }
        m_rest.clear();
        return whole;
    }

private:
    std::uint64_t m_limit;
    std::uint64_t m_size = 0;
    std::string m_first;
    std::vector<std::string> m_rest;
};

}  // namespace

orlim::HttpResponse receiveReply(orlim::HttpSession& session, const orlim::HttpRequest& request,
                                 const std::stop_token& stop, const std::string& what,
                                 const orlim::CategoryLogger& log) {
    orlim::HttpResponse response;
    bool success = false;
    ReplyBody body(kMaxReplyBytes);
    const auto tooLarge = [&] {
        const std::string text = "The reply is larger than " + mebibytes(kMaxReplyBytes) +
                                 ", the most one reply may hold in memory: " + what;
        log.error("✕ " + text);
        return APIError::decodingFailed(text);
    };
    const orlim::HttpStreamHandler handler{
        [&](const orlim::HttpResponseHead& head) {
            response.status = head.status;
            response.headers = head.headers;
            success = isSuccess(head.status);
            if (!success || !head.contentLength || *head.contentLength <= 0) return true;
            if (static_cast<std::uint64_t>(*head.contentLength) > kMaxReplyBytes) throw tooLarge();
            body.expect(static_cast<std::uint64_t>(*head.contentLength));
            return true;
        },
        [&](std::string_view chunk) {
            if (success) {
                if (!body.append(chunk)) throw tooLarge();
                return true;
            }
            // The start replyText quotes is all of a failed reply anyone reads.
            const std::uint64_t wanted = kReplyTextInputBytes - body.size();
            body.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, chunk.size()))));
            return body.size() < kReplyTextInputBytes;
        },
    };
    session.stream(request, handler, stop);
    response.body = body.take();
    return response;
}

}  // namespace brevor::detail
