// A script declared by a playbook; undeclared settings stay absent. A value;
// safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "brevor/playbooks/playbook_resource_state.hpp"
#include "brevor/scripts/script.hpp"

namespace brevor {

struct PlaybookScript {
    using Priority = Script::Priority;

    explicit PlaybookScript(std::string name, std::optional<std::string> info = std::nullopt,
                            std::optional<std::string> notes = std::nullopt,
                            std::optional<Priority> priority = std::nullopt,
                            std::optional<std::string> categoryName = std::nullopt,
                            std::optional<std::string> osRequirements = std::nullopt,
                            std::optional<std::string> scriptContents = std::nullopt,
                            std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)),
          info(std::move(info)),
          notes(std::move(notes)),
          priority(priority),
          categoryName(std::move(categoryName)),
          osRequirements(std::move(osRequirements)),
          scriptContents(std::move(scriptContents)),
          state(state) {}

    std::string name;
    std::optional<std::string> info;
    std::optional<std::string> notes;
    std::optional<Priority> priority;
    std::optional<std::string> categoryName;
    std::optional<std::string> osRequirements;
    std::optional<std::string> scriptContents;
    std::optional<PlaybookResourceState> state;

    // The script record to create or update: no id, no category id, no
    // parameters; the rest as declared.
    Script toScript() const;

    bool operator==(const PlaybookScript&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookScript> {
    std::size_t operator()(const brevor::PlaybookScript& value) const noexcept;
};
