/*
 * Writes quoted JSON strings and object keys into a growing reply text, escaping "/" and refusing
 * text that is not valid UTF-8.
 */
#include "toolserver/json_text.hpp"

#include <orlim/json.hpp>
#include <orlim/text.hpp>

namespace brevor::jsontext {

void appendString(std::string& out, std::string_view text) {
    // Checked first, so `out` is left untouched when the text is rejected.
    if (!orlim::isValidUtf8(text)) throw orlim::JsonError({}, "string is not valid UTF-8");
    out.push_back('"');
    orlim::appendJsonEscaped(out, text, /*escapeSlashes=*/true);
    out.push_back('"');
}

void appendKey(std::string& out, std::string_view key) {
    appendString(out, key);
    out.push_back(':');
}

}  // namespace brevor::jsontext
