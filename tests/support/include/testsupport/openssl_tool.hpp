// Runs the `openssl` command-line tool from a test, so known answers can be
// checked against an implementation other than our own. Safe from several
// threads (each call starts its own process).
#pragma once

#include <string>
#include <vector>

namespace velto::testing {

// Runs `openssl` with `arguments` (each passed as one word, no shell
// expansion) and returns its standard output. Throws std::runtime_error with
// the tool's standard error when it exits with a non-zero status.
std::string runOpenssl(const std::vector<std::string>& arguments);

}  // namespace velto::testing
