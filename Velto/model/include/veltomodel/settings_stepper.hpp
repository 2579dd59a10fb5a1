// How a settings stepper moves: bounds and step size. A value outside the
// bounds (forced by the organisation or edited by hand) is shown as it is;
// a step brings it back inside. A plain value; safe to share between threads.
#pragma once

#include <cstdint>

namespace velto {

struct SettingsStepper {
    double lower = 0;
    double upper = 0;
    double step = 1;

    // `steps` steps up (negative: down) from `value`, kept within the bounds;
    // a value that is not a number steps from the lower bound.
    double stepped(double value, int steps) const;
    bool canStepUp(double value) const;
    bool canStepDown(double value) const;

    // The whole-number part of `value`, when it has one within 64 bits.
    static bool hasWholePart(double value);
};

}  // namespace velto
