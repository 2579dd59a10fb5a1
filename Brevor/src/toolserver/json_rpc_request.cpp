#include "brevor/toolserver/json_rpc_request.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <orlim/json.hpp>

#include "toolserver/json_value_tree.hpp"

namespace brevor {

namespace {

std::optional<JSONValue> optionalMember(const orlim::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return fromJsonTree(*it);
}

// The text of the top-level "id" member's value as the client wrote it, for
// a number the tree no longer tells apart (1.50 from 1.5, -0 from 0): the
// reply must carry the id back exactly as sent. Like the tree, the last "id"
// counts. `json` is known to be one JSON object.
class IdTextScanner {
public:
    explicit IdTextScanner(std::string_view json) : m_text(json) {}

    std::optional<std::string_view> find() {
        std::optional<std::string_view> found;
        skipSpace();
        ++m_at;  // {
        for (skipSpace(); m_at < m_text.size() && m_text[m_at] != '}'; skipSpace()) {
            const std::string_view key = skipString();
            skipSpace();
            ++m_at;  // :
            skipSpace();
            const std::size_t start = m_at;
            skipValue();
            if (isId(key)) found = m_text.substr(start, m_at - start);
            skipSpace();
            if (m_at < m_text.size() && m_text[m_at] == ',') ++m_at;
        }
        return found;
    }

private:
    static bool isId(std::string_view quoted) {
        if (quoted == "\"id\"") return true;
        // An escaped spelling of the key, such as "\u0069d".
        if (quoted.find('\\') == std::string_view::npos || quoted.size() > 64) return false;
        const auto key = orlim::tryParseJson(quoted);
        return key && key->is_string() && key->get_ref<const std::string&>() == "id";
    }
    void skipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    // A string with its quotes, from its opening quote.
    std::string_view skipString() {
        const std::size_t start = m_at++;
        while (m_at < m_text.size() && m_text[m_at] != '"') m_at += m_text[m_at] == '\\' ? 2 : 1;
        ++m_at;
        return m_text.substr(start, std::min(m_at, m_text.size()) - start);
    }
    void skipValue() {
        std::size_t depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                skipString();
            } else if (c == '{' || c == '[') {
                ++depth;
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return;
                --depth;
                ++m_at;
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                return;
            } else {
                ++m_at;
            }
            if (depth == 0 && (c == '"' || c == '}' || c == ']')) return;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

JSONRPCRequest JSONRPCRequest::decode(std::string_view json) {
    // Anything but an object is refused before the parser reads it whole: a
    // parser that fails at the end of megabytes of blank space spends long
    // describing them. The parser skips a byte order mark; so does this.
    std::string_view text = json;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || text[first] != '{') {
        throw orlim::JsonError({}, "expected a JSON-RPC request object");
    }
    const orlim::Json tree = orlim::parseJson(json);
    const orlim::JsonReader reader(tree);
    if (!reader.isObject()) reader.fail("expected a JSON-RPC request object");
    JSONRPCRequest request;
    request.jsonrpc = reader.at("jsonrpc").string();
    request.id = optionalMember(tree, "id");
    // Read again only for such an id: an integer's text is its value's,
    // but for a zero, which may have come as -0.
    if (auto it = tree.find("id");
        it != tree.end() && (it->is_number_float() || (it->is_number_integer() && it->get<std::int64_t>() == 0))) {
        if (auto literal = IdTextScanner(text).find(); literal && (it->is_number_float() || *literal == "-0")) {
            request.id =
                JSONValue::numberWithLiteral(it->is_number_float() ? it->get<double>() : -0.0, std::string(*literal));
        }
    }
    request.method = reader.at("method").string();
    request.params = optionalMember(tree, "params");
    return request;
}

}  // namespace brevor
