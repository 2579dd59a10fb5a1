// Reads an XML property list (the payload of a configuration profile) into a
// JSON tree: dict as a map, array as an array, string, date and data as text
// (data stays base64), integer and real as numbers, true and false as truth
// values. The parser never loads a DTD or an external entity, stops at the
// first entity declaration and refuses nesting beyond kMaxNesting, so hostile
// XML costs no more than reading its bytes. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include <orlim/json.hpp>

namespace velto {

class PropertyList {
public:
    PropertyList() = delete;

    static constexpr int kMaxNesting = 64;

    // Nothing when the text is not a well-formed XML property list within
    // these limits.
    static std::optional<orlim::Json> parse(std::string_view xml);
};

}  // namespace velto
