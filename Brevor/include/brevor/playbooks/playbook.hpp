// A playbook document: the Jamf Pro objects one organisation's server should
// (or should not) have, in the order a run applies them, with an optional
// schedule for the host that runs it. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevor/playbooks/playbook_resource.hpp"
#include "brevor/playbooks/playbook_schedule.hpp"

namespace brevor {

struct Playbook {
    explicit Playbook(std::string name, std::optional<std::string> description = std::nullopt,
                      std::optional<PlaybookSchedule> schedule = std::nullopt,
                      std::vector<PlaybookResource> resources = {})
        : name(std::move(name)),
          description(std::move(description)),
          schedule(std::move(schedule)),
          resources(std::move(resources)) {}

    std::string name;
    std::optional<std::string> description;
    std::optional<PlaybookSchedule> schedule;
    std::vector<PlaybookResource> resources;

    bool operator==(const Playbook&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::Playbook> {
    std::size_t operator()(const brevor::Playbook& value) const noexcept;
};
