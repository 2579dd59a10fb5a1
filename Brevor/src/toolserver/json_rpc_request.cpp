#include "brevor/toolserver/json_rpc_request.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/json.hpp>

#include "toolserver/json_value_tree.hpp"

namespace brevor {

namespace {

std::optional<JSONValue> optionalMember(const orlim::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return fromJsonTree(*it);
}

// The text of each top-level "id" member's value as the client wrote it, for
// a number the tree no longer tells apart (1.50 from 1.5, -0 from 0) or cannot
// hold (1e400): the reply must carry the id back exactly as sent. Like the
// tree, the last "id" counts. `json` is known to begin with an object; for a
// text that is not JSON what it finds means nothing.
class IdTextScanner {
public:
    struct Span {
        std::size_t start;
        std::size_t length;
    };

    explicit IdTextScanner(std::string_view json) : m_text(json) {}

    std::vector<Span> findAll() {
        std::vector<Span> found;
        skipSpace();
        ++m_at;  // {
        for (skipSpace(); m_at < m_text.size() && m_text[m_at] != '}'; skipSpace()) {
            const std::string_view key = skipString();
            skipSpace();
            ++m_at;  // :
            skipSpace();
            const std::size_t start = std::min(m_at, m_text.size());
            skipValue();
            if (isId(key)) found.push_back({start, std::min(m_at, m_text.size()) - start});
            skipSpace();
            if (m_at < m_text.size() && m_text[m_at] == ',') ++m_at;
        }
        return found;
    }

    std::optional<std::string_view> find() {
        const std::vector<Span> all = findAll();
        if (all.empty()) return std::nullopt;
        return m_text.substr(all.back().start, all.back().length);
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

// Whether `text` is a JSON number too large for a double, which the parser
// refuses: its sign, or nothing.
std::optional<bool> overflowSign(std::string_view text) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return text.substr(from, at - from);
    };
    const std::string_view whole = digits();
    if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return std::nullopt;
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = digits();
        if (fraction.empty()) return std::nullopt;
    }
    // The power of ten of the first significant digit; a value that large
    // that a double cannot hold it needs it past 300.
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool down = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::string_view power = digits();
        if (power.empty()) return std::nullopt;
        for (char c : power) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (down) exponent = -exponent;
    }
    if (at != text.size()) return std::nullopt;
    if (whole != "0") {
        exponent += static_cast<long long>(whole.size()) - 1;
    } else {
        const std::size_t first = fraction.find_first_not_of('0');
        if (first == std::string_view::npos) return std::nullopt;  // zero
        exponent -= static_cast<long long>(first) + 1;
    }
    if (exponent < 300) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc::result_out_of_range && std::isfinite(value)) return std::nullopt;
    return negative;
}

// A request with a number id beyond a double: the tree of the same text with
// each such top-level id written as 0, and the last id as sent when it is one.
// Nothing when the text is refused for anything else.
struct ReadWithoutHugeIds {
    orlim::Json tree;
    std::optional<JSONValue> lastId;
};

std::optional<ReadWithoutHugeIds> readWithoutHugeIds(std::string_view text) {
    const auto spans = IdTextScanner(text).findAll();
    std::string readable;
    std::size_t copied = 0;
    std::optional<bool> lastSign;
    for (const auto& span : spans) {
        lastSign = overflowSign(text.substr(span.start, span.length));
        if (!lastSign) continue;
        readable.append(text, copied, span.start - copied);
        readable += '0';
        copied = span.start + span.length;
    }
    if (copied == 0) return std::nullopt;
    readable.append(text, copied);
    auto tree = orlim::tryParseOwnedJson(std::move(readable));
    if (!tree) return std::nullopt;
    ReadWithoutHugeIds read{std::move(*tree), std::nullopt};
    if (lastSign) {
        const double infinity = std::numeric_limits<double>::infinity();
        read.lastId = JSONValue::numberWithLiteral(*lastSign ? -infinity : infinity,
                                                   std::string(text.substr(spans.back().start, spans.back().length)));
    }
    return read;
}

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
    orlim::Json tree;
    std::optional<JSONValue> hugeId;
    try {
        tree = orlim::parseJson(json);
    } catch (const orlim::JsonError&) {
        // The parser refuses a number a double cannot hold; an id is only
        // given back, so such an id is read as sent.
        auto read = readWithoutHugeIds(text);
        if (!read) throw;
        tree = std::move(read->tree);
        hugeId = std::move(read->lastId);
    }
    const orlim::JsonReader reader(tree);
    if (!reader.isObject()) reader.fail("expected a JSON-RPC request object");
    JSONRPCRequest request;
    request.jsonrpc = reader.at("jsonrpc").string();
    request.id = optionalMember(tree, "id");
    if (hugeId) {
        request.id = std::move(hugeId);
    } else if (auto it = tree.find("id"); it != tree.end() && (it->is_number_float() || (it->is_number_integer() &&
                                                                                         it->get<std::int64_t>() == 0))) {
        // Read again only for such an id: an integer's text is its value's,
        // but for a zero, which may have come as -0.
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
