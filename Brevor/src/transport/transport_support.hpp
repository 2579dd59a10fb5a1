// Small helpers shared by the client and the token manager.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <string_view>

#include <orlim/http/http_session.hpp>
#include <orlim/text.hpp>

#include "brevor/transport/oauth_token_manager.hpp"

namespace orlim {
struct CategoryLogger;
}

namespace brevor::detail {

// Seconds since `start` with one decimal, as the log lines show durations.
inline std::string secondsSince(std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", elapsed.count());
    return buffer;
}

// What replyText keeps of a body: its first 64 KiB, and whether more followed.
inline constexpr std::size_t kReplyTextBytes = 64 * 1024;
// The most of a body replyText reads: the bytes it keeps, a UTF-16 byte-order
// mark and one more, which tells it more followed and where a character ends.
inline constexpr std::size_t kReplyTextInputBytes = kReplyTextBytes + 3;

// A failed reply's body as the error's message and log text: its first
// 64 KiB, ending in "…" when more followed, so a reply of many megabytes
// costs no more than a short one. A server set to another encoding
// (ISO-8859-1) still gives its reason: each ill-formed sequence reads as
// U+FFFD; a body that opens with a UTF-16 byte-order mark is read as
// UTF-16. Control characters but tabs and line breaks read as U+FFFD, so
// none ends the text early or acts on the terminal or log it reaches.
std::string replyText(std::string_view body);

inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

inline constexpr std::uint64_t kMaxReplyBytes = OAuthTokenManager::kMaxReplyBytes;

// Sends `request` and returns its final reply, the one way every reply of
// Jamf Pro reaches memory. A 2xx body is read whole up to kMaxReplyBytes; one
// announced or arriving longer ends the transfer and throws decodingFailed
// naming `what` (method and path, never a query) and the limit, after an
// error line to `log`. Any other status's body is read only as far as
// replyText reads it, then the transfer ends: a failed reply that never ends
// costs what a short one does. Throws what HttpSession::stream throws.
orlim::HttpResponse receiveReply(orlim::HttpSession& session, const orlim::HttpRequest& request,
                                 const std::stop_token& stop, const std::string& what,
                                 const orlim::CategoryLogger& log);

}  // namespace brevor::detail
