// The Jamf Pro model enumerations that playbook resources declare: how a smart
// group criterion joins the one before it, when a script runs, and how a
// computer extension attribute collects and shows its value. Each is stored as
// its exact, case-sensitive text. They stand in for the enumerations of the
// typed group, script and extension attribute records until those exist, and
// are then to become aliases of them. Values; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace brevor::jamf_model {

enum class CriterionAndOr { and_, or_ };
enum class ScriptPriority { BEFORE, AFTER, AT_REBOOT };
enum class AttributeDataType { STRING, INTEGER, DATE };
enum class AttributeInventoryDisplayType {
    GENERAL,
    HARDWARE,
    OPERATING_SYSTEM,
    USER_AND_LOCATION,
    PURCHASING,
    EXTENSION_ATTRIBUTES,
};
enum class AttributeInputType { SCRIPT, TEXT, POPUP, DIRECTORY_SERVICE_ATTRIBUTE_MAPPING };

std::string_view rawValue(CriterionAndOr value);
std::string_view rawValue(ScriptPriority value);
std::string_view rawValue(AttributeDataType value);
std::string_view rawValue(AttributeInventoryDisplayType value);
std::string_view rawValue(AttributeInputType value);

// Nothing for any text but the case's own.
std::optional<CriterionAndOr> criterionAndOrFromRawValue(std::string_view text);
std::optional<ScriptPriority> scriptPriorityFromRawValue(std::string_view text);
std::optional<AttributeDataType> attributeDataTypeFromRawValue(std::string_view text);
std::optional<AttributeInventoryDisplayType> attributeInventoryDisplayTypeFromRawValue(std::string_view text);
std::optional<AttributeInputType> attributeInputTypeFromRawValue(std::string_view text);

}  // namespace brevor::jamf_model
