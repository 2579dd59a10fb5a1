// A Classic API reference member that may be missing, for every record that
// carries one. Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "brevor/policies/policy_json.hpp"

namespace brevor {

// Nothing when `key` is missing; present, it must decode.
std::optional<ClassicReference> optionalReference(const orlim::JsonReader& reader, std::string_view key);

}  // namespace brevor
