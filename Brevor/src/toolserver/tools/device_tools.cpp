/*
 * Builds the computer inventory tools: a list tool that reads one page of computers with an
 * optional RSQL filter, and a get tool for one computer by id. Both request the GENERAL and
 * HARDWARE sections and return JSON text.
 */
#include "brevor/inventory/device_json.hpp"
#include "brevor/inventory/device_service.hpp"
#include "brevor/services/list_page_json.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

std::vector<JamfTool> deviceTools() {
    return {
        {"list_devices",
         "Lists computers in a Jamf org's inventory. Optionally filter with an RSQL expression, e.g. "
         "hardware.serialNumber==\"C02ABC123\".",
         withOrgName({textParameter("filter", "RSQL filter expression", false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = resolve(orgManager, arguments).client;
             PageQuery query;
             query.sections = {"GENERAL", "HARDWARE"};
             // Stays empty when no filter is given, so the page is unfiltered.
             query.filter = JamfTool::optionalStringArgument(arguments, "filter");
             return encodePage(DeviceService(client).list(query, stop));
         }},
        {"get_device", "Gets a single computer's full inventory record by id.",
         withOrgName({textParameter("id", "Computer id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolve(orgManager, arguments, "id");
             // The id text from resolve is passed as is, with the same two sections the list asks
             // for.
             return encodeRecord(DeviceService(client).get(id, {"HARDWARE", "GENERAL"}, stop));
         }},
    };
}

}  // namespace brevor::tools
