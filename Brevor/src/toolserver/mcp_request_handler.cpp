/*
 * Answers MCP JSON-RPC requests (ping, initialize, tools/list and tools/call) and handles
 * cancellation notifications. Replies are built as JSON text around each result's own encode(),
 * and errors are encoded the same way. While it runs, each tool call is registered under its
 * request id in a shared list, so a notifications/cancelled naming that requestId stops it. The
 * caller's stop token is forwarded to the same stop source. Tool failures come back as successful
 * replies with isError set, while malformed calls get JSON-RPC errors.
 */
#include "brevor/toolserver/mcp_request_handler.hpp"

#include <exception>
#include <list>
#include <mutex>

#include <orlim/text.hpp>

#include "brevor/toolserver/initialize_result.hpp"
#include "brevor/toolserver/tools_call_result.hpp"
#include "brevor/toolserver/tools_list_result.hpp"
#include "brevor/transport/api_error.hpp"
#include "toolserver/json_text.hpp"

namespace brevor {

namespace {

// If encoding throws, for instance on invalid UTF-8 in the result, the handler's preset failure
// reply is returned, so the caller still gets text.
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

// The result of "ping": an empty object.
struct EmptyResult {
    std::string encode() const { return "{}"; }
};

std::string textResult(std::string text, bool isError, const JSONValue& id) {
    ToolsCallResult result;
    // A single text content item; isError marks a tool failure while the JSON-RPC reply itself
    // stays a success.
    result.content.push_back({"text", std::move(text)});
    result.isError = isError;
    return encodeResult(result, id);
}

}  // namespace

// The tool calls running now, each under its request's id, so that a
// cancellation can stop them. Two running calls may share an id; a
// cancellation of that id stops both.
struct MCPRequestHandler::RunningCalls {
    // The tool's token comes from `stop`, which both cancel() and the caller's token can trigger.
    struct Call {
        JSONValue id;
        std::stop_source stop;
    };
    std::mutex mutex;
    // A list, so the iterator each call keeps to its own entry stays valid while other entries are
    // added and erased.
    std::list<Call> calls;
};

MCPRequestHandler::MCPRequestHandler(std::vector<JamfTool> tools, std::shared_ptr<OrgManager> orgManager)
    : m_tools(std::move(tools)), m_orgManager(std::move(orgManager)), m_running(std::make_shared<RunningCalls>()) {}

std::optional<std::string> MCPRequestHandler::handle(const JSONRPCRequest& request, std::stop_token stop) const {
    // Without an id the request is a notification, and nothing is replied whatever its method.
    if (!request.id) {
        if (request.method == "notifications/cancelled") cancel(request);
        return std::nullopt;
    }
    const JSONValue& id = *request.id;
    if (request.method == "ping") return encodeResult(EmptyResult{}, id);
    if (request.method == "initialize") {
        InitializeResult result;
        result.protocolVersion = kDefaultProtocolVersion;
        if (request.params) {
            const JSONValue* version = request.params->member("protocolVersion");
            // The client's requested version is echoed back as given; a missing or non-string one
            // leaves the default.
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
    if (request.method == "tools/call") return handleToolsCall(request, id, std::move(stop));
    return encodeError(JSONRPCErrorCode::methodNotFound, "Method not found: " + request.method, id);
}

void MCPRequestHandler::cancel(const JSONRPCRequest& notification) const {
    const JSONValue* requestId = notification.params ? notification.params->member("requestId") : nullptr;
    // A missing or null requestId cancels nothing. Ids compare by value, so requestId 7.0 stops a
    // call whose id is 7.
    if (requestId == nullptr || requestId->isNull()) return;
    std::lock_guard lock(m_running->mutex);
    for (auto& call : m_running->calls) {
        if (call.id == *requestId) call.stop.request_stop();
    }
}

std::string MCPRequestHandler::handleToolsCall(const JSONRPCRequest& request, const JSONValue& id,
                                               std::stop_token stop) const {
    const JSONValue* nameValue = request.params ? request.params->member("name") : nullptr;
    if (nameValue == nullptr || nameValue->stringValue() == nullptr) {
        return encodeError(JSONRPCErrorCode::invalidParams, "Invalid params: \"name\" is required", id);
    }
    const std::string& name = *nameValue->stringValue();
    const JamfTool* tool = nullptr;
    // The first tool with a matching name wins.
    for (const auto& candidate : m_tools) {
        if (candidate.name == name) {
            tool = &candidate;
            break;
        }
    }
    if (tool == nullptr) return encodeError(JSONRPCErrorCode::invalidParams, "Unknown tool: " + name, id);

    ToolArguments arguments;
    // request.params is known to be non-null here because "name" was found in it. Arguments that
    // are not an object are treated as absent.
    if (const JSONValue* given = request.params->member("arguments"); given != nullptr && given->objectValue()) {
        arguments.insert(given->objectValue()->begin(), given->objectValue()->end());
    }
    std::string missing;
    for (const auto& parameter : tool->parameters) {
        // Every missing required parameter is listed in declaration order, e.g. "Missing required
        // argument(s): a, b"; only presence is checked, not type.
        if (parameter.required && !arguments.contains(parameter.name)) {
            if (!missing.empty()) missing += ", ";
            missing += parameter.name;
        }
    }
    if (!missing.empty()) {
        return encodeError(JSONRPCErrorCode::invalidParams, "Missing required argument(s): " + missing, id);
    }

    // Registered only after validation, so rejected calls never enter the list.
    std::list<RunningCalls::Call>::iterator running;
    {
        std::lock_guard lock(m_running->mutex);
        running = m_running->calls.insert(m_running->calls.end(), RunningCalls::Call{id, {}});
    }
    struct Forget {
        RunningCalls& registry;
        std::list<RunningCalls::Call>::iterator call;
        // Erases the entry on every exit, including exceptions from the tool, so cancel() never
        // reaches a finished call.
        ~Forget() {
            std::lock_guard lock(registry.mutex);
            registry.calls.erase(call);
        }
    } forget{*m_running, running};
    const std::stop_token callStop = running->stop.get_token();
    // Declared after `forget`, so it is destroyed first and the callback is removed before the
    // entry is erased. If the caller's token is already stopped, the callback runs at once and the
    // tool starts with its token stopped.
    const std::stop_callback passOn(stop, [source = running->stop]() mutable { source.request_stop(); });

    try {
        std::string output = tool->handler(m_orgManager, arguments, callStop);
        // Output that is not valid UTF-8 becomes empty text, so the reply can still be encoded.
        if (!orlim::isValidUtf8(output)) output.clear();
        return textResult(std::move(output), false, id);
    } catch (const JamfToolError& error) {
        return textResult(error.message(), true, id);
    } catch (const APIError& error) {
        return textResult(error.errorDescription(), true, id);
    } catch (const std::exception& error) {
        return textResult(error.what(), true, id);
    } catch (...) {
        return textResult("Unknown error", true, id);
    }
}

}  // namespace brevor
