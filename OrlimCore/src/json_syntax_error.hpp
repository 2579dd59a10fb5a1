// Why a text is not JSON, in our own words and with the place, from the
// parser's report: the parser's own text names the library and quotes
// whatever bytes it stopped at. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlim::json_syntax {

// "<reason> at line <n>, column <n>, near "<the line up to the fault>"" for a
// parse error, where the column counts bytes from 1 and the excerpt is valid
// UTF-8 of a few characters; the reason alone for anything else.
std::string describe(std::string_view text, const nlohmann::json::exception& error);

}  // namespace orlim::json_syntax
