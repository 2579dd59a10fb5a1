// A place settings come from, handing each value over as text, and the one
// rule that turns a stored JSON value into that text. Implementations say
// whether they are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

namespace kelvar {

class ManagedConfigSource {
public:
    virtual ~ManagedConfigSource() = default;

    // The setting's text, or nothing when this source has no usable value.
    virtual std::optional<std::string> rawValue(std::string_view name) const = 0;
};

// A stored value as text: a string unchanged; a Boolean "true" or "false"; an
// integer its decimal digits; a floating-point number that is whole and fits
// a signed 64-bit integer as those digits ("10"), any other in its shortest
// form ("2.5"). Null, arrays and objects give nothing.
std::optional<std::string> normalizedPreferenceString(const orlim::Json& value);

}  // namespace kelvar
