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

// Finds the text of the top-level "id" as the client wrote it, for a number
// the tree holds only as a double: the reply must carry the id back exactly
// as sent. Like the tree, the last "id" counts.
class IdLiteralFinder : public nlohmann::json_sax<orlim::Json> {
public:
    std::optional<std::string> literal;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t& text) override {
        if (m_depth == 1 && m_atId) literal = text;
        return value(true);
    }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override {
        if (m_depth == 1) m_atId = name == "id";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value at the top level of the object that is not a number written as a double.
    bool value(bool isLiteral = false) {
        if (m_depth == 1 && m_atId && !isLiteral) literal.reset();
        return true;
    }
    bool open() {
        value();
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    bool m_atId = false;
};

}  // namespace

JSONRPCRequest JSONRPCRequest::decode(std::string_view json) {
    const orlim::Json tree = orlim::parseJson(json);
    const orlim::JsonReader reader(tree);
    if (!reader.isObject()) reader.fail("expected a JSON-RPC request object");
    JSONRPCRequest request;
    request.jsonrpc = reader.at("jsonrpc").string();
    request.id = optionalMember(tree, "id");
    if (auto it = tree.find("id"); it != tree.end() && it->is_number_float()) {
        // Read again only for such an id; the text is known to be JSON.
        IdLiteralFinder finder;
        if (orlim::Json::sax_parse(json.begin(), json.end(), &finder) && finder.literal) {
            request.id = JSONValue::numberWithLiteral(it->get<double>(), *finder.literal);
        }
    }
    request.method = reader.at("method").string();
    request.params = optionalMember(tree, "params");
    return request;
}

}  // namespace brevor
