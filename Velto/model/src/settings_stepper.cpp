/*
 * Moves a numeric setting by whole steps within the stepper's lower and upper bounds; a NaN value
 * counts as unset, so it steps to lower and can step either way.
 */
#include "veltomodel/settings_stepper.hpp"

#include <algorithm>
#include <cmath>

namespace velto {

double SettingsStepper::stepped(double value, int steps) const {
    if (std::isnan(value)) {
        return lower;
    }
    // With step 0.5 and upper 10, stepped(9.8, 2) gives 10.8, which is clamped to 10.
    return std::clamp(value + steps * step, lower, upper);
}

bool SettingsStepper::canStepUp(double value) const {
    return std::isnan(value) || value < upper;
}

bool SettingsStepper::canStepDown(double value) const {
    return std::isnan(value) || value > lower;
}

bool SettingsStepper::hasWholePart(double value) {
    // 2^63 is the first double past the signed 64-bit range.
    return std::isfinite(value) && std::trunc(value) >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

}  // namespace velto
