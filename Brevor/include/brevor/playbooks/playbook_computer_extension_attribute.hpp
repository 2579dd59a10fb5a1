// A computer extension attribute declared by a playbook; undeclared settings
// stay absent. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevor/extension_attributes/computer_extension_attribute.hpp"
#include "brevor/playbooks/playbook_resource_state.hpp"

namespace brevor {

// The three aliases reuse the record's own enumerations, so a declared data type, display type or
// input type already has the type the attribute record holds.
struct PlaybookComputerExtensionAttribute {
    using DataType = ComputerExtensionAttribute::DataType;
    using InventoryDisplayType = ComputerExtensionAttribute::InventoryDisplayType;
    using InputType = ComputerExtensionAttribute::InputType;

    // Only the name is required. Each other parameter defaults to nullopt, which marks that
    // setting as undeclared rather than empty or false. Enumerations, bools and the state are
    // copied; strings and the choice list are moved.
    explicit PlaybookComputerExtensionAttribute(
        std::string name, std::optional<std::string> description = std::nullopt,
        std::optional<DataType> dataType = std::nullopt, std::optional<bool> enabled = std::nullopt,
        std::optional<InventoryDisplayType> inventoryDisplayType = std::nullopt,
        std::optional<InputType> inputType = std::nullopt, std::optional<std::string> scriptContents = std::nullopt,
        std::optional<std::vector<std::string>> popupMenuChoices = std::nullopt,
        std::optional<std::string> ldapAttributeMapping = std::nullopt,
        std::optional<PlaybookResourceState> state = std::nullopt)
        : name(std::move(name)),
          description(std::move(description)),
          dataType(dataType),
          enabled(enabled),
          inventoryDisplayType(inventoryDisplayType),
          inputType(inputType),
          scriptContents(std::move(scriptContents)),
          popupMenuChoices(std::move(popupMenuChoices)),
          ldapAttributeMapping(std::move(ldapAttributeMapping)),
          state(state) {}

    std::string name;
    std::optional<std::string> description;
    std::optional<DataType> dataType;
    std::optional<bool> enabled;
    std::optional<InventoryDisplayType> inventoryDisplayType;
    std::optional<InputType> inputType;
    std::optional<std::string> scriptContents;
    // An absent list and a declared empty list are kept apart, because the optional tells them
    // apart.
    std::optional<std::vector<std::string>> popupMenuChoices;
    std::optional<std::string> ldapAttributeMapping;
    // When absent, PlaybookResource::state() reports present.
    std::optional<PlaybookResourceState> state;

    // The attribute record to create or update, with no id. Undeclared, the
    // data type is STRING, the attribute enabled, shown under GENERAL and
    // collected as TEXT.
    ComputerExtensionAttribute toAttribute() const;

    // Compares every member, optionals included. So a dataType left undeclared and one declared as
    // STRING are unequal, even though toAttribute may give the same record for both.
    bool operator==(const PlaybookComputerExtensionAttribute&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookComputerExtensionAttribute> {
    std::size_t operator()(const brevor::PlaybookComputerExtensionAttribute& value) const noexcept;
};
