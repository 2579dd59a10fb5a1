#include "orlim/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "json_syntax_error.hpp"
#include "orlim/text.hpp"
#include "orlim/unicode_scalars.hpp"

namespace orlim {

namespace {

std::string joinPath(const std::string& path, const std::string& what) {
    return path.empty() ? what : path + ": " + what;
}

const char* kindName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a Boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "an unsupported value";
    }
}

// Validates UTF-8 strictly (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

void writeString(std::string& out, const std::string& s, bool escapeSlashes) {
    if (!isValidUtf8(s)) {
        throw JsonError({}, "string is not valid UTF-8");
    }
    out.push_back('"');
    appendJsonEscaped(out, s, escapeSlashes);
    out.push_back('"');
}

void writeNumberFloat(std::string& out, double d) {
    if (!std::isfinite(d)) {
        throw JsonError({}, "number is not finite");
    }
    // Whole values print as integers so 10 and 10.0 give the same bytes.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

// A string value this long is decoded here into a buffer of its final size:
// the parser grows its token a character at a time and then copies it, which
// costs three to four times the string (a 64 MiB script, 265 MB).
constexpr std::size_t kLongStringBytes = 256 * 1024;

// A run of white space this long outside strings is given to the parser as
// one space: the parser keeps every byte it reads since its last value for
// its error report.
constexpr std::size_t kLongBlankBytes = 4096;

// A part of the text the parser does not read: the bytes between the quotes
// of a long string value, which is decoded here, or a long run of white
// space, of which the parser reads the first byte only.
struct Cut {
    std::size_t begin;
    std::size_t end;
    bool blank = false;
    std::size_t ordinal = 0;  // a string's number among all strings, keys included, in document order
    std::size_t size = 0;     // of a string's value
    std::size_t at = 0;       // where the parser's count goes on after it
    std::size_t removed = 0;  // bytes the parser does not count there
};

struct Scan {
    bool withinDepth = true;
    // In the text's order, then one that begins nowhere.
    std::vector<Cut> cuts;
    // The first control character inside a string, where the parser stops
    // at the latest.
    std::size_t firstControlInString = std::numeric_limits<std::size_t>::max();
};

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<std::size_t> decodeString(std::string_view raw, char* out);

// Counts the nesting of brackets outside strings, and finds the long string
// values the parser would accept and the long runs of white space. Exact for
// every text the parser accepts; for any other text the parser fails anyway.
// Run before the parser so that no tree deeper than kMaxJsonDepth is ever
// built.
Scan scan(std::string_view text) {
    Scan result;
    int depth = 0;
    std::size_t strings = 0;
    const char* const start = text.data();
    const char* p = start;
    const char* const end = p + text.size();
    while (p != end) {
        switch (*p++) {
            case '"': {
                const char* const open = p;
                while (p != end && *p != '"') {
                    if (*p == '\\' && p + 1 != end) ++p;  // to the escaped byte
                    const auto at = static_cast<std::size_t>(p - start);
                    if (static_cast<unsigned char>(*p) < 0x20 && at < result.firstControlInString) {
                        result.firstControlInString = at;
                    }
                    ++p;
                }
                const char* const close = p;
                if (p != end) ++p;
                const std::size_t ordinal = strings++;
                if (static_cast<std::size_t>(close - open) < kLongStringBytes || close == end) break;
                const char* next = p;
                while (next != end && isJsonSpace(*next)) ++next;
                // A key stays with the parser: only values are handed back.
                if (next != end && *next == ':') break;
                const std::string_view raw(open, static_cast<std::size_t>(close - open));
                // One the parser refuses is left to it to describe.
                if (const std::optional<std::size_t> size = decodeString(raw, nullptr)) {
                    result.cuts.push_back({static_cast<std::size_t>(open - start),
                                           static_cast<std::size_t>(close - start), false, ordinal, *size});
                }
                break;
            }
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth) {
                    result.withinDepth = false;
                    return result;
                }
                break;
            case ']':
            case '}': --depth; break;
            case ' ':
            case '\t':
            case '\n':
            case '\r': {
                const char* const blank = p - 1;
                while (p != end && isJsonSpace(*p)) ++p;
                if (static_cast<std::size_t>(p - blank) >= kLongBlankBytes) {
                    result.cuts.push_back({static_cast<std::size_t>(blank - start),
                                           static_cast<std::size_t>(p - start), true});
                }
                break;
            }
            default: break;
        }
    }
    std::size_t removed = 0;
    for (Cut& c : result.cuts) {
        const std::size_t kept = c.blank ? 1 : 0;
        c.at = c.begin - removed + kept;
        c.removed = c.end - c.begin - kept;
        removed += c.removed;
    }
    constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
    result.cuts.push_back({nowhere, nowhere, false, nowhere});
    return result;
}

