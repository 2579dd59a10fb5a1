// A setting's resolved value and where it came from. Plain values; safe to
// share between threads when Value is.
#pragma once

namespace kelvar {

enum class ManagedConfigOrigin {
    mdm,             // forced by the organisation's policy
    userSetting,     // the user's own setting
    builtInDefault,  // no source gave a decodable value
};

template <class Value>
struct ResolvedValue {
    Value value;
    ManagedConfigOrigin origin;

    // A forced value is shown locked and never overridden by the user.
    bool isLocked() const { return origin == ManagedConfigOrigin::mdm; }

    friend bool operator==(const ResolvedValue&, const ResolvedValue&) = default;
};

}  // namespace kelvar
