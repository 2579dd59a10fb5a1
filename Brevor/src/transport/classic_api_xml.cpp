/*
 * Pulls a numeric id out of an XML reply by text search rather than by parsing the XML.
 */
#include "brevor/transport/classic_api_xml.hpp"

#include <charconv>

#include <orlim/text.hpp>

namespace brevor {

// Only the first <id>...</id> pair counts, wherever it is nested. Invalid UTF-8, a missing or
// empty element, or any trailing non-digit gives nothing; e.g. <id>+42</id> gives 42 and <id>4
// 2</id> gives nothing.
std::optional<std::int64_t> ClassicAPIXML::extractID(std::string_view body) {
    if (!orlim::isValidUtf8(body)) return std::nullopt;
    constexpr std::string_view open = "<id>";
    constexpr std::string_view close = "</id>";
    auto start = body.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    auto end = body.find(close, start);
    if (end == std::string_view::npos || end == start) return std::nullopt;

    std::string_view text = body.substr(start, end - start);
    // from_chars takes a "-" but not a "+".
    if (text.front() == '+') {
        text.remove_prefix(1);
        // A lone plus, or a plus before another sign such as +-5, is refused rather than letting
        // from_chars read a negative.
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace brevor