// The size of the value of the text between a string's quotes, written to
// `out` when given; nothing for anything the parser would refuse, which is
// then left to the parser to describe. `out` may be where `raw` is or before
// it: escapes only shrink, so nothing is written ahead of what was read.
// Writing is a second pass over a text the first accepted: its UTF-8 is not
// checked again.
std::optional<std::size_t> decodeString(std::string_view raw, char* out) {
    if (!out && !isValidUtf8(raw)) return std::nullopt;
    std::size_t written = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        if (out) std::memmove(out + written, bytes, count);
        written += count;
    };
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t run = i;
        while (i < raw.size() && raw[i] != '\\' && static_cast<unsigned char>(raw[i]) >= 0x20) ++i;
        put(raw.data() + run, i - run);
        if (i == raw.size()) break;
        if (raw[i] != '\\') return std::nullopt;
        ++i;
        std::string decoded;
        if (!appendJsonUnescaped(raw, i, decoded)) return std::nullopt;
        put(decoded.data(), decoded.size());
    }
    return written;
}

// The text as the parser reads it: the cuts left out, and a line break, tab
// or carriage return outside strings given as a space. The parser keeps every
// byte it reads since its last value for its error report and spells out each
// control character there in eight bytes, so megabytes of brackets and line
// breaks took seconds to refuse; outside strings they mean what a space
// means, and places are counted in bytes. Before `plain`, the first control
// character inside a string, every one is outside strings; the parser stops
// there at the latest.
class Feed {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Feed(const char* text, std::size_t at, const Cut* next, std::size_t plain)
        : m_text(text), m_at(at), m_next(next), m_plain(plain) {}

    char operator*() const {
        const char c = m_text[m_at];
        return (c == '\n' || c == '\r' || c == '\t') && m_at < m_plain ? ' ' : c;
    }

    Feed& operator++() {
        if (m_at == m_next->begin) {
            // A long blank, read as its first byte.
            m_at = m_next++->end;
        } else if (++m_at == m_next->begin && !m_next->blank) {
            // A long string's contents: the closing quote comes next.
            m_at = m_next++->end;
        }
        return *this;
    }

    Feed operator++(int) {
        Feed before = *this;
        ++*this;
        return before;
    }

    bool operator==(const Feed& other) const { return m_at == other.m_at; }

private:
    const char* m_text;
    std::size_t m_at;
    const Cut* m_next;
    std::size_t m_plain;
};

// Builds the tree from the parser's events as the parser's own builder does,
// with each long string's value decoded from the text when the parser reaches
// it, but the one that takes an owned buffer, which take() fills. Parse errors
// are placed in the text as given.
class TreeBuilder {
public:
    // `inPlace`: the cut whose value takes the buffer of `owned`, whose
    // contents `text` is.
    TreeBuilder(std::string_view text, const std::vector<Cut>& cuts, bool allowExceptions, const Cut* inPlace,
                std::string* owned)
        : m_text(text), m_cuts(cuts), m_nextString(cuts.data()), m_allowExceptions(allowExceptions),
          m_inPlace(inPlace), m_owned(owned) {
        skipBlanks();
    }

    bool failed() const { return m_failed; }

