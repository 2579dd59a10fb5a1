/*
 * Builds the XML body for writing a configuration profile's general settings plus an optional
 * scope, in the same way as the policy writer. Every member except name is optional and is emitted
 * only when set. Text goes through ClassicXMLText escaping, which throws an error naming the
 * offending field.
 */
#include "brevor/profiles/configuration_profile_general_write.hpp"

#include "brevor/services/classic_xml_text.hpp"

namespace brevor {

std::string ConfigurationProfileGeneralWrite::xmlData(const std::optional<ClassicAPIScopeWrite>& scope) const {
    std::string xml;
    // Reserves room for the fixed markup plus the name and payloads, with a quarter extra on
    // payloads for escapes; for example, 4000 bytes of payloads reserve 256 + name size + 5000.
    xml.reserve(256 + name.size() + (payloads ? payloads->size() + payloads->size() / 4 : 0));
    xml += "<os_x_configuration_profile><general>";
    ClassicXMLText::appendElement(xml, "name", name, "name");
    if (description) ClassicXMLText::appendElement(xml, "description", *description, "description");
    if (distributionMethod) {
        ClassicXMLText::appendElement(xml, "distribution_method", *distributionMethod, "distributionMethod");
    }
    // The flag is written as a fixed literal, with no escaping needed.
    if (userRemovable) xml += *userRemovable ? "<user_removable>true</user_removable>" : "<user_removable>false</user_removable>";
    if (level) ClassicXMLText::appendElement(xml, "level", *level, "level");
    if (categoryName) {
        xml += "<category>";
        ClassicXMLText::appendElement(xml, "name", *categoryName, "categoryName");
        xml += "</category>";
    }
    if (payloads) ClassicXMLText::appendElement(xml, "payloads", *payloads, "payloads");
    xml += "</general>";
    if (scope) xml += scope->xmlElement();
    xml += "</os_x_configuration_profile>";
    return xml;
}

}  // namespace brevor
