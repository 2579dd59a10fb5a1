/*
 * Turns a stored JSON value into the text a key's codec decodes. Strings pass unchanged, booleans
 * become true or false, and integers become decimal. Whole floats are written as integers, so 10.0
 * reads as "10". Other floats go through formatDouble, and null, arrays and objects give no text.
 */
#include "kelvar/managed_config_source.hpp"

#include <cmath>
#include <cstdint>

namespace kelvar {

std::optional<std::string> normalizedPreferenceString(const orlim::Json& value) {
    switch (value.type()) {
    case orlim::Json::value_t::string:
        return value.get_ref<const std::string&>();
    case orlim::Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case orlim::Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case orlim::Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case orlim::Json::value_t::number_float: {
        double number = value.get<double>();
        // 2^63 itself does not fit; everything whole below it does, exactly.
        constexpr double kLimit = 9223372036854775808.0;
        // Example: 1e18 passes and gives "1000000000000000000"; 1e19 is above the limit and gives
        // formatDouble's "1e+19".
        if (std::isfinite(number) && number == std::trunc(number) && number > -kLimit && number < kLimit) {
            return std::to_string(static_cast<std::int64_t>(number));
        }
        return orlim::formatDouble(number);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace kelvar
