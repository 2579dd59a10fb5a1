// Small helpers shared by the client and the token manager.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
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

// A reply body as text; nothing when it is not valid UTF-8.
inline std::optional<std::string> utf8Text(const std::string& body) {
    if (!orlim::isValidUtf8(body)) return std::nullopt;
    return body;
}

inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace brevor::detail
