// What the write tools share: the first steps of a handler that changes one
// organisation's server and the confirmation records of tools that have no
// server record to return. Stateless; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

// orgName, then the tool's required text argument when it has one, then the
// organisation's client; an organisation name more than one has is refused.
inline Resolved resolveForWrite(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                                std::string_view requiredName = {}) {
    const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
    std::string required;
    if (!requiredName.empty()) required = JamfTool::stringArgument(arguments, requiredName);
    return {JamfTool::apiClientForWrite(orgName, orgManager), std::move(required)};
}

inline std::shared_ptr<APIClient> writeClient(const std::shared_ptr<OrgManager>& orgManager,
                                              const ToolArguments& arguments) {
    return JamfTool::apiClientForWrite(JamfTool::stringArgument(arguments, "orgName"), orgManager);
}

// {"id": "<id>"}: an id always as a JSON string, Classic integers in decimal.
inline std::string idConfirmation(const std::string& id) {
    return JamfTool::encode(orlim::Json{{"id", id}});
}
// {"id": "<the id given>", "status": "deleted"}.
inline std::string deleteConfirmation(const std::string& id) {
    return JamfTool::encode(orlim::Json{{"id", id}, {"status", "deleted"}});
}

// Sets `field` when the argument is given; an absent one never clears it.
inline void replaceIfGiven(std::string& field, const ToolArguments& arguments, const char* name) {
    if (auto value = JamfTool::optionalStringArgument(arguments, name)) field = std::move(*value);
}
inline void replaceIfGiven(std::optional<std::string>& field, const ToolArguments& arguments, const char* name) {
    if (auto value = JamfTool::optionalStringArgument(arguments, name)) field = std::move(value);
}

// The write tools of each kind of object, in catalogue order.
std::vector<JamfTool> smartGroupWriteTools();
std::vector<JamfTool> staticGroupWriteTools();
std::vector<JamfTool> policyWriteTools();
std::vector<JamfTool> configurationProfileWriteTools();
std::vector<JamfTool> scriptWriteTools();
std::vector<JamfTool> extensionAttributeWriteTools();
std::vector<JamfTool> packageWriteTools();
std::vector<JamfTool> categoryWriteTools();
std::vector<JamfTool> deviceWriteTools();

}  // namespace brevor::tools
