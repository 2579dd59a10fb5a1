// A package declared by a playbook; undeclared settings stay absent. A value;
// safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>

#include "brevor/playbooks/playbook_resource_state.hpp"
#include "brevor/packages/package.hpp"

namespace brevor {

struct PlaybookPackage {
    PlaybookPackage(std::string name, std::string fileName, std::int64_t priority,
                    std::optional<std::string> categoryName = std::nullopt,
                    std::optional<std::string> info = std::nullopt, std::optional<std::string> notes = std::nullopt,
                    std::optional<std::string> osRequirements = std::nullopt,
                    std::optional<bool> fillUserTemplate = std::nullopt,
                    std::optional<bool> rebootRequired = std::nullopt, std::optional<bool> osInstall = std::nullopt,
                    std::optional<bool> suppressUpdates = std::nullopt,
                    std::optional<bool> suppressFromDock = std::nullopt,
                    std::optional<bool> suppressEula = std::nullopt,
                    std::optional<bool> suppressRegistration = std::nullopt,
                    std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)),
          fileName(std::move(fileName)),
          priority(priority),
          categoryName(std::move(categoryName)),
          info(std::move(info)),
          notes(std::move(notes)),
          osRequirements(std::move(osRequirements)),
          fillUserTemplate(fillUserTemplate),
          rebootRequired(rebootRequired),
          osInstall(osInstall),
          suppressUpdates(suppressUpdates),
          suppressFromDock(suppressFromDock),
          suppressEula(suppressEula),
          suppressRegistration(suppressRegistration),
          state(state) {}

    std::string name;  // the display name
    std::string fileName;
    std::int64_t priority;
    std::optional<std::string> categoryName;
    std::optional<std::string> info;
    std::optional<std::string> notes;
    std::optional<std::string> osRequirements;
    std::optional<bool> fillUserTemplate;
    std::optional<bool> rebootRequired;
    std::optional<bool> osInstall;
    std::optional<bool> suppressUpdates;
    std::optional<bool> suppressFromDock;
    std::optional<bool> suppressEula;
    std::optional<bool> suppressRegistration;
    std::optional<PlaybookResourceState> state;

    // The package record to create or update, with no id and the caller's
    // category id (categoryName is not read). Undeclared flags are false; the
    // fields a playbook cannot declare stay absent.
    Package toPackage(std::string categoryId) const;

    bool operator==(const PlaybookPackage&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookPackage> {
    std::size_t operator()(const brevor::PlaybookPackage& value) const noexcept;
};
