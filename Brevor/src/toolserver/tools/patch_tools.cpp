/*
 * Builds the read-only patch compliance tools: one lists the tracked titles, and the others take
 * one title id and return its configuration, its compliance summary or its per-computer report.
 * Each handler resolves the client from orgName (and the id where needed), calls the matching
 * PatchComplianceService method and returns JSON text.
 */
#include "brevor/patch/patch_compliance_service.hpp"
#include "brevor/patch/patch_json.hpp"
#include "brevor/services/list_page_json.hpp"
#include "toolserver/tools/tool_support.hpp"

namespace brevor::tools {

namespace {

// Shared by the three tools that take a title id, so their parameter descriptions stay identical.
const char* const kTitleIdDescription = "Patch software title configuration id";

}  // namespace

std::vector<JamfTool> patchComplianceTools() {
    return {
        {"list_patch_titles", "Lists patch software titles tracked in a Jamf org.", withOrgName(),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = resolve(orgManager, arguments).client;
             // list returns a plain vector, so the result is a JSON array with no totalCount.
             return encodeList(PatchComplianceService(client).list(stop));
         }},
        {"get_patch_title", "Gets a tracked patch software title's configuration by id.",
         withOrgName({textParameter("id", kTitleIdDescription, true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolve(orgManager, arguments, "id");
             return encodeRecord(PatchComplianceService(client).get(id, stop));
         }},
        {"get_patch_summary",
         "Gets a patch title's compliance summary (up-to-date vs. out-of-date computer counts) by id.",
         withOrgName({textParameter("id", kTitleIdDescription, true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolve(orgManager, arguments, "id");
             // summary returns a single record, which is encoded like get with its unmodelled
             // fields cleared.
             return encodeRecord(PatchComplianceService(client).summary(id, stop));
         }},
        {"get_patch_report",
         "Gets per-computer patch version detail for a patch title by id (first page, 100 results).",
         withOrgName({textParameter("id", kTitleIdDescription, true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             // Reads page 0 only, sized by the service's own kDefaultPageSize rather than by
             // kPageSize.
             auto [client, id] = resolve(orgManager, arguments, "id");
             // One page only: the page's totalCount tells the assistant how many rows there are.
             return encodePage(PatchComplianceService(client).report(id, 0, PatchComplianceService::kDefaultPageSize,
                                                                              std::nullopt, std::nullopt, stop));
         }},
    };
}

}  // namespace brevor::tools
