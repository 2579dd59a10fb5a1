/*
 * Renders a log event as one text line: local time with milliseconds and UTC offset, a
 * six-character level, the category in brackets, the process name, then the message with each line
 * feed shown as a return symbol.
 */
#include "orlim/log_event.hpp"

#include <ctime>
#include <cstdio>
#include <cstdlib>

namespace orlim {
namespace {

std::string formatLocalTime(SysTime date) {
    using namespace std::chrono;
    // floor rather than truncation keeps the millisecond part non-negative for times before 1970.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto millis = duration_cast<milliseconds>(date - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);

    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    std::string text(buffer, static_cast<std::size_t>(n));
    // tm_gmtoff is filled by localtime_r; a zero offset prints "Z".
    const long offsetMinutes = tm.tm_gmtoff / 60;
    if (offsetMinutes == 0) {
        text += 'Z';
    } else {
        // The sign is written separately so hours and minutes print unsigned: an offset of -90
        // minutes gives "-01:30", +330 gives "+05:30".
        const long magnitude = std::labs(offsetMinutes);
        n = std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                          magnitude % 60);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Every label is six characters wide so the bracket after it lines up; the return after the switch
// covers values outside the four enumerators.
std::string_view paddedLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "DEBUG ";
        case LogLevel::info: return "INFO  ";
        case LogLevel::notice: return "NOTICE";
        case LogLevel::error: return "ERROR ";
    }
    return "ERROR ";
}

}  // namespace

std::string LogEvent::formatted() const {
    std::string line = formatLocalTime(date);
    line += ' ';
    line += paddedLevel(level);
    line += " [";
    line += category;
    line += "] ";
    line += process;
    line += ' ';
    for (char c : message) {
        if (c == '\n') {
            line += " \u23CE ";
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace orlim
