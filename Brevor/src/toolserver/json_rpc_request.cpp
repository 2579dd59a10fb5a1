#include "brevor/toolserver/json_rpc_request.hpp"

#include <orlim/json.hpp>

#include "toolserver/json_value_tree.hpp"

namespace brevor {

namespace {

std::optional<JSONValue> optionalMember(const orlim::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return fromJsonTree(*it);
}

}  // namespace

JSONRPCRequest JSONRPCRequest::decode(std::string_view json) {
    const orlim::Json tree = orlim::parseJson(json);
    const orlim::JsonReader reader(tree);
    if (!reader.isObject()) reader.fail("expected a JSON-RPC request object");
    JSONRPCRequest request;
    request.jsonrpc = reader.at("jsonrpc").string();
    request.id = optionalMember(tree, "id");
    request.method = reader.at("method").string();
    request.params = optionalMember(tree, "params");
    return request;
}

}  // namespace brevor
