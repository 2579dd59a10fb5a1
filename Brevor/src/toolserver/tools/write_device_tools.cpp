// Computer inventory records: the general name and asset tag, and removal
// from the inventory.
#include "brevor/inventory/device_json.hpp"
#include "brevor/inventory/device_service.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor::tools {

// Computers can only be updated or removed here; both tools take the computer id as a required
// text argument.
std::vector<JamfTool> deviceWriteTools() {
    return {
        {"update_device",
         "Updates a computer's name and/or asset tag. Computers are enrolled, not created, so there's no "
         "create_device.",
         withOrgName({textParameter("id", "Computer id", true), textParameter("name", "Computer name", false),
                      textParameter("assetTag", "Asset tag", false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string id = JamfTool::stringArgument(arguments, "id");
             // name and assetTag are both optional and reach updateGeneral as read, absent ones
             // included; the tool reads no stored record itself and encodes whatever record
             // updateGeneral returns.
             const auto name = JamfTool::optionalStringArgument(arguments, "name");
             const auto assetTag = JamfTool::optionalStringArgument(arguments, "assetTag");
             const auto client = JamfTool::apiClientForWrite(orgName, orgManager);
             return encodeRecord(DeviceService(client).updateGeneral(id, name, assetTag, stop));
         }},
        {"delete_device", "Removes a computer from Jamf's inventory (does not unenroll or wipe the device itself).",
         withOrgName({textParameter("id", "Computer id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             // Removal runs through DeviceService::remove, and the confirmation carries only the
             // id that was given, not a server reply.
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             DeviceService(client).remove(id, stop);
             return deleteConfirmation(id);
         }},
    };
}

}  // namespace brevor::tools
