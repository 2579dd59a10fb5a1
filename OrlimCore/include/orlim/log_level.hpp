// Severity of a log event, ordered debug < info < notice < error; the built-in
// relational operators follow that order. Plain values, thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orlim {

enum class LogLevel { debug, info, notice, error };

inline constexpr std::array<LogLevel, 4> kAllLogLevels{LogLevel::debug, LogLevel::info,
                                                       LogLevel::notice, LogLevel::error};

// "debug", "info", "notice", "error".
std::string_view rawValue(LogLevel level);

// Exactly the four raw values, case-sensitive; anything else gives nothing.
std::optional<LogLevel> logLevelFromRawValue(std::string_view raw);

}  // namespace orlim
