/*
 * Assembles the read-only and write tool lists by calling each group's builder in a fixed order
 * and moving its tools in. The groups' order in each list is the order of the tools offered. Each
 * call builds every tool again, and nothing checks for repeated tool names.
 */
#include "brevor/toolserver/jamf_tool_catalog.hpp"

#include "toolserver/tools/tool_support.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor {

std::vector<JamfTool> JamfToolCatalog::readOnlyTools() {
    std::vector<JamfTool> catalog;
    // All builders in a braced list must share one type for the loop to deduce builder.
    for (auto builder : {tools::organizationTools, tools::deviceTools, tools::smartGroupTools, tools::staticGroupTools,
                         tools::policyTools, tools::scriptTools, tools::configurationProfileTools, tools::packageTools,
                         tools::extensionAttributeTools, tools::categoryTools, tools::patchComplianceTools}) {
        // Tools are moved out of each builder's temporary vector rather than copied.
        for (auto& tool : builder()) catalog.push_back(std::move(tool));
    }
    return catalog;
}

std::vector<JamfTool> JamfToolCatalog::writeTools() {
    std::vector<JamfTool> catalog;
    for (auto builder : {tools::smartGroupWriteTools, tools::staticGroupWriteTools, tools::policyWriteTools,
                         tools::configurationProfileWriteTools, tools::scriptWriteTools,
                         tools::extensionAttributeWriteTools, tools::packageWriteTools, tools::categoryWriteTools,
                         tools::deviceWriteTools}) {
        for (auto& tool : builder()) catalog.push_back(std::move(tool));
    }
    return catalog;
}

}  // namespace brevor
