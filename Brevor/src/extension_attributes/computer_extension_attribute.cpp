/*
 * Converts the four enumerations of a computer extension attribute to and from the server's
 * upper-case strings, and decodes and encodes the attribute record as JSON. Both directions use
 * the same pair tables, so one added pair serves rawValue and the matching FromRawValue parser
 * alike. Decoding reads required fields directly and optional ones only when they are present. The
 * rest of the record goes to unmodelled. Encoding starts from those kept fields and writes the
 * modelled keys over them.
 */
#include "brevor/extension_attributes/computer_extension_attribute.hpp"

#include <array>
#include <utility>

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

namespace {

using EA = ComputerExtensionAttribute;

// Each entry pairs an enumerator with its text on the wire. A linear scan is used, since the
// longest table has six entries.
template <class Enum, std::size_t N>
using RawTable = std::array<std::pair<Enum, std::string_view>, N>;

constexpr RawTable<EA::DataType, 3> kDataTypes{{
    {EA::DataType::string, "STRING"}, {EA::DataType::integer, "INTEGER"}, {EA::DataType::date, "DATE"}}};
constexpr RawTable<EA::InventoryDisplayType, 6> kDisplayTypes{{
    {EA::InventoryDisplayType::general, "GENERAL"},
    {EA::InventoryDisplayType::hardware, "HARDWARE"},
    {EA::InventoryDisplayType::operatingSystem, "OPERATING_SYSTEM"},
    {EA::InventoryDisplayType::userAndLocation, "USER_AND_LOCATION"},
    {EA::InventoryDisplayType::purchasing, "PURCHASING"},
    {EA::InventoryDisplayType::extensionAttributes, "EXTENSION_ATTRIBUTES"}}};
constexpr RawTable<EA::InputType, 4> kInputTypes{{
    {EA::InputType::script, "SCRIPT"},
    {EA::InputType::text, "TEXT"},
    {EA::InputType::popup, "POPUP"},
    {EA::InputType::directoryServiceAttributeMapping, "DIRECTORY_SERVICE_ATTRIBUTE_MAPPING"}}};
constexpr RawTable<EA::ManageExistingData, 2> kManageExisting{{
    {EA::ManageExistingData::retain, "RETAIN"}, {EA::ManageExistingData::delete_, "DELETE"}}};

// Returns the text of the first pair whose enumerator matches. A value missing from the table
// yields an empty view, and encode would write that.
template <class Enum, std::size_t N>
std::string_view raw(const RawTable<Enum, N>& table, Enum value) {
    for (const auto& [e, text] : table) {
        if (e == value) return text;
    }
    return {};
}

// The inverse of raw. The comparison is exact and case-sensitive, so "string" yields nullopt,
// while "STRING" yields DataType::string.
template <class Enum, std::size_t N>
std::optional<Enum> lookup(const RawTable<Enum, N>& table, std::string_view text) {
    for (const auto& [e, t] : table) {
        if (t == text) return e;
    }
    return std::nullopt;
}

// Every key that decode reads by name, in order. The list is handed to recordjson::unmodelled
// together with the reader, so keep it in step with decode.
constexpr std::string_view kKeys[] = {
    "id", "name", "description", "dataType", "enabled", "inventoryDisplayType", "inputType", "scriptContents",
    "popupMenuChoices", "ldapAttributeMapping", "ldapExtensionAttributeAllowed", "manageExistingData"};

}  // namespace

std::string_view EA::rawValue(DataType value) { return raw(kDataTypes, value); }
std::string_view EA::rawValue(InventoryDisplayType value) { return raw(kDisplayTypes, value); }
std::string_view EA::rawValue(InputType value) { return raw(kInputTypes, value); }
std::string_view EA::rawValue(ManageExistingData value) { return raw(kManageExisting, value); }
std::optional<EA::DataType> EA::dataTypeFromRawValue(std::string_view text) { return lookup(kDataTypes, text); }
std::optional<EA::InventoryDisplayType> EA::inventoryDisplayTypeFromRawValue(std::string_view text) {
    return lookup(kDisplayTypes, text);
}
std::optional<EA::InputType> EA::inputTypeFromRawValue(std::string_view text) { return lookup(kInputTypes, text); }
std::optional<EA::ManageExistingData> EA::manageExistingDataFromRawValue(std::string_view text) {
    return lookup(kManageExisting, text);
}

EA JsonCoding<EA>::decode(const orlim::JsonReader& reader) {
    EA a;
    a.id = reader.string("id");
    a.name = reader.string("name");
    a.description = reader.optionalString("description");
    // The parser is passed to the reader's enumeration call, so a string not in kDataTypes is
    // handled there, not in this function.
    a.dataType = reader.at("dataType").enumeration<EA::DataType>(&EA::dataTypeFromRawValue);
    a.enabled = reader.boolean("enabled");
    a.inventoryDisplayType =
        reader.at("inventoryDisplayType").enumeration<EA::InventoryDisplayType>(&EA::inventoryDisplayTypeFromRawValue);
    a.inputType = reader.at("inputType").enumeration<EA::InputType>(&EA::inputTypeFromRawValue);
    a.scriptContents = reader.optionalString("scriptContents");
    // If the key is absent, popupMenuChoices keeps its default, and so does manageExistingData
    // below.
    if (auto choices = reader.find("popupMenuChoices")) {
        a.popupMenuChoices = reader.stringArray("popupMenuChoices");
    }
    a.ldapAttributeMapping = reader.optionalString("ldapAttributeMapping");
    a.ldapExtensionAttributeAllowed = reader.optionalBoolean("ldapExtensionAttributeAllowed");
    if (auto manage = reader.find("manageExistingData")) {
        a.manageExistingData = manage->enumeration<EA::ManageExistingData>(&EA::manageExistingDataFromRawValue);
    }
    a.unmodelled = recordjson::unmodelled(reader, kKeys);
    return a;
}

orlim::Json JsonCoding<EA>::encode(const EA& a) {
    // Starting from the unmodelled fields lets a decoded record be written back with its unknown
    // keys kept. The assignments that follow set every modelled key.
    orlim::Json json = recordjson::withUnmodelled(a.unmodelled);
    json["id"] = a.id;
    json["name"] = a.name;
    recordjson::put(json, "description", a.description);
    json["dataType"] = EA::rawValue(a.dataType);
    json["enabled"] = a.enabled;
    json["inventoryDisplayType"] = EA::rawValue(a.inventoryDisplayType);
    json["inputType"] = EA::rawValue(a.inputType);
    recordjson::put(json, "scriptContents", a.scriptContents);
    recordjson::put(json, "popupMenuChoices", a.popupMenuChoices);
    recordjson::put(json, "ldapAttributeMapping", a.ldapAttributeMapping);
    recordjson::put(json, "ldapExtensionAttributeAllowed", a.ldapExtensionAttributeAllowed);
    // When manageExistingData is absent, the key is left out rather than written.
    if (a.manageExistingData) json["manageExistingData"] = EA::rawValue(*a.manageExistingData);
    return json;
}

}  // namespace brevor
