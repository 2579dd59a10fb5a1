// The program entry: picks the command named by the first argument, runs it
// and turns every failure into one "veltoctl: <message>" on standard error.
// One call per process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velto::cli {

// `arguments` is the argument vector without the program path. Returns the
// exit status: 0, or 1 after a failure or problems found by verify. Never throws.
int dispatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace velto::cli
