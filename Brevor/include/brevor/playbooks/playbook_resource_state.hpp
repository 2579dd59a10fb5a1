// Whether a playbook wants a declared object to exist. A value; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace brevor {

enum class PlaybookResourceState { present, absent };

std::string_view rawValue(PlaybookResourceState state);
// Exact and case-sensitive; nothing for any other text.
std::optional<PlaybookResourceState> playbookResourceStateFromRawValue(std::string_view text);

}  // namespace brevor
