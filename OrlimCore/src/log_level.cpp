/*
 * Maps each log level to its lower-case name and back; parsing tries every entry of kAllLogLevels
 * and returns nullopt unless the text matches a name exactly, case included.
 */
#include "orlim/log_level.hpp"

namespace orlim {

std::string_view rawValue(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::error: return "error";
    }
    return "error";
}

std::optional<LogLevel> logLevelFromRawValue(std::string_view raw) {
    for (LogLevel level : kAllLogLevels) {
        if (rawValue(level) == raw) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace orlim