    // Called once the parser has returned: until then it reads the buffer,
    // which a string freed by a later duplicate key would take with it. So
    // the buffer goes only to the string of `inPlace` that is still in the
    // tree, decoded over the start of the buffer (a value is never longer
    // than its text).
    Json take() {
        if (m_held && !m_failed) {
            const Cut& cut = *m_inPlace;
            decodeString(m_text.substr(cut.begin, cut.end - cut.begin), m_owned->data());
            m_owned->resize(cut.size);
            *m_held = std::move(*m_owned);
        }
        return std::move(m_root);
    }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(value); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }

    bool string(std::string& value) {
        if (m_nextString->ordinal != m_strings++) return add(value);
        const Cut& cut = *m_nextString++;
        skipBlanks();
        if (&cut == m_inPlace) {
            hold(place(std::string()));
            return true;
        }
        std::string decoded(cut.size, '\0');
        decodeString(m_text.substr(cut.begin, cut.end - cut.begin), decoded.data());
        return add(std::move(decoded));
    }

    bool start_object(std::size_t) {
        m_open.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(std::string& key) {
        ++m_strings;
        m_member = &m_open.back()->get_ref<Json::object_t&>()[key];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        m_open.push_back(place(Json::value_t::array));
        return true;
    }
    bool end_array() { return close(); }

    template <class Error>
    bool parse_error(std::size_t, const std::string&, const Error& error) {
        m_failed = true;
        if (!m_allowExceptions) return false;
        if constexpr (std::is_same_v<Error, Json::parse_error>) {
            // The place in the text that was given, for the description.
            std::size_t byte = error.byte;
            for (const Cut& c : m_cuts) {
                if (c.at >= error.byte) break;
                byte += c.removed;
            }
            if (byte != error.byte) throw Json::parse_error::create(error.id, byte, error.what(), nullptr);
        }
        throw error;
    }

private:
    void skipBlanks() {
        while (m_nextString->blank) ++m_nextString;
    }

    // Keeps the string of `node`, which take() fills, and the member that
    // leads towards it in each enclosing object: a later duplicate of one of
    // those keys replaces it. The string itself stays where it is when its
    // node moves, as a list grows.
    void hold(Json* node) {
        m_held = node->get_ptr<std::string*>();
        m_heldBy.clear();
        for (std::size_t level = 0; level < m_open.size(); ++level) {
            const Json* down = level + 1 < m_open.size() ? m_open[level + 1] : node;
            m_heldBy.push_back(m_open[level]->is_object() ? down : nullptr);
        }
    }

    bool close() {
        m_open.pop_back();
        // That object can no longer replace a member.
        if (m_heldBy.size() > m_open.size()) m_heldBy.resize(m_open.size());
        return true;
    }

    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    // The last of duplicate keys wins, as it does for the parser.
    template <class Value>
    Json* place(Value&& value) {
        if (m_open.empty()) {
            m_root = Json(std::forward<Value>(value));
            return &m_root;
        }
        if (m_open.back()->is_array()) {
            Json::array_t& array = m_open.back()->get_ref<Json::array_t&>();
            array.emplace_back(std::forward<Value>(value));
            return &array.back();
        }
        const std::size_t level = m_open.size() - 1;
        if (level < m_heldBy.size() && m_heldBy[level] == m_member) {
            m_held = nullptr;
            m_heldBy.clear();
        }
        *m_member = Json(std::forward<Value>(value));
        return m_member;
    }

    std::string_view m_text;
    const std::vector<Cut>& m_cuts;
    const Cut* m_nextString;
    std::size_t m_strings = 0;
    bool m_allowExceptions;
    const Cut* m_inPlace;
    std::string* m_owned;
    std::string* m_held = nullptr;
    std::vector<const Json*> m_heldBy;  // per open level; none for a list
    bool m_failed = false;
    Json m_root;
    std::vector<Json*> m_open;
    Json* m_member = nullptr;
};

// Parses `text` through the parser's events. When the text is `owned`, its
// buffer becomes the longest string when that string is most of it: a
// document that is mostly one text costs its size once, and a long list
// with a script in it does not keep its size in the script.
Json parseScanned(std::string_view text, const Scan& found, bool allowExceptions, std::string* owned) {
    const Cut* inPlace = nullptr;
    if (owned) {
        for (const Cut& c : found.cuts) {
            const bool string = !c.blank && c.end <= text.size();
            if (string && (!inPlace || c.size > inPlace->size)) inPlace = &c;
        }
        if (inPlace && 2 * inPlace->size < owned->capacity()) inPlace = nullptr;
    }
    TreeBuilder builder(text, found.cuts, allowExceptions, inPlace, owned);
    const Feed first(text.data(), 0, found.cuts.data(), found.firstControlInString);
    const Feed last(text.data(), text.size(), &found.cuts.back(), found.firstControlInString);
    Json::sax_parse(first, last, &builder);
    if (builder.failed()) return Json(Json::value_t::discarded);
    return builder.take();
}

const std::string kTooDeep = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

