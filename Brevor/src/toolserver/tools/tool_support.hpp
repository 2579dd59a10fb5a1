// What the tool builders share: parameter lists, the arguments every handler
// reads first, and the JSON text of records as tool results. Stateless; any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

#include "brevor/services/list_page.hpp"
#include "brevor/toolserver/jamf_tool.hpp"
#include "brevor/toolserver/jamf_tool_catalog.hpp"
#include "brevor/transport/api_client.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor::tools {

using Type = JamfToolParameter::ParameterType;

inline JamfToolParameter orgNameParameter() {
    return {"orgName", JamfToolCatalog::kOrgNameDescription, Type::string, true};
}
inline JamfToolParameter textParameter(std::string name, std::string description, bool required) {
    return {std::move(name), std::move(description), Type::string, required};
}
// orgName, then the tool's own.
inline std::vector<JamfToolParameter> withOrgName(std::vector<JamfToolParameter> rest = {}) {
    rest.insert(rest.begin(), orgNameParameter());
    return rest;
}

// A record as the tool shows it: the fields it models, nothing the server
// sent besides (those are kept only to be sent back on a replace).
template <class T>
orlim::Json recordJson(T value) {
    if constexpr (requires { value.unmodelled; }) value.unmodelled = {};
    return JsonCoding<T>::encode(value);
}
template <class T>
orlim::Json listJson(const std::vector<T>& values) {
    orlim::Json array = orlim::Json::array();
    for (const auto& value : values) array.push_back(recordJson(value));
    return array;
}
template <class T>
orlim::Json pageJson(const ListPage<T>& page) {
    return orlim::Json{{"totalCount", page.totalCount}, {"results", listJson(page.results)}};
}

template <class T>
std::string encodeRecord(const T& value) {
    return JamfTool::encode(recordJson(value));
}
template <class T>
std::string encodeList(const std::vector<T>& values) {
    return JamfTool::encode(listJson(values));
}
template <class T>
std::string encodePage(const ListPage<T>& page) {
    return JamfTool::encode(pageJson(page));
}

// The page a list tool reads when no name is given: the server's first.
inline constexpr std::int64_t kFirstPage = 0;
inline constexpr std::int64_t kPageSize = 100;

// The first steps of every handler that works on one organisation: orgName,
// then the tool's required argument when it has one (so a missing id is
// reported before an unknown organisation), then the organisation's client.
struct Resolved {
    std::shared_ptr<APIClient> client;
    std::string required;  // empty when the tool has no required argument
};
inline Resolved resolve(const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments,
                        std::string_view requiredName = {}) {
    const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
    std::string required;
    if (!requiredName.empty()) required = JamfTool::stringArgument(arguments, requiredName);
    return {JamfTool::apiClient(orgName, orgManager), std::move(required)};
}

// The read-only tools of each family, in catalogue order.
std::vector<JamfTool> organizationTools();
std::vector<JamfTool> deviceTools();
std::vector<JamfTool> smartGroupTools();
std::vector<JamfTool> staticGroupTools();
std::vector<JamfTool> policyTools();
std::vector<JamfTool> scriptTools();
std::vector<JamfTool> configurationProfileTools();
std::vector<JamfTool> packageTools();
std::vector<JamfTool> extensionAttributeTools();
std::vector<JamfTool> categoryTools();
std::vector<JamfTool> patchComplianceTools();

}  // namespace brevor::tools
