// A smart computer group declared by a playbook, identified on the server by
// its name; undeclared settings stay absent. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevor/groups/smart_group.hpp"
#include "brevor/playbooks/playbook_resource_state.hpp"
#include "brevor/playbooks/playbook_smart_group_criterion.hpp"

namespace brevor {

struct PlaybookSmartGroup {
    explicit PlaybookSmartGroup(std::string name, std::optional<std::string> description = std::nullopt,
                                std::optional<std::vector<PlaybookSmartGroupCriterion>> criteria = std::nullopt,
                                std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)), description(std::move(description)), criteria(std::move(criteria)), state(state) {}

    std::string name;
    std::optional<std::string> description;
    // Absent leaves the server's criteria alone; an empty list clears them.
    std::optional<std::vector<PlaybookSmartGroupCriterion>> criteria;
    std::optional<PlaybookResourceState> state;

    // The declared criteria as the server's records, priorities 0, 1, … in
    // order, an undeclared join "and", undeclared parentheses left absent.
    // Empty when none are declared: callers that write must tell that apart
    // themselves, since an empty list clears the server's criteria.
    std::vector<SmartGroupCriterion> resolvedCriteria() const;

    bool operator==(const PlaybookSmartGroup&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookSmartGroup> {
    std::size_t operator()(const brevor::PlaybookSmartGroup& value) const noexcept;
};