struct Writer {
    bool pretty;
    bool escapeSlashes;
    std::string out;

    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void write(const Json& v, int depth) {
        if (depth >= kMaxJsonDepth && (v.is_array() || v.is_object())) {
            throw JsonError({}, kTooDeep);
        }
        switch (v.type()) {
            case Json::value_t::null: out += "null"; break;
            case Json::value_t::boolean: out += v.get_ref<const Json::boolean_t&>() ? "true" : "false"; break;
            case Json::value_t::number_integer: out += std::to_string(v.get_ref<const Json::number_integer_t&>()); break;
            case Json::value_t::number_unsigned: out += std::to_string(v.get_ref<const Json::number_unsigned_t&>()); break;
            case Json::value_t::number_float: writeNumberFloat(out, v.get_ref<const Json::number_float_t&>()); break;
            case Json::value_t::string: writeString(out, v.get_ref<const std::string&>(), escapeSlashes); break;
            case Json::value_t::array: {
                if (v.empty()) { out += "[]"; break; }
                out.push_back('[');
                bool first = true;
                for (const auto& e : v) {
                    if (!first) out.push_back(',');
                    first = false;
                    if (pretty) newline(depth + 1);
                    write(e, depth + 1);
                }
                if (pretty) newline(depth);
                out.push_back(']');
                break;
            }
            case Json::value_t::object: {
                if (v.empty()) { out += "{}"; break; }
                out.push_back('{');
                bool first = true;
                // nlohmann's object is a std::map<std::string, ...>: iteration is
                // already in UTF-8 byte order.
                for (auto it = v.begin(); it != v.end(); ++it) {
                    if (!first) out.push_back(',');
                    first = false;
                    if (pretty) newline(depth + 1);
                    writeString(out, it.key(), escapeSlashes);
                    out += pretty ? " : " : ":";
                    write(it.value(), depth + 1);
                }
                if (pretty) newline(depth);
                out.push_back('}');
                break;
            }
            default: throw JsonError({}, "unsupported JSON value");
        }
    }
};

}  // namespace

bool appendJsonUnescaped(std::string_view text, std::size_t& at, std::string& out) {
    const auto hexQuad = [&](std::uint32_t& value) {
        if (at + 4 > text.size()) return false;
        value = 0;
        for (const std::size_t end = at + 4; at < end; ++at) {
            const char c = text[at];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    if (at >= text.size()) return false;
    switch (text[at++]) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': {
            std::uint32_t code = 0;
            if (!hexQuad(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                std::uint32_t low = 0;
                if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
                at += 2;
                if (!hexQuad(low) || low < 0xDC00 || low > 0xDFFF) return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, code);
            return true;
        }
        default: return false;
    }
}

void appendJsonEscaped(std::string& out, std::string_view text, bool escapeSlashes) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/':
                if (escapeSlashes) out += "\\/";
                else out.push_back('/');
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
}

JsonError::JsonError(std::string path, const std::string& what)
    : std::runtime_error(joinPath(path, what)), m_path(std::move(path)) {}

Json parseJson(std::string_view text) {
    const Scan found = scan(text);
    if (!found.withinDepth) {
        throw JsonError({}, "malformed JSON: " + kTooDeep);
    }
    try {
        return parseScanned(text, found, true, nullptr);
    } catch (const Json::exception& e) {
        throw JsonError({}, "malformed JSON: " + json_syntax::describe(text, e));
    }
}

std::optional<Json> tryParseJson(std::string_view text) {
    const Scan found = scan(text);
    if (!found.withinDepth) {
        return std::nullopt;
    }
    Json value = parseScanned(text, found, false, nullptr);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Json> tryParseOwnedJson(std::string&& text) {
    const Scan found = scan(text);
    if (!found.withinDepth) {
        return std::nullopt;
    }
    Json value = parseScanned(text, found, false, &text);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::string writeJson(const Json& value, JsonLayout layout) {
    Writer w{layout == JsonLayout::Pretty || layout == JsonLayout::PrettyEscapedSlashes,
             layout == JsonLayout::CompactEscapedSlashes || layout == JsonLayout::PrettyEscapedSlashes,
             {}};
    w.write(value, 0);
    return std::move(w.out);
}

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits and decimal exponent from the scientific form.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }

    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
        return out;
    }
    if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    auto intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits + std::string(intDigits - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
    return out;
}

// MARK: JsonReader

JsonReader::JsonReader(const Json& node, std::string path) : m_node(&node), m_path(std::move(path)) {}

void JsonReader::fail(const std::string& what) const {
    throw JsonError(m_path, what);
}

std::string JsonReader::childPath(std::string_view key) const {
    return m_path.empty() ? std::string(key) : m_path + "." + std::string(key);
}

bool JsonReader::has(std::string_view key) const {
    if (!m_node->is_object()) return false;
    auto it = m_node->find(key);
    return it != m_node->end() && !it->is_null();
}

std::string JsonReader::string() const {
    if (!m_node->is_string()) fail(std::string("expected a string, found ") + kindName(*m_node));
    return m_node->get_ref<const std::string&>();
}

bool JsonReader::boolean() const {
    if (!m_node->is_boolean()) fail(std::string("expected a Boolean, found ") + kindName(*m_node));
    return m_node->get_ref<const Json::boolean_t&>();
}

