/*
 * Builds the XML body for writing a policy's general settings and its optional scope. The name,
 * the enabled flag and five trigger flags are always written; the other trigger, the frequency and
 * the category name are written only when set. Text values go through ClassicXMLText, so a
 * character XML cannot hold throws with the field's name, while flags are written directly as true
 * or false.
 */
#include "brevor/policies/policy_general_write.hpp"

#include "brevor/services/classic_xml_text.hpp"

namespace brevor {

namespace {

// Writes <tag>true</tag> or <tag>false</tag>; the tag itself is not escaped, so callers pass fixed
// literal names.
void appendBoolean(std::string& out, const char* tag, bool value) {
    out += '<';
    out += tag;
    out += value ? ">true</" : ">false</";
    out += tag;
    out += '>';
}

}  // namespace

std::string PolicyGeneralWrite::xmlData(const std::optional<ClassicAPIScopeWrite>& scope) const {
    std::string xml = "<policy><general>";
    ClassicXMLText::appendElement(xml, "name", name, "name");
    appendBoolean(xml, "enabled", enabled);
    appendBoolean(xml, "trigger_checkin", triggerCheckin);
    appendBoolean(xml, "trigger_enrollment_complete", triggerEnrollmentComplete);
    appendBoolean(xml, "trigger_login", triggerLogin);
    appendBoolean(xml, "trigger_network_state_changed", triggerNetworkStateChanged);
    appendBoolean(xml, "trigger_startup", triggerStartup);
    if (triggerOther) ClassicXMLText::appendElement(xml, "trigger_other", *triggerOther, "triggerOther");
    if (frequency) ClassicXMLText::appendElement(xml, "frequency", *frequency, "frequency");
    if (categoryName) {
        xml += "<category>";
        ClassicXMLText::appendElement(xml, "name", *categoryName, "categoryName");
        xml += "</category>";
    }
    xml += "</general>";
    if (scope) xml += scope->xmlElement();
    xml += "</policy>";
    return xml;
}

}  // namespace brevor
