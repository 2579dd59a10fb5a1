/*
 * Builds the general part of a policy write from a playbook policy. When any per-trigger field is
 * declared, the triggers come from those fields. Otherwise the single legacy trigger word is
 * mapped to one flag, or kept as the other-trigger text when it is unknown.
 */
#include "brevor/playbooks/playbook_policy.hpp"

#include <orlim/text.hpp>

namespace brevor {

// The comparison ignores case, so "checkin" and "Checkin" both set checkin. An unmatched word
// keeps its original spelling in other. No word at all gives all flags false and no other text.
PlaybookPolicy::Triggers PlaybookPolicy::legacyTriggerMapping(const std::optional<std::string>& word) {
    Triggers triggers;
    if (!word) return triggers;
    const std::string upper = orlim::uppercased(*word);
    if (upper == "CHECKIN") {
        triggers.checkin = true;
    } else if (upper == "ENROLLMENT_COMPLETE") {
        triggers.enrollmentComplete = true;
    } else if (upper == "LOGIN") {
        triggers.login = true;
    } else if (upper == "NETWORK_STATE_CHANGED") {
        triggers.networkStateChanged = true;
    } else if (upper == "STARTUP") {
        triggers.startup = true;
    } else {
        triggers.other = *word;
    }
    return triggers;
}

PolicyGeneralWrite PlaybookPolicy::toWrite() const {
    // Declaring even one field, such as triggerLogin: false, turns the legacy trigger off
    // entirely, and the undeclared flags become false.
    const bool anyTriggerDeclared = triggerCheckin.has_value() || triggerEnrollmentComplete.has_value() ||
                                    triggerLogin.has_value() || triggerNetworkStateChanged.has_value() ||
                                    triggerStartup.has_value() || triggerOther.has_value();
    Triggers triggers;
    if (anyTriggerDeclared) {
        triggers = Triggers{triggerCheckin.value_or(false),
                            triggerEnrollmentComplete.value_or(false),
                            triggerLogin.value_or(false),
                            triggerNetworkStateChanged.value_or(false),
                            triggerStartup.value_or(false),
                            triggerOther};
    } else {
        triggers = legacyTriggerMapping(trigger);
    }
    PolicyGeneralWrite write;
    write.name = name;
    // An undeclared enabled writes false rather than keeping the server's current value.
    write.enabled = enabled.value_or(false);
    write.triggerCheckin = triggers.checkin;
    write.triggerEnrollmentComplete = triggers.enrollmentComplete;
    write.triggerLogin = triggers.login;
    write.triggerNetworkStateChanged = triggers.networkStateChanged;
    write.triggerStartup = triggers.startup;
    write.triggerOther = triggers.other;
    write.frequency = frequency;
    write.categoryName = categoryName;
    return write;
}

}  // namespace brevor
