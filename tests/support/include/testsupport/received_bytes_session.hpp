// An HttpSession that hands every transfer to another and counts the body
// bytes it passes on to its callers, for tests that bound what a client
// reads. Safe to use from many threads, as the session it wraps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <orlim/http/http_session.hpp>

namespace velto::testing {

class ReceivedBytesSession final : public orlim::HttpSession {
public:
    explicit ReceivedBytesSession(std::shared_ptr<orlim::HttpSession> inner) : m_inner(std::move(inner)) {}

    bool stream(const orlim::HttpRequest& request, const orlim::HttpStreamHandler& handler,
                std::stop_token stop) override {
        orlim::HttpStreamHandler counting{handler.onHead, [this, &handler](std::string_view chunk) {
                                              m_received += chunk.size();
                                              return !handler.onData || handler.onData(chunk);
                                          }};
        return m_inner->stream(request, counting, stop);
    }

    // Body bytes handed on so far, over every transfer.
    std::uint64_t received() const { return m_received; }

private:
    std::shared_ptr<orlim::HttpSession> m_inner;
    std::atomic<std::uint64_t> m_received{0};
};

}  // namespace velto::testing
