// Reads the secret or sealed value a command works on: from its operand, or
// one line of standard input. From a terminal the line is read without echo.
#pragma once

#include <optional>
#include <string>

namespace velto::cli {

// `given` when present and not empty; otherwise one line of standard input
// with its line break (LF or CR LF) removed. Fails with "empty secret" for an
// empty line or at end of input.
std::string readSecret(const std::optional<std::string>& given);

}  // namespace velto::cli
