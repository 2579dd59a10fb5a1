/*
 * Turns JSON text into one canonical pretty form in a single pass, or declines so the caller takes
 * another path. Parser reads the text recursively into a flat vector of Nodes. A leaf points at
 * its bytes, either in the input or in the decoded buffer. Arrays and objects point at a run of
 * indices in the children list. While a container is open, its child indices sit on the shared
 * stack above where it began. When it closes they move into children, sorted by key for objects,
 * and the stack shrinks back, so every nesting level uses the same stack. Only after the whole
 * text is accepted does write walk the tree from the root into `out`.
 */
#include "archive/canonical_json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <orlim/json.hpp>
#include <orlim/text.hpp>

namespace velto::archive {

namespace {

// Recursion stays shallow here; deeper documents, up to orlim's limit, take
// the general path. Declining more than that path does is always safe.
constexpr int kMaxDepth = 200;
// The build fails if orlim's limit is ever lowered to or below this one.
static_assert(kMaxDepth < orlim::kMaxJsonDepth);
// Eighteen nines is below 9,223,372,036,854,775,807, the largest signed 64-bit value.
constexpr std::size_t kMaxIntegerDigits = 18;  // always within 64 bits

// True and false are separate kinds, so those leaves need no text.
enum class Kind : std::uint8_t { object, array, string, number, trueValue, falseValue, nullValue };

// Containers reach their children only through begin and length into the children list. Nodes
// therefore hold no pointers and stay valid when the vectors grow.
struct Node {
    Kind kind;
    bool decoded = false;  // text lives in the decoded buffer, not the input
    std::uint32_t begin = 0;   // text offset, or first index into the child list
    std::uint32_t length = 0;  // text length, or number of children (of pairs for objects)
};

// Buffers kept per thread between calls, so a document costs no allocation
// once the buffers have grown to its size.
struct Scratch {
    // Every parsed value. A container is added after its children, so the root comes last.
    std::vector<Node> nodes;
    // For arrays, one node index per element. For objects, a key index followed by a value index,
    // per member.
    std::vector<std::uint32_t> children;
    // Child indices of containers that are still open, innermost on top.
    std::vector<std::uint32_t> stack;
    // Key and value pairs of the object being closed, reused for each object.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Unescaped text of every string that held an escape, appended one after another.
    std::string decoded;
};

class Parser {
public:
    // Clearing here keeps leftovers of a previous call, even one that failed halfway, out of this
    // parse.
    Parser(std::string_view text, Scratch& scratch)
        : m_text(text),
          m_nodes(scratch.nodes),
          m_children(scratch.children),
          m_stack(scratch.stack),
          m_pairs(scratch.pairs),
          m_decoded(scratch.decoded) {
        m_nodes.clear();
        m_children.clear();
        m_stack.clear();
        m_pairs.clear();
        m_decoded.clear();
    }

    bool parse(std::string& out) {
        if (m_text.size() >= 0xFFFFFFFFu || (!m_text.empty() && static_cast<unsigned char>(m_text[0]) == 0xEF)) {
            return false;  // too large to index, or a byte order mark
        }
        skipWhitespace();
        std::uint32_t root = 0;
        // The root value is at depth 0.
        if (!value(0, root)) {
            return false;
        }
        skipWhitespace();
        // Anything after the value other than whitespace, as in "1 2", declines.
        if (m_pos != m_text.size()) {
            return false;
        }
        out.clear();
        // The pretty layout adds newlines, indentation and " : ", so the output usually outgrows
        // the input; the string still grows if this guess is short.
        out.reserve(m_text.size() + m_text.size() / 2);
        write(out, root, 0);
        return true;
    }

private:
    // Only the four JSON whitespace bytes are skipped; any other byte, such as a form feed, is
    // left to fail in the parse that follows.
    void skipWhitespace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++m_pos;
        }
    }

