// Text read from a backup (IDs, file names, versions) made safe to print on
// a terminal: a hostile name must not move the cursor, clear the screen or
// reorder what follows. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace velto::cli {

// C0 controls and DEL become "\xNN", C1 controls and the bidirectional
// overrides and isolates "\uNNNN", bytes that are not UTF-8 "\xNN"; all other
// text stays as it is.
std::string terminalSafe(std::string_view text);

}  // namespace velto::cli
