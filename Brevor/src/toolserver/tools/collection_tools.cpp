// The Jamf Pro API collections whose services share one shape: scripts,
// packages, computer extension attributes and categories.
#include "brevor/categories/category_json.hpp"
#include "brevor/categories/category_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/packages/package_json.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/scripts/script_service.hpp"
#include "brevor/services/list_page_json.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

namespace {

// With a name, the exact matches from the first page of the server's matches
// that holds one (pages are read until one does or the matches end); without,
// the first page of the list, whose totalCount tells how many there are.
template <class Service>
std::string listCollection(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                           std::stop_token stop) {
    // Only orgName is read here: no required argument is named, so resolve leaves its required
    // field empty.
    const auto client = resolve(orgManager, arguments).client;
    const Service service(client);
    if (auto name = JamfTool::optionalStringArgument(arguments, "nameFilter")) {
        // search returns a plain vector, so the result is a JSON array with no totalCount.
        return encodeList(service.search(*name, stop));
    }
    // Without a name, only the first page of up to kPageSize (100) records is read; the emitted
    // totalCount lets the assistant see when more exist.
    return encodePage(service.list(kFirstPage, kPageSize, std::nullopt, std::nullopt, stop));
}

// The id stays the text that resolve read and is handed to the service's get as is. The record is
// encoded with its unmodelled fields cleared.
template <class Service>
std::string getRecord(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                      std::stop_token stop) {
    auto [client, id] = resolve(orgManager, arguments, "id");
    return encodeRecord(Service(client).get(id, stop));
}

}  // namespace

// Each family gives a list tool, whose optional nameFilter switches it to exact-name search, and a
// get tool by id. Both tools take orgName first through withOrgName.
std::vector<JamfTool> scriptTools() {
    return {
        {"list_scripts", "Lists Scripts in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact script name to search for", false)}),
         listCollection<ScriptService>},
        {"get_script", "Gets a Script's full detail, including its contents, by id.",
         withOrgName({textParameter("id", "Script id", true)}), getRecord<ScriptService>},
    };
}

std::vector<JamfTool> packageTools() {
    return {
        {"list_packages", "Lists Packages in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact package name to search for", false)}),
         listCollection<PackageService>},
        {"get_package", "Gets a Package's full metadata (category, hashes, install behavior) by id.",
         withOrgName({textParameter("id", "Package id", true)}), getRecord<PackageService>},
    };
}

// Both handlers are the shared templates instantiated for ComputerExtensionAttributeService, so
// that service must offer the same search, list and get calls as the others.
std::vector<JamfTool> extensionAttributeTools() {
    return {
        {"list_extension_attributes",
         "Lists computer Extension Attributes in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact extension attribute name to search for", false)}),
         listCollection<ComputerExtensionAttributeService>},
        {"get_extension_attribute", "Gets a computer Extension Attribute's full detail by id.",
         withOrgName({textParameter("id", "Extension attribute id", true)}),
         getRecord<ComputerExtensionAttributeService>},
    };
}

// Categories have only a list tool. Its handler is written inline because CategoryService::list
// takes one optional argument fewer than the two that listCollection passes.
std::vector<JamfTool> categoryTools() {
    return {
        {"list_categories", "Lists Categories in a Jamf org, optionally filtered by an exact name match.",
         withOrgName({textParameter("nameFilter", "Exact category name to search for", false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = resolve(orgManager, arguments).client;
             const CategoryService service(client);
             if (auto name = JamfTool::optionalStringArgument(arguments, "nameFilter")) {
                 return encodeList(service.search(*name, stop));
             }
             // The same first page of 100 as in listCollection, with a single empty optional to
             // match this service's list.
             return encodePage(service.list(kFirstPage, kPageSize, std::nullopt, stop));
         }},
    };
}

}  // namespace brevor::tools
