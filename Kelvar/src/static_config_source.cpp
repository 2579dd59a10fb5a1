/*
 * Looks a name up in the public values table and returns a copy of its text, or nothing when it is
 * absent.
 */
#include "kelvar/static_config_source.hpp"

namespace kelvar {

std::optional<std::string> StaticConfigSource::rawValue(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace kelvar
