// The usage text, printed for help and after an unknown command.
#pragma once

#include <string_view>

namespace velto::cli {

// Without a line break after the last line; printing adds one.
extern const std::string_view kUsage;

}  // namespace velto::cli
