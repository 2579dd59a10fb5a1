#include "brevor/toolserver/mcp_request_handler.hpp"

#include <exception>

#include <orlim/text.hpp>

#include "brevor/toolserver/initialize_result.hpp"
#include "brevor/toolserver/tools_call_result.hpp"
#include "brevor/toolserver/tools_list_result.hpp"
#include "toolserver/json_text.hpp"

namespace brevor {

namespace {

template <class Result>
std::string encodeResult(const Result& result, const JSONValue& id) {
    try {
        std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
        jsontext::appendValue(out, id);
        out += ",\"result\":";
        out += result.encode();
        out += '}';
        return out;
    } catch (...) {
        return MCPRequestHandler::kResultEncodingFailure;
    }
}

std::string encodeError(int code, const std::string& message, const JSONValue& id) {
    try {
        std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
        jsontext::appendValue(out, id);
        out += ",\"error\":{\"code\":" + std::to_string(code) + ",";
        jsontext::appendKey(out, "message");
        jsontext::appendString(out, message);
        out += "}}";
        return out;
    } catch (...) {
        return MCPRequestHandler::kErrorEncodingFailure;
    }
}

std::string textResult(std::string text, bool isError, const JSONValue& id) {
    ToolsCallResult result;
    result.content.push_back({"text", std::move(text)});
    result.isError = isError;
    return encodeResult(result, id);
}

}  // namespace

MCPRequestHandler::MCPRequestHandler(std::vector<JamfTool> tools, std::shared_ptr<OrgManager> orgManager)
    : m_tools(std::move(tools)), m_orgManager(std::move(orgManager)) {}

std::optional<std::string> MCPRequestHandler::handle(const JSONRPCRequest& request) const {
    if (!request.id) return std::nullopt;
    const JSONValue& id = *request.id;
    if (request.method == "initialize") {
        InitializeResult result;
        result.protocolVersion = kDefaultProtocolVersion;
        if (request.params) {
            const JSONValue* version = request.params->member("protocolVersion");
            if (version != nullptr && version->stringValue() != nullptr) result.protocolVersion = *version->stringValue();
        }
        result.serverInfo = {kServerName, kServerVersion};
        return encodeResult(result, id);
    }
    if (request.method == "tools/list") {
        ToolsListResult result;
        result.tools.reserve(m_tools.size());
        for (const auto& tool : m_tools) result.tools.emplace_back(tool);
        return encodeResult(result, id);
    }
    if (request.method == "tools/call") return handleToolsCall(request, id);
    return encodeError(JSONRPCErrorCode::methodNotFound, "Method not found: " + request.method, id);
}

std::string MCPRequestHandler::handleToolsCall(const JSONRPCRequest& request, const JSONValue& id) const {
    const JSONValue* nameValue = request.params ? request.params->member("name") : nullptr;
    if (nameValue == nullptr || nameValue->stringValue() == nullptr) {
        return encodeError(JSONRPCErrorCode::invalidParams, "Invalid params: \"name\" is required", id);
    }
    const std::string& name = *nameValue->stringValue();
    const JamfTool* tool = nullptr;
    for (const auto& candidate : m_tools) {
        if (candidate.name == name) {
            tool = &candidate;
            break;
        }
    }
    if (tool == nullptr) return encodeError(JSONRPCErrorCode::invalidParams, "Unknown tool: " + name, id);

    ToolArguments arguments;
    if (const JSONValue* given = request.params->member("arguments"); given != nullptr && given->objectValue()) {
        arguments.insert(given->objectValue()->begin(), given->objectValue()->end());
    }
    std::string missing;
    for (const auto& parameter : tool->parameters) {
        if (parameter.required && !arguments.contains(parameter.name)) {
            if (!missing.empty()) missing += ", ";
            missing += parameter.name;
        }
    }
    if (!missing.empty()) {
        return encodeError(JSONRPCErrorCode::invalidParams, "Missing required argument(s): " + missing, id);
    }

    try {
        std::string output = tool->handler(m_orgManager, arguments);
        if (!orlim::isValidUtf8(output)) output.clear();
        return textResult(std::move(output), false, id);
    } catch (const std::exception& error) {
        return textResult(error.what(), true, id);
    } catch (...) {
        return textResult("Unknown error", true, id);
    }
}

}  // namespace brevor
