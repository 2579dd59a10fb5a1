/*
 * Scans the text once, raising a depth count at each opening bracket outside a string and lowering
 * it at each closing one, and fails as soon as the count passes the limit.
 */
#include "reading/json_depth.hpp"

namespace velto::reading {

bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash escapes only the next character, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With a limit of 2, "[{[" fails at its third bracket.
                if (++depth > limit) {
                    return false;
                }
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return true;
}

}  // namespace velto::reading
