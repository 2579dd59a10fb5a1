/*
 * Turns a playbook's declared extension attribute into the service's attribute record, and gives
 * each undeclared optional setting a fixed default.
 */
#include "brevor/playbooks/playbook_computer_extension_attribute.hpp"

namespace brevor {

ComputerExtensionAttribute PlaybookComputerExtensionAttribute::toAttribute() const {
    ComputerExtensionAttribute attribute;
    attribute.name = name;
    attribute.description = description;
    // The defaults are string data, enabled, general display and text input, so an attribute that
    // declares none of these still gets a complete record.
    attribute.dataType = dataType.value_or(DataType::string);
    attribute.enabled = enabled.value_or(true);
    attribute.inventoryDisplayType = inventoryDisplayType.value_or(InventoryDisplayType::general);
    attribute.inputType = inputType.value_or(InputType::text);
    attribute.scriptContents = scriptContents;
    attribute.popupMenuChoices = popupMenuChoices;
    attribute.ldapAttributeMapping = ldapAttributeMapping;
    return attribute;
}

}  // namespace brevor
