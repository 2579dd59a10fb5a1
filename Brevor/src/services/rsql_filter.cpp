/*
 * Builds pieces of RSQL filter text: a value quoted with backslash escapes, a field==value
 * comparison, and a name comparison for matching results.
 */
#include "brevor/services/rsql_filter.hpp"

#include <orlim/text.hpp>

namespace brevor {

std::string RSQLFilter::quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        // Only backslash and double quote are escaped. For example, a"b becomes "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string RSQLFilter::equals(std::string_view field, std::string_view value) {
    std::string out(field);
    out += "==";
    out += quoted(value);
    return out;
}

bool RSQLFilter::sameName(std::string_view found, std::string_view wanted) {
    // An exact match is tried first; otherwise names that are canonically equal also count.
    return found == wanted || orlim::canonicallyEqual(found, wanted);
}

}  // namespace brevor
