// One decoded JSON-RPC 2.0 request of the tool server, and the error numbers
// the request handler replies with. Immutable values; safe to share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <brevor/toolserver/json_value.hpp>

namespace brevor {

struct JSONRPCRequest {
    // Reads one JSON object: "jsonrpc" and "method" must be texts; "id" and
    // "params" may be anything and are absent when missing or null; other
    // keys are ignored. A number id that no 64-bit integer holds keeps the
    // text it was written as, so the reply carries it back unchanged. Throws orlim::JsonError when the text is not JSON, is
    // not an object, or lacks a text "jsonrpc" or "method".
    static JSONRPCRequest decode(std::string_view json);

    std::string jsonrpc;  // not examined
    std::optional<JSONValue> id;
    std::string method;
    std::optional<JSONValue> params;
};

struct JSONRPCErrorCode {
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidParams = -32602;
    static constexpr int internalError = -32603;
};

}  // namespace brevor
