// Small helpers shared by the client and the token manager.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <orlim/text.hpp>

namespace brevor::detail {

// Seconds since `start` with one decimal, as the log lines show durations.
inline std::string secondsSince(std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", elapsed.count());
    return buffer;
}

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

}  // namespace brevor::detail
