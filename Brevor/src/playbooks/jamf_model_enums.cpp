/*
 * Maps five enumerations to and from their exact texts through constexpr EnumTexts tables.
 * rawValue looks up a case's text, and the FromRawValue functions scan their table for an exact,
 * case-sensitive match, returning nullopt for unknown text. A case left out of its table makes
 * rawValue return an empty view. The size in each table's type must equal its number of entries.
 */
#include "brevor/playbooks/jamf_model_enums.hpp"

#include "playbooks/enum_texts.hpp"

namespace brevor::jamf_model {
namespace {

constexpr EnumTexts<CriterionAndOr, 2> kAndOr{{{{CriterionAndOr::and_, "and"}, {CriterionAndOr::or_, "or"}}}};
// The texts are the upper-case enumerator spellings, so "before" does not parse.
constexpr EnumTexts<ScriptPriority, 3> kPriority{{{{ScriptPriority::BEFORE, "BEFORE"},
                                                   {ScriptPriority::AFTER, "AFTER"},
                                                   {ScriptPriority::AT_REBOOT, "AT_REBOOT"}}}};
constexpr EnumTexts<AttributeDataType, 3> kDataType{{{{AttributeDataType::STRING, "STRING"},
                                                      {AttributeDataType::INTEGER, "INTEGER"},
                                                      {AttributeDataType::DATE, "DATE"}}}};
// The six display types are written exactly as the texts listed here, and parsing accepts only
// these spellings.
constexpr EnumTexts<AttributeInventoryDisplayType, 6> kDisplayType{
    {{{AttributeInventoryDisplayType::GENERAL, "GENERAL"},
      {AttributeInventoryDisplayType::HARDWARE, "HARDWARE"},
      {AttributeInventoryDisplayType::OPERATING_SYSTEM, "OPERATING_SYSTEM"},
      {AttributeInventoryDisplayType::USER_AND_LOCATION, "USER_AND_LOCATION"},
      {AttributeInventoryDisplayType::PURCHASING, "PURCHASING"},
      {AttributeInventoryDisplayType::EXTENSION_ATTRIBUTES, "EXTENSION_ATTRIBUTES"}}}};
// The long mapping name is matched whole; no shorter form parses.
constexpr EnumTexts<AttributeInputType, 4> kInputType{
    {{{AttributeInputType::SCRIPT, "SCRIPT"},
      {AttributeInputType::TEXT, "TEXT"},
      {AttributeInputType::POPUP, "POPUP"},
      {AttributeInputType::DIRECTORY_SERVICE_ATTRIBUTE_MAPPING, "DIRECTORY_SERVICE_ATTRIBUTE_MAPPING"}}}};

}  // namespace

std::string_view rawValue(CriterionAndOr value) { return kAndOr.text(value); }
std::string_view rawValue(ScriptPriority value) { return kPriority.text(value); }
std::string_view rawValue(AttributeDataType value) { return kDataType.text(value); }
std::string_view rawValue(AttributeInventoryDisplayType value) { return kDisplayType.text(value); }
std::string_view rawValue(AttributeInputType value) { return kInputType.text(value); }

// Each parser is the inverse of the rawValue above it, so a value written by rawValue parses back
// to the same case.
std::optional<CriterionAndOr> criterionAndOrFromRawValue(std::string_view text) { return kAndOr.parse(text); }
std::optional<ScriptPriority> scriptPriorityFromRawValue(std::string_view text) { return kPriority.parse(text); }
std::optional<AttributeDataType> attributeDataTypeFromRawValue(std::string_view text) {
    return kDataType.parse(text);
}
std::optional<AttributeInventoryDisplayType> attributeInventoryDisplayTypeFromRawValue(std::string_view text) {
    return kDisplayType.parse(text);
}
std::optional<AttributeInputType> attributeInputTypeFromRawValue(std::string_view text) {
    return kInputType.parse(text);
}

}  // namespace brevor::jamf_model
