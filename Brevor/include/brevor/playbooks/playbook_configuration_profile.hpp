// A macOS configuration profile's general settings declared by a playbook;
// undeclared settings stay absent. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "brevor/playbooks/playbook_resource_state.hpp"

namespace brevor {

struct PlaybookConfigurationProfile {
    explicit PlaybookConfigurationProfile(std::string name, std::optional<std::string> description = std::nullopt,
                                          std::optional<std::string> distributionMethod = std::nullopt,
                                          std::optional<bool> userRemovable = std::nullopt,
                                          std::optional<std::string> level = std::nullopt,
                                          std::optional<std::string> categoryName = std::nullopt,
                                          std::optional<std::string> payloads = std::nullopt,
                                          std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)),
          description(std::move(description)),
          distributionMethod(std::move(distributionMethod)),
          userRemovable(userRemovable),
          level(std::move(level)),
          categoryName(std::move(categoryName)),
          payloads(std::move(payloads)),
          state(state) {}

    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> distributionMethod;  // as the Classic API words it
    std::optional<bool> userRemovable;
    std::optional<std::string> level;  // as the Classic API words it
    std::optional<std::string> categoryName;
    std::optional<std::string> payloads;  // property-list text
    std::optional<PlaybookResourceState> state;

    bool operator==(const PlaybookConfigurationProfile&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookConfigurationProfile> {
    std::size_t operator()(const brevor::PlaybookConfigurationProfile& value) const noexcept;
};
