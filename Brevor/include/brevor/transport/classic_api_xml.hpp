// Reading the Classic API's create replies. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevor {

struct ClassicAPIXML {
    // The integer between the first "<id>" and the next "</id>" of a UTF-8
    // reply: an optional sign and decimal digits only, within 64 bits. Nothing
    // for anything else (not UTF-8, no tags, empty, spaces, out of range).
    static std::optional<std::int64_t> extractID(std::string_view body);
};

}  // namespace brevor