    bool consume(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // substr clamps at the end of the text, so a cut-off "tru" fails. A word followed by more
    // letters, as in "truex", matches here and then fails on the next separator check.
    bool literal(std::string_view word, Kind kind, std::uint32_t& index) {
        if (m_text.substr(m_pos, word.size()) != word) {
            return false;
        }
        m_pos += word.size();
        index = add(Node{kind});
        return true;
    }

    // Each node consumes at least one byte of input, so the node count stays below the text size
    // and fits in 32 bits.
    std::uint32_t add(Node node) {
        m_nodes.push_back(node);
        return static_cast<std::uint32_t>(m_nodes.size() - 1);
    }

    // The view into m_decoded is taken afresh on each call, because later strings appended to
    // m_decoded may reallocate it.
    std::string_view textOf(const Node& node) const {
        return (node.decoded ? std::string_view(m_decoded) : m_text).substr(node.begin, node.length);
    }

    // A value at depth d sits inside d open containers. Depth 201, the 201st level of nesting, is
    // declined.
    bool value(int depth, std::uint32_t& index) {
        if (m_pos >= m_text.size() || depth > kMaxDepth) {
            return false;
        }
        switch (m_text[m_pos]) {
            case '{': return object(depth, index);
            case '[': return array(depth, index);
            case '"': return string(index);
            case 't': return literal("true", Kind::trueValue, index);
            case 'f': return literal("false", Kind::falseValue, index);
            case 'n': return literal("null", Kind::nullValue, index);
            // Any other byte reaches number, which fails when no digit follows.
            default: return number(index);
        }
    }

    // Only integers are accepted, and they are kept verbatim. For example, "-12" is accepted,
    // while "007", "-0", "1.5" and "1e3" are declined.
    bool number(std::uint32_t& index) {
        const std::size_t start = m_pos;
        const bool negative = consume('-');
        const std::size_t digitsStart = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            ++m_pos;
        }
        const std::size_t digits = m_pos - digitsStart;
        if (digits == 0 || digits > kMaxIntegerDigits || (digits > 1 && m_text[digitsStart] == '0') ||
            (negative && digits == 1 && m_text[digitsStart] == '0')) {
            return false;  // not an integer written the one way it is printed back
        }
        // A byte such as 'x' after the digits is accepted here and then rejected by the caller's
        // separator or end check.
        if (m_pos < m_text.size() && (m_text[m_pos] == '.' || m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            return false;
        }
        index = add(Node{Kind::number, false, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(m_pos - start)});
        return true;
    }

    bool escape(std::string& decoded) { return orlim::appendJsonUnescaped(m_text, m_pos, decoded); }

    // Without an escape, the node points straight into the input. At the first backslash,
    // escapedString takes over from the start of the content.
    bool string(std::uint32_t& index) {
        ++m_pos;  // the opening quote
        const std::size_t start = m_pos;
        bool nonAscii = false;
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                return escapedString(start, index);
            }
            // Raw control bytes are not allowed inside JSON strings.
            if (c < 0x20) {
                return false;
            }
            // Strings that are pure ASCII skip the UTF-8 check.
            nonAscii |= c >= 0x80;
            ++m_pos;
        }
        // The text ended before the closing quote.
        if (m_pos >= m_text.size()) {
            return false;
        }
        const std::string_view text = m_text.substr(start, m_pos - start);
        if (nonAscii && !orlim::isValidUtf8(text)) {
            return false;
        }
        ++m_pos;  // the closing quote
        index = add(Node{Kind::string, false, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(text.size())});
        return true;
    }

    // The rest of a string that holds an escape, decoded into m_decoded.
    bool escapedString(std::size_t start, std::uint32_t& index) {
        // This string's text starts here; earlier decoded strings stay in front of it.
        const std::size_t begin = m_decoded.size();
        // The plain prefix already scanned is copied as is, for example "ab" of "ab\ncd".
        m_decoded.append(m_text.substr(start, m_pos - start));
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                const std::string_view decoded = std::string_view(m_decoded).substr(begin);
                // The whole decoded text is checked, including the bytes that escapes produced.
                if (!orlim::isValidUtf8(decoded)) {
                    return false;
                }
                index = add(Node{Kind::string, true, static_cast<std::uint32_t>(begin),
                                 static_cast<std::uint32_t>(decoded.size())});
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            ++m_pos;
            if (c == '\\') {
                if (!escape(m_decoded)) {
                    return false;
                }
            } else {
                m_decoded.push_back(static_cast<char>(c));
            }
        }
        // The text ended inside the string.
        return false;
    }

    // A trailing comma, as in "[1,]", fails because value then meets ']'.
    bool array(int depth, std::uint32_t& index) {
        ++m_pos;
        const std::size_t stackStart = m_stack.size();
        skipWhitespace();
        if (!consume(']')) {
            for (;;) {
                std::uint32_t element = 0;
                skipWhitespace();
                if (!value(depth + 1, element)) {
                    return false;
                }
                m_stack.push_back(element);
                skipWhitespace();
                if (consume(']')) {
                    break;
                }
                if (!consume(',')) {
                    return false;
                }
            }
        }
        // begin is the current end of children, where this array's elements are about to be
        // copied.
        index = add(Node{Kind::array, false, static_cast<std::uint32_t>(m_children.size()),
                         static_cast<std::uint32_t>(m_stack.size() - stackStart)});
        m_children.insert(m_children.end(), m_stack.begin() + static_cast<std::ptrdiff_t>(stackStart), m_stack.end());
        // Pops this array's elements, leaving the enclosing container's entries in place.
        m_stack.resize(stackStart);
        return true;
    }

    bool object(int depth, std::uint32_t& index) {
        ++m_pos;
        const std::size_t stackStart = m_stack.size();
        skipWhitespace();
        if (!consume('}')) {
            for (;;) {
                skipWhitespace();
                std::uint32_t key = 0;
                std::uint32_t member = 0;
                // The quote is checked first because string() skips its first byte without looking
                // at it.
                if (m_pos >= m_text.size() || m_text[m_pos] != '"' || !string(key)) {
                    return false;
                }
                skipWhitespace();
                if (!consume(':')) {
                    return false;
                }
                skipWhitespace();
                if (!value(depth + 1, member)) {
                    return false;
                }
                m_stack.push_back(key);
                m_stack.push_back(member);
                skipWhitespace();
                if (consume('}')) {
                    break;
                }
                if (!consume(',')) {
                    return false;
                }
            }
        }
        // Members in the byte order of their keys, as the general path's map
        // keeps them.
        m_pairs.clear();
        // From stackStart, the stack holds keys and values alternately.
        for (std::size_t i = stackStart; i < m_stack.size(); i += 2) {
            m_pairs.emplace_back(m_stack[i], m_stack[i + 1]);
        }
        std::sort(m_pairs.begin(), m_pairs.end(), [this](const auto& a, const auto& b) {
            return textOf(m_nodes[a.first]) < textOf(m_nodes[b.first]);
        });
        for (std::size_t i = 1; i < m_pairs.size(); ++i) {
            if (textOf(m_nodes[m_pairs[i - 1].first]) == textOf(m_nodes[m_pairs[i].first])) {
                return false;  // a duplicate key: which one wins is the general path's rule
            }
        }
        // length counts pairs, so the object spans 2 * length entries of children.
        index = add(Node{Kind::object, false, static_cast<std::uint32_t>(m_children.size()),
                         static_cast<std::uint32_t>(m_pairs.size())});
        for (const auto& [key, member] : m_pairs) {
            m_children.push_back(key);
            m_children.push_back(member);
        }
        // Inner objects have closed before this one fills m_pairs, so one buffer serves every
        // level.
        m_stack.resize(stackStart);
        return true;
    }

    // Indentation is two spaces per level.
    static void newline(std::string& out, int depth) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Strings with no control byte, quote or backslash are copied raw, non-ASCII bytes included.
    // Any other string goes through orlim's escaper, which leaves '/' unescaped.
    static void writeString(std::string& out, std::string_view text) {
        out.push_back('"');
        const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c >= 0x20 && c != '"' && c != '\\';
        });
        if (plain) {
            out.append(text);
            out.push_back('"');
            return;
        }
        orlim::appendJsonEscaped(out, text, /*escapeSlashes=*/false);
        out.push_back('"');
    }

    // For example, {"b":[1],"a":{}} is written as {, then a newline and "a" : {}, then a comma, a
    // newline and "b" : [, then 1 indented four spaces, then ] indented two, then } on its own
    // line.
    void write(std::string& out, std::uint32_t index, int depth) const {
        const Node& node = m_nodes[index];
        switch (node.kind) {
            case Kind::nullValue: out += "null"; return;
            case Kind::trueValue: out += "true"; return;
            case Kind::falseValue: out += "false"; return;
            // Verbatim output is exact, because parsing admits only the one form in which each
            // integer is printed.
            case Kind::number: out += textOf(node); return;
            case Kind::string: writeString(out, textOf(node)); return;
            case Kind::array:
                if (node.length == 0) {
                    out += "[]";
                    return;
                }
                out.push_back('[');
                for (std::uint32_t i = 0; i < node.length; ++i) {
                    if (i > 0) {
                        out.push_back(',');
                    }
                    newline(out, depth + 1);
                    write(out, m_children[node.begin + i], depth + 1);
                }
                newline(out, depth);
                out.push_back(']');
                return;
            case Kind::object:
                if (node.length == 0) {
                    out += "{}";
                    return;
                }
                out.push_back('{');
                for (std::uint32_t i = 0; i < node.length; ++i) {
                    if (i > 0) {
                        out.push_back(',');
                    }
                    newline(out, depth + 1);
                    // A key sits at an even offset from begin, and its value follows at the next
                    // odd offset.
                    writeString(out, textOf(m_nodes[m_children[node.begin + 2 * i]]));
                    out += " : ";
                    write(out, m_children[node.begin + 2 * i + 1], depth + 1);
                }
                newline(out, depth);
                out.push_back('}');
                return;
        }
    }

    // Text being parsed; m_pos is the offset of the next unread byte.
    std::string_view m_text;
    std::size_t m_pos = 0;
    // These references point into the calling thread's Scratch.
    std::vector<Node>& m_nodes;
    std::vector<std::uint32_t>& m_children;
    std::vector<std::uint32_t>& m_stack;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& m_pairs;
    std::string& m_decoded;
};

}  // namespace

// thread_local gives each thread its own buffers, so concurrent calls share none.
bool tryFastCanonicalJSON(std::string_view text, std::string& out) {
    thread_local Scratch scratch;
    Parser parser(text, scratch);
    const bool done = parser.parse(out);
    // 1u << 20 is 1,048,576 bytes. A larger document's grown buffers are released by swapping in
    // empty ones.
    if (text.size() > (1u << 20)) {
        scratch = Scratch();  // one huge document must not pin its buffers
    }
    // On false, `out` keeps what it held, because parse writes to it only after the whole text is
    // accepted.
    return done;
}

}  // namespace velto::archive