double JsonReader::number() const {
    switch (m_node->type()) {
        case Json::value_t::number_integer: return static_cast<double>(m_node->get_ref<const Json::number_integer_t&>());
        case Json::value_t::number_unsigned: return static_cast<double>(m_node->get_ref<const Json::number_unsigned_t&>());
        case Json::value_t::number_float: return m_node->get_ref<const Json::number_float_t&>();
        default: fail(std::string("expected a number, found ") + kindName(*m_node));
    }
}

double JsonReader::integralDouble() const {
    const double d = m_node->get_ref<const Json::number_float_t&>();
    if (!std::isfinite(d) || d != std::trunc(d)) fail("expected an integer, found a fractional number");
    return d;
}

// Each kind is compared in its own type: a detour through a floating-point
// type would round values near 2^63 and 2^64.
std::int64_t JsonReader::int64() const {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    switch (m_node->type()) {
        case Json::value_t::number_integer: return m_node->get_ref<const Json::number_integer_t&>();
        case Json::value_t::number_unsigned: {
            const std::uint64_t u = m_node->get_ref<const Json::number_unsigned_t&>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail("integer out of range");
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            const double d = integralDouble();
            if (!(d >= -kTwoTo63 && d < kTwoTo63)) fail("integer out of range");
            return static_cast<std::int64_t>(d);
        }
        default: fail(std::string("expected an integer, found ") + kindName(*m_node));
    }
}

std::uint64_t JsonReader::uint64() const {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    switch (m_node->type()) {
        case Json::value_t::number_integer: {
            const std::int64_t i = m_node->get_ref<const Json::number_integer_t&>();
            if (i < 0) fail("integer out of range");
            return static_cast<std::uint64_t>(i);
        }
        case Json::value_t::number_unsigned: return m_node->get_ref<const Json::number_unsigned_t&>();
        case Json::value_t::number_float: {
            const double d = integralDouble();
            if (!(d >= 0 && d < kTwoTo64)) fail("integer out of range");
            return static_cast<std::uint64_t>(d);
        }
        default: fail(std::string("expected an integer, found ") + kindName(*m_node));
    }
}

JsonReader JsonReader::at(std::string_view key) const {
    if (!m_node->is_object()) fail(std::string("expected an object, found ") + kindName(*m_node));
    auto it = m_node->find(key);
    if (it == m_node->end()) throw JsonError(childPath(key), "required key is missing");
    if (it->is_null()) throw JsonError(childPath(key), "required value is null");
    return JsonReader(*it, childPath(key));
}

std::optional<JsonReader> JsonReader::find(std::string_view key) const {
    if (!m_node->is_object()) fail(std::string("expected an object, found ") + kindName(*m_node));
    auto it = m_node->find(key);
    if (it == m_node->end() || it->is_null()) return std::nullopt;
    return JsonReader(*it, childPath(key));
}

std::vector<JsonReader> JsonReader::elements() const {
    if (!m_node->is_array()) fail(std::string("expected an array, found ") + kindName(*m_node));
    std::vector<JsonReader> out;
    out.reserve(m_node->size());
    size_t i = 0;
    for (const auto& e : *m_node) {
        out.emplace_back(e, m_path + "[" + std::to_string(i++) + "]");
    }
    return out;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::members() const {
    if (!m_node->is_object()) fail(std::string("expected an object, found ") + kindName(*m_node));
    std::vector<std::pair<std::string, JsonReader>> out;
    out.reserve(m_node->size());
    for (auto it = m_node->begin(); it != m_node->end(); ++it) {
        out.emplace_back(it.key(), JsonReader(it.value(), childPath(it.key())));
    }
    return out;
}

std::optional<std::string> JsonReader::optionalString(std::string_view key) const {
    auto child = find(key);
    if (!child) return std::nullopt;
    return child->string();
}

std::optional<bool> JsonReader::optionalBoolean(std::string_view key) const {
    auto child = find(key);
    if (!child) return std::nullopt;
    return child->boolean();
}

std::optional<double> JsonReader::optionalNumber(std::string_view key) const {
    auto child = find(key);
    if (!child) return std::nullopt;
    return child->number();
}

std::optional<std::int64_t> JsonReader::optionalInt64(std::string_view key) const {
    auto child = find(key);
    if (!child) return std::nullopt;
    return child->int64();
}

std::vector<std::string> JsonReader::stringArray(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& e : at(key).elements()) {
        out.push_back(e.string());
    }
    return out;
}

}  // namespace orlim
