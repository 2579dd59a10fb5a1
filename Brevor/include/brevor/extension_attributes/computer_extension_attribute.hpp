// A Jamf Pro API computer extension attribute definition and one page of the
// definition list. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/services/list_page.hpp"
#include "brevor/services/unmodelled_fields.hpp"

namespace brevor {

struct ComputerExtensionAttribute {
    enum class DataType { string, integer, date };
    enum class InventoryDisplayType { general, hardware, operatingSystem, userAndLocation, purchasing, extensionAttributes };
    enum class InputType { script, text, popup, directoryServiceAttributeMapping };
    enum class ManageExistingData { retain, delete_ };

    // Raw texts ("STRING", "OPERATING_SYSTEM", ...); lookups are exact and
    // case-sensitive, giving nothing for any other text.
    static std::string_view rawValue(DataType value);
    static std::string_view rawValue(InventoryDisplayType value);
    static std::string_view rawValue(InputType value);
    static std::string_view rawValue(ManageExistingData value);
    static std::optional<DataType> dataTypeFromRawValue(std::string_view text);
    static std::optional<InventoryDisplayType> inventoryDisplayTypeFromRawValue(std::string_view text);
    static std::optional<InputType> inputTypeFromRawValue(std::string_view text);
    static std::optional<ManageExistingData> manageExistingDataFromRawValue(std::string_view text);

    std::string id;
    std::string name;
    std::optional<std::string> description;
    DataType dataType = DataType::string;
    bool enabled = false;
    InventoryDisplayType inventoryDisplayType = InventoryDisplayType::general;
    InputType inputType = InputType::text;
    std::optional<std::string> scriptContents;
    std::optional<std::vector<std::string>> popupMenuChoices;
    std::optional<std::string> ldapAttributeMapping;
    std::optional<bool> ldapExtensionAttributeAllowed;
    std::optional<ManageExistingData> manageExistingData;
    // What the server sent beyond these fields, sent back on update.
    UnmodelledFields unmodelled;

    bool operator==(const ComputerExtensionAttribute&) const = default;
};

using ComputerExtensionAttributeSearchResults = ListPage<ComputerExtensionAttribute>;

}  // namespace brevor
