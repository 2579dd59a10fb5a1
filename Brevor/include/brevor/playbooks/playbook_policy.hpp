// A policy's general settings declared by a playbook; undeclared settings
// stay absent. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "brevor/playbooks/playbook_resource_state.hpp"
#include "brevor/policies/policy_general_write.hpp"

namespace brevor {

struct PlaybookPolicy {
    explicit PlaybookPolicy(std::string name, std::optional<bool> enabled = std::nullopt,
                            std::optional<std::string> trigger = std::nullopt,
                            std::optional<bool> triggerCheckin = std::nullopt,
                            std::optional<bool> triggerEnrollmentComplete = std::nullopt,
                            std::optional<bool> triggerLogin = std::nullopt,
                            std::optional<bool> triggerNetworkStateChanged = std::nullopt,
                            std::optional<bool> triggerStartup = std::nullopt,
                            std::optional<std::string> triggerOther = std::nullopt,
                            std::optional<std::string> frequency = std::nullopt,
                            std::optional<std::string> categoryName = std::nullopt,
                            std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)),
          enabled(enabled),
          trigger(std::move(trigger)),
          triggerCheckin(triggerCheckin),
          triggerEnrollmentComplete(triggerEnrollmentComplete),
          triggerLogin(triggerLogin),
          triggerNetworkStateChanged(triggerNetworkStateChanged),
          triggerStartup(triggerStartup),
          triggerOther(std::move(triggerOther)),
          frequency(std::move(frequency)),
          categoryName(std::move(categoryName)),
          state(state) {}

    std::string name;
    std::optional<bool> enabled;
    // One trigger word, the older way of declaring a trigger; it counts only
    // when none of the six trigger fields below is declared.
    std::optional<std::string> trigger;
    std::optional<bool> triggerCheckin;
    std::optional<bool> triggerEnrollmentComplete;
    std::optional<bool> triggerLogin;
    std::optional<bool> triggerNetworkStateChanged;
    std::optional<bool> triggerStartup;
    std::optional<std::string> triggerOther;  // a custom event name
    std::optional<std::string> frequency;     // as the Classic API words it
    std::optional<std::string> categoryName;
    std::optional<PlaybookResourceState> state;

    // The general settings to create or update. Undeclared, the policy is
    // disabled and each trigger flag false; the trigger word counts only when
    // no trigger field is declared (even as false).
    PolicyGeneralWrite toWrite() const;

    bool operator==(const PlaybookPolicy&) const = default;

private:
    struct Triggers {
        bool checkin = false;
        bool enrollmentComplete = false;
        bool login = false;
        bool networkStateChanged = false;
        bool startup = false;
        std::optional<std::string> other;
    };
    // One of the five words in any letter case sets its flag; any other text
    // is a custom event name, kept as written.
    static Triggers legacyTriggerMapping(const std::optional<std::string>& word);
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookPolicy> {
    std::size_t operator()(const brevor::PlaybookPolicy& value) const noexcept;
};
