// RSQL filter texts for Jamf Pro API lists, built from caller text so that no
// value can end its quotes early or leave them open. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brevor {

struct RSQLFilter {
    // `value` between double quotes with "\" written as "\\" and then '"' as
    // '\"' (backslashes first, or the escapes of the quotes would be doubled).
    static std::string quoted(std::string_view value);
    // field=="value"; a "*" in the value stays the server's wildcard.
    static std::string equals(std::string_view field, std::string_view value);
    // Whether a name the server returned is the one asked for: canonically
    // equivalent, letter case counting, nothing trimmed. The server's own
    // match is looser (case, wildcards), so every find-by-name checks this.
    static bool sameName(std::string_view found, std::string_view wanted);
};

}  // namespace brevor
