// Scripts, computer extension attributes and categories of the Jamf Pro API:
// creates, merging updates (the stored record with only the given fields
// replaced) and deletes.
#include "brevor/categories/category_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/scripts/script_service.hpp"
#include "brevor/toolserver/jamf_tool_json.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor::tools {

namespace {

using Choices = std::vector<std::string>;

// Priority a category is created with when the call gives none; the description of
// create_category's priority parameter states the same 9, so the two must stay in step.
constexpr std::int64_t kDefaultCategoryPriority = 9;

// Builds the parameter list for both script tools: orgName first, then, for update only, a
// required id, then name, which is required only on create, then six optional text fields, so
// create gets eight parameters and update nine.
std::vector<JamfToolParameter> scriptParameters(bool update) {
    std::vector<JamfToolParameter> parameters{orgNameParameter()};
    if (update) parameters.push_back(textParameter("id", "Script id", true));
    parameters.push_back(textParameter("name", "Script name", !update));
    // Each pair is a parameter name and its description, and none of these six is required in
    // either tool, so a call may leave any of them out.
    for (auto [name, description] : {std::pair{"scriptContents", "The script's shell contents"},
                                     {"info", "Info notes"},
                                     {"notes", "Notes"},
                                     {"priority", "BEFORE, AFTER, or AT_REBOOT"},
                                     {"categoryName", "Category name"},
                                     {"osRequirements", "OS requirements string"}}) {
        parameters.push_back(textParameter(name, description, false));
    }
    return parameters;
}


// No value when the argument is absent; a given text goes through Script::priorityFromRawValue,
// and mergeScript changes the priority only when a value comes back from it.
std::optional<Script::Priority> scriptPriority(const ToolArguments& arguments) {
    auto text = JamfTool::optionalStringArgument(arguments, "priority");
    return text ? Script::priorityFromRawValue(*text) : std::nullopt;
}

// The optional fields both script tools take from the arguments.
void mergeScript(Script& script, const ToolArguments& arguments) {
    replaceIfGiven(script.info, arguments, "info");
    replaceIfGiven(script.notes, arguments, "notes");
    // Assigned only when a priority was given and converted, so an omitted argument keeps the
    // stored priority on update and leaves a new script's default on create.
    if (auto priority = scriptPriority(arguments)) script.priority = priority;
    replaceIfGiven(script.categoryName, arguments, "categoryName");
    replaceIfGiven(script.osRequirements, arguments, "osRequirements");
    replaceIfGiven(script.scriptContents, arguments, "scriptContents");
}

// Shared by the create and update extension attribute tools; the handlers themselves store choices
// and script contents whatever inputType is.
const char* const kPopupDescription = "JSON array of strings (only used when inputType is POPUP)";
const char* const kScriptContentsDescription = "Script contents (only used when inputType is SCRIPT)";

}  // namespace

// Create starts from a default Script, update starts from the stored one, and delete sends only
// the id; the same mergeScript call fills the optional fields of both writes.
std::vector<JamfTool> scriptWriteTools() {
    return {
        {"create_script", "Creates a Script.", scriptParameters(false),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             Script script;
             // name is the only field create requires; every other field comes from mergeScript
             // when given.
             script.name = JamfTool::stringArgument(arguments, "name");
             mergeScript(script, arguments);
             // The create reply is reduced to the new record's id.
             return idConfirmation(ScriptService(client).create(script, stop));
         }},
        {"update_script",
         "Updates a Script. Only the fields you provide are changed \xE2\x80\x94 everything else keeps its current "
         "value.",
         scriptParameters(true),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             const ScriptService service(client);
             // Reading the stored record before merging is what keeps each field the call leaves
             // out: update sends the full record, changed only where arguments were given.
             Script script = service.get(id, stop);
             replaceIfGiven(script.name, arguments, "name");
             mergeScript(script, arguments);
             // Unlike create, the update returns the whole record the service gives back.
             return encodeRecord(service.update(id, script, stop));
         }},
        {"delete_script", "Deletes a Script.", withOrgName({textParameter("id", "Script id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             ScriptService(client).remove(id, stop);
             // The confirmation echoes the id that was given; the delete itself yields nothing to
             // return.
             return deleteConfirmation(id);
         }},
    };
}

