// An ordered list of HTTP header fields whose names are looked up without
// regard to ASCII case. A plain value; not synchronised.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlim {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Appends a field, keeping any earlier field of the same name.
    void add(std::string name, std::string value);
    // Replaces every field of that name by one field.
    void set(std::string_view name, std::string value);
    void remove(std::string_view name);

    // The value of the named field; when the name occurs several times, the
    // values joined by ", " in order. Nothing when the field is absent.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::vector<Field>& fields() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }
    std::size_t size() const { return m_fields.size(); }

private:
    std::vector<Field> m_fields;
};

}  // namespace orlim
