// Pieces of the replies' JSON text, written in member order as the records
// declare it: texts with "/" escaped, and JSONValues. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "brevor/toolserver/json_value.hpp"

namespace brevor::jsontext {

// A quoted JSON string. Throws orlim::JsonError when `text` is not valid UTF-8.
void appendString(std::string& out, std::string_view text);
// `"key":` for an ASCII key.
void appendKey(std::string& out, std::string_view key);
inline void appendValue(std::string& out, const JSONValue& value) { out += value.encode(); }

}  // namespace brevor::jsontext
