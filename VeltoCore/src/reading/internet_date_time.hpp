// Reads the date-times Jamf Pro servers write (RFC 3339): "2024-05-01T10:22:33Z",
// with or without a fraction of a second, and with "Z" or an offset such as
// "+02:00". Our own files keep the strict whole-second form of orlim's
// parseISO8601. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include <orlim/clock.hpp>

namespace velto {

class InternetDateTime {
public:
    InternetDateTime() = delete;

    // Nothing for any other form: a missing zone, an offset without its colon,
    // lower-case separators, out-of-range fields, an empty fraction.
    // Fraction digits beyond nanoseconds are read and dropped.
    static std::optional<orlim::SysTime> parse(std::string_view text);
};

}  // namespace velto
