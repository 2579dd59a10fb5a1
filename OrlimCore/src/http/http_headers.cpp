/*
 * Keeps header fields as an ordered list of name/value pairs, and every lookup matches names by
 * ASCII case-insensitive comparison. add appends a field beside any others of that name. set
 * removes all of them first and appends one at the end. value joins every match in list order.
 */
#include "orlim/http/http_headers.hpp"

#include <algorithm>

namespace orlim {

namespace {
// Only A–Z are folded; bytes outside ASCII stay as they are, so non-ASCII letters never match in
// another case.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) : m_fields(fields) {}

void HttpHeaders::add(std::string name, std::string value) {
    m_fields.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string_view name, std::string value) {
    remove(name);
    m_fields.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(m_fields, [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    std::optional<std::string> result;
    for (const auto& [fieldName, fieldValue] : m_fields) {
        if (!equalsIgnoringAsciiCase(fieldName, name)) {
            continue;
        }
        // Repeated fields join with ", ": fields a: 1 and A: 2 give "1, 2"; no match leaves the
        // result empty.
        if (result) {
            *result += ", ";
            *result += fieldValue;
        } else {
            result = fieldValue;
        }
    }
    return result;
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, name); });
}

}  // namespace orlim
