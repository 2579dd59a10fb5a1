// A computer extension attribute declared by a playbook; undeclared settings
// stay absent. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevor/playbooks/jamf_model_enums.hpp"
#include "brevor/playbooks/playbook_resource_state.hpp"

namespace brevor {

struct PlaybookComputerExtensionAttribute {
    using DataType = jamf_model::AttributeDataType;
    using InventoryDisplayType = jamf_model::AttributeInventoryDisplayType;
    using InputType = jamf_model::AttributeInputType;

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
    std::optional<std::vector<std::string>> popupMenuChoices;
    std::optional<std::string> ldapAttributeMapping;
    std::optional<PlaybookResourceState> state;

    bool operator==(const PlaybookComputerExtensionAttribute&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookComputerExtensionAttribute> {
    std::size_t operator()(const brevor::PlaybookComputerExtensionAttribute& value) const noexcept;
};