std::vector<JamfTool> extensionAttributeWriteTools() {
    using Attribute = ComputerExtensionAttribute;
    return {
        {"create_extension_attribute",
         "Creates a computer Extension Attribute definition. dataType is STRING, INTEGER, or DATE; inputType is "
         "SCRIPT, TEXT, POPUP, or DIRECTORY_SERVICE_ATTRIBUTE_MAPPING; popupMenuChoices is a JSON array of strings "
         "(only used when inputType is POPUP).",
         withOrgName({textParameter("name", "Extension attribute name", true),
                      textParameter("description", "Description", false),
                      textParameter("dataType", "STRING, INTEGER, or DATE", false),
                      {"enabled", "Whether the attribute is enabled", Type::boolean, false},
                      textParameter("inputType", "SCRIPT, TEXT, POPUP, or DIRECTORY_SERVICE_ATTRIBUTE_MAPPING", false),
                      textParameter("scriptContents", kScriptContentsDescription, false),
                      textParameter("popupMenuChoices", kPopupDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             Attribute attribute;
             // Decoded from a JSON string argument and assigned as decoded, whatever inputType is.
             attribute.popupMenuChoices = JamfTool::decodeJSONArgument<Choices>(arguments, "popupMenuChoices");
             attribute.name = JamfTool::stringArgument(arguments, "name");
             attribute.description = JamfTool::optionalStringArgument(arguments, "description");
             // dataType starts as STRING, and only the exact, case-sensitive texts INTEGER or DATE
             // change it, so the dereference below relies on dataTypeFromRawValue knowing both;
             // any other text, such as "date" or "STRING", leaves STRING.
             attribute.dataType = Attribute::DataType::string;
             if (auto text = JamfTool::optionalStringArgument(arguments, "dataType")) {
                 if (*text == "INTEGER" || *text == "DATE")
                     attribute.dataType = *Attribute::dataTypeFromRawValue(*text);
             }
             // An attribute is created enabled unless the call passes false.
             attribute.enabled = JamfTool::optionalBoolArgument(arguments, "enabled").value_or(true);
             // Not a parameter of either tool: every attribute created here gets the general
             // display type.
             attribute.inventoryDisplayType = Attribute::InventoryDisplayType::general;
             const auto inputText = JamfTool::optionalStringArgument(arguments, "inputType");
             // An absent inputType, or one inputTypeFromRawValue does not recognise, falls back to
             // TEXT.
             attribute.inputType = (inputText ? Attribute::inputTypeFromRawValue(*inputText) : std::nullopt)
                                       .value_or(Attribute::InputType::text);
             // Stored as given even when inputType is not SCRIPT.
             attribute.scriptContents = JamfTool::optionalStringArgument(arguments, "scriptContents");
             return idConfirmation(ComputerExtensionAttributeService(client).create(attribute, stop));
         }},
        {"update_extension_attribute",
         "Updates a computer Extension Attribute definition. Only the fields you provide are changed "
         "\xE2\x80\x94 everything else keeps its current value.",
         withOrgName({textParameter("id", "Extension attribute id", true),
                      textParameter("name", "Extension attribute name", false),
                      textParameter("description", "Description", false),
                      {"enabled", "Whether the attribute is enabled", Type::boolean, false},
                      textParameter("scriptContents", kScriptContentsDescription, false),
                      textParameter("popupMenuChoices", kPopupDescription, false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             const ComputerExtensionAttributeService service(client);
             // The stored record is the base, so dataType, inputType and the display type, which
             // update takes no argument for, are sent back unchanged.
             Attribute attribute = service.get(id, stop);
             // Choices are replaced only by a given, decoded list; an omitted argument keeps the
             // stored ones.
             if (auto choices = JamfTool::decodeJSONArgument<Choices>(arguments, "popupMenuChoices")) {
                 attribute.popupMenuChoices = std::move(choices);
             }
             if (auto name = JamfTool::optionalStringArgument(arguments, "name")) attribute.name = *name;
             replaceIfGiven(attribute.description, arguments, "description");
             // enabled changes only when given, so an omitted one does not fall back to true as it
             // does on create.
             if (auto enabled = JamfTool::optionalBoolArgument(arguments, "enabled")) attribute.enabled = *enabled;
             replaceIfGiven(attribute.scriptContents, arguments, "scriptContents");
             return encodeRecord(service.update(id, attribute, stop));
         }},
        {"delete_extension_attribute", "Deletes a computer Extension Attribute definition.",
         withOrgName({textParameter("id", "Extension attribute id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             ComputerExtensionAttributeService(client).remove(id, stop);
             return deleteConfirmation(id);
         }},
    };
}

// Categories get only a create tool here.
std::vector<JamfTool> categoryWriteTools() {
    return {
        {"create_category",
         "Creates a Category. Brevor has no update/delete for categories \xE2\x80\x94 none is implemented here "
         "either.",
         withOrgName({textParameter("name", "Category name", true),
                      {"priority", "Install/grouping priority (default 9 if omitted)", Type::integer, false}}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             Category category;
             category.name = JamfTool::stringArgument(arguments, "name");
             // An omitted priority becomes kDefaultCategoryPriority; a given one, zero included,
             // is kept as it is.
             category.priority =
                 JamfTool::optionalIntArgument(arguments, "priority").value_or(kDefaultCategoryPriority);
             return idConfirmation(CategoryService(client).create(category, stop));
         }},
    };
}

}  // namespace brevor::tools
