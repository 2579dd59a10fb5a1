/*
 * Decodes a section index from JSON bytes in one pass, building no parse tree, with checks laid
 * out to follow SectionIndex::fromJson and IndexItem::fromJson and errors carrying paths such as
 * items[3].file.size. Scanner checks the grammar and decodes strings. Parser hands each known
 * key's value to a slot that keeps the last of repeated keys, and it checks unknown keys as it
 * skips them. Each item is checked and handed on as soon as its object closes, while the
 * document's own members are checked only in finish(), after the whole input. decode, findItem and
 * forEachItem share this path and differ only in what they do with each item.
 */
#include "archive/index_reader.hpp"

#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orlim/unicode_scalars.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

using orlim::JsonError;

// missing marks a key that was never read; the other values are the kinds a JSON value can have,
// which kindName names in errors.
enum class Kind : unsigned char { missing, null, boolean, number, string, object, array };

// Gives phrases with their article, for messages such as "expected a string, found a number";
// missing reads as "nothing".
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "a Boolean";
        case Kind::number: return "a number";
        case Kind::string: return "a string";
        case Kind::object: return "an object";
        case Kind::array: return "an array";
        case Kind::missing: break;
    }
    return "nothing";
}

// strtod in the C locale: a GUI toolkit may have set LC_NUMERIC to one whose
// decimal mark is a comma.
double parseDouble(std::string_view token) {
    // The locale is created once, on the first call, and every later call shares it. The token is
    // copied because strtod_l needs NUL-terminated text, and the view is cut from the middle of
    // the input.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(token);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Integral means no fraction and no exponent, so "100" can be held as an integer while "1e2", the
// same value, goes through parseDouble.
bool isIntegralToken(std::string_view token) {
    return token.find_first_of(".eE") == std::string_view::npos;
}

// Whether the tree parser holds an integral token as an integer rather than
// as a double: it does when the value fits 64 bits, signed for negatives.
bool fitsInteger(std::string_view token) {
    // token is never empty here, because number() always reads at least one digit. Negatives must
    // fit int64 and others uint64: "18446744073709551615" fits, while "18446744073709551616" does
    // not and is treated as a double.
    const char* end = token.data() + token.size();
    if (token.front() == '-') {
        std::int64_t value = 0;
        auto [ptr, error] = std::from_chars(token.data(), end, value);
        return error == std::errc() && ptr == end;
    }
    std::uint64_t value = 0;
    auto [ptr, error] = std::from_chars(token.data(), end, value);
    return error == std::errc() && ptr == end;
}

// Bytes that may stand for themselves inside a string.
constexpr auto kPlain = [] {
    // Only 0x20 to 0x7F, minus quote and backslash, are plain. Control bytes and every byte from
    // 0x80 up are false, so scanString stops on each of them and checks it.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF) that starts at `p`, or 0.
std::size_t utf8Sequence(const unsigned char* p, const unsigned char* end) {
    // Each lead byte sets the length and the allowed range of the second byte only. C0, C1 and F5
    // up never lead; E0 and F0 raise the floor to rule out overlong forms; ED lowers the cap to
    // shut out surrogates; F4 lowers it to stay at or under U+10FFFF. For example, ED A0 80, which
    // would be U+D800, fails because A0 is above 9F.
    const unsigned char c = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before p[1] is read; the later bytes need only the 10xxxxxx form.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
    }
    return length;
}


// The JSON grammar of RFC 8259 as nlohmann's strict parser reads it: an
// optional UTF-8 byte order mark, no comments, numbers that fit a double.
// Containers nest without recursion, so depth costs only memory.
class Scanner {
public:
    explicit Scanner(std::string_view bytes)
        : m_begin(bytes.data()), m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {
        // A byte order mark is stripped only at the very start, before any white space; a leading
        // 0xEF that does not begin a whole mark fails.
        if (m_p != m_end && static_cast<unsigned char>(*m_p) == 0xEF) {
            if (m_end - m_p < 3 || static_cast<unsigned char>(m_p[1]) != 0xBB ||
                static_cast<unsigned char>(m_p[2]) != 0xBF) {
                fail("invalid byte order mark");
            }
            m_p += 3;
        }
    }

    [[noreturn]] void fail(const char* what) const {
        // The offset counts from the buffer's start, byte order mark included, and the error
        // carries an empty path.
        throw JsonError({}, std::string("malformed JSON: ") + what + " at byte " + std::to_string(m_p - m_begin));
    }

    // The next byte after white space, not consumed; fails at the end.
    char next() {
        skipSpace();
        if (m_p == m_end) fail("unexpected end of input");
        return *m_p;
    }
    bool consume(char c) {
        skipSpace();
        if (m_p != m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!consume(c)) fail(m_p == m_end ? "unexpected end of input" : "unexpected character");
    }
    // Whether only white space is left after the document. The tree parser's
    // lexer takes a NUL byte for the end of its input, so nothing after one
    // is read.
    bool atDocumentEnd() {
        skipSpace();
        return m_p == m_end || *m_p == '\0';
    }

    // The string that starts here, decoded into `out` (appended).
    void string(std::string& out) { scanString(&out); }

    // The number that starts here, checked as the tree parser checks it.
    std::string_view number() {
        // Follows the JSON number grammar, where a leading 0 ends the integer part. In "01" only
        // "0" is read, and the caller then fails on the 1.
        const char* start = m_p;
        if (*m_p == '-') ++m_p;
        if (m_p == m_end) fail("unexpected end of input");
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            skipDigits();
        } else {
            fail("invalid number");
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            requireDigits();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            requireDigits();
        }
        const std::string_view token(start, static_cast<std::size_t>(m_p - start));
        // A token is accepted when it is an integer that fits 64 bits, or else when parseDouble
        // gives a finite value. "18446744073709551616" passes as about 1.8e19, while "1e400"
        // overflows to infinity and fails. m_p goes back so that the error's offset is the
        // number's start.
        if ((!isIntegralToken(token) || !fitsInteger(token)) && !std::isfinite(parseDouble(token))) {
            m_p = start;
            fail("number overflow");
        }
        return token;
    }

    // Reads `true` or `false` at this place.
    bool boolean() {
        // The caller has already seen a t or an f; a word such as "fals" fails in literal.
        if (*m_p == 't') {
            literal("true");
            return true;
        }
        literal("false");
        return false;
    }

    // Checks and passes over the value that starts here; gives its kind.
    Kind skipValue() {
        // Walks nested containers with m_open as a stack of their closing brackets, kept above
        // base. An opening bracket pushes its closer and goes on to the first element, reading an
        // object's first key and colon before it. A scalar or an empty container is a whole value.
        // After one, the inner loop takes a comma and goes on to the next element, or else takes
        // the expected closer, until the stack is back at base. For "[1,[2]]" the steps are push,
        // 1, comma, push, 2, close, close, giving Kind::array.
        const std::size_t base = m_open.size();
        Kind kind = Kind::missing;
        for (;;) {
            Kind current;
            switch (next()) {
                case '{':
                    ++m_p;
                    if (consume('}')) {
                        current = Kind::object;
                        break;
                    }
                    if (kind == Kind::missing) kind = Kind::object;
                    m_open.push_back('}');
                    keyAndColon();
                    continue;
                case '[':
                    ++m_p;
                    if (consume(']')) {
                        current = Kind::array;
                        break;
                    }
                    if (kind == Kind::missing) kind = Kind::array;
                    m_open.push_back(']');
                    continue;
                case '"':
                    scanString(nullptr);
                    current = Kind::string;
                    break;
                case 't':
                case 'f':
                    boolean();
                    current = Kind::boolean;
                    break;
                case 'n':
                    literal("null");
                    current = Kind::null;
                    break;
                default:
                    if (*m_p != '-' && (*m_p < '0' || *m_p > '9')) fail("unexpected character");
                    number();
                    current = Kind::number;
                    break;
            }
            // kind is the outermost value's: the first container opened, or the scalar itself when
            // nothing was opened.
            if (kind == Kind::missing) kind = current;
            // The value is whole; close what it ends.
            for (;;) {
                if (m_open.size() == base) return kind;
                const char close = m_open.back();
                if (consume(',')) {
                    // After a comma, an object needs another key and colon before its next value.
                    if (close == '}') keyAndColon();
                    break;
                }
                expect(close);
                m_open.pop_back();
            }
        }
    }

    // Hands the decoded key of each member of the object that starts here
    // to `onMember`, which must read the member's value.
    template <class OnMember>
    void members(std::string& key, OnMember&& onMember) {
        // Keys are decoded, so an escaped spelling of "id" still matches. key is the shared m_key
        // buffer, which a nested members() call overwrites, so a callback must be done with key
        // before it reads a nested object. A repeated key calls onMember again, letting the later
        // value win.
        expect('{');
        if (consume('}')) return;
        do {
            if (next() != '"') fail("expected a key");
            key.clear();
            scanString(&key);
            expect(':');
            // If onMember leaves its value unread, the next consume(',') or expect('}') fails on
            // it.
            onMember(key);
        } while (consume(','));
        expect('}');
    }

    // Calls `onElement` with the index of each element of the array that
    // starts here; it must read the element.
    template <class OnElement>
    void elements(OnElement&& onElement) {
        expect('[');
        if (consume(']')) return;
        std::size_t index = 0;
        do {
            // Indexes count from 0 and go into error paths as items[0].
            onElement(index++);
        } while (consume(','));
        expect(']');
    }

private:
    // Only space, line feed, carriage return and tab are white space in JSON.
    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }
    void skipDigits() {
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    }
    void requireDigits() {
        if (m_p == m_end || *m_p < '0' || *m_p > '9') fail("invalid number");
        skipDigits();
    }
    void literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) {
            fail("invalid literal");
        }
        m_p += word.size();
    }
    // Used by skipValue, which needs no key, so the key is checked but not decoded.
    void keyAndColon() {
        if (next() != '"') fail("expected a key");
        scanString(nullptr);
        expect(':');
    }

    void scanString(std::string* out) {
        ++m_p;  // the opening quote
        // run marks the bytes read since the last escape. They are appended in one piece, so plain
        // text and checked multi-byte sequences are copied unchanged and only escapes are decoded.
        // When out is null, the string is only checked.
        const char* run = m_p;
        for (;;) {
            skipPlainWords();
            while (m_p != m_end && kPlain[static_cast<unsigned char>(*m_p)]) ++m_p;
            if (m_p == m_end) fail("unterminated string");
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (out) out->append(run, m_p);
                ++m_p;
                return;
            }
            if (c == '\\') {
                if (out) out->append(run, m_p);
                escape(out);
                run = m_p;
            } else if (c < 0x20) {
                fail("control character in a string");
            } else {
                const std::size_t length = utf8Sequence(reinterpret_cast<const unsigned char*>(m_p),
                                                        reinterpret_cast<const unsigned char*>(m_end));
                if (length == 0) fail("invalid UTF-8 in a string");
                m_p += length;
            }
        }
    }

    // Passes over eight bytes at a time while none of them is a quote, a
    // backslash, a control character or part of a multi-byte sequence.
    void skipPlainWords() {
        // Tests eight bytes at once. (x - ones) & ~x & highs is nonzero exactly when some byte of
        // x is zero, so with x = v xor a repeated byte it finds quotes and backslashes. The first
        // term finds bytes below 0x20, and the last finds any byte with its high bit set. On any
        // hit the word is left to the byte loop, which finds the byte itself. memcpy allows an
        // unaligned read, and byte order does not matter because only whether some byte is special
        // counts.
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
        while (m_end - m_p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, m_p, sizeof v);
            const std::uint64_t special = ((v - kOnes * 0x20) & ~v & kHighs) | hasZeroByte(v ^ (kOnes * '"')) |
                                          hasZeroByte(v ^ (kOnes * '\\')) | (v & kHighs);
            if (special != 0) return;
            m_p += 8;
        }
    }

    void escape(std::string* out) {
        ++m_p;  // the backslash
        if (m_p == m_end) fail("unterminated string");
        char plain;
        switch (*m_p++) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') fail("unpaired surrogate");
                    m_p += 2;
                    const std::uint32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    fail("unpaired surrogate");
                }
                if (out) orlim::appendUtf8(*out, cp);
                return;
            }
            // Stepping back leaves the error's offset on the unknown escape letter.
            default: --m_p; fail("invalid escape");
        }
        if (out) out->push_back(plain);
    }

    // Takes four hex digits in either case; fewer than four bytes left counts as an unterminated
    // string.
    std::uint32_t hex4() {
        if (m_end - m_p < 4) fail("unterminated string");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                fail("invalid escape");
            }
        }
        return value;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::string m_open;  // the closing brackets of the containers skipValue is inside
};

// Where a record sits, for the paths of errors: "items[3].file.size".
struct Place {
    std::string_view list;  // empty for the document itself
    std::size_t index = 0;
    std::string_view field;

    // Joins the non-empty parts with dots. Place{"items", 3, "file"}.path("size") gives
    // items[3].file.size, and the document's Place{} with key sectionID gives just sectionID.
    std::string path(std::string_view key = {}) const {
        std::string out;
        if (!list.empty()) out = std::string(list) + "[" + std::to_string(index) + "]";
        for (std::string_view part : {field, key}) {
            if (part.empty()) continue;
            if (!out.empty()) out += '.';
            out += part;
        }
        return out;
    }
};

// The last value read for one key of a record; checked once the record ends,
// as a parsed tree keeps only the last of repeated keys.
struct TextSlot {
    Kind kind = Kind::missing;
    std::string value;
};
struct NumberSlot {
    Kind kind = Kind::missing;
    // A view into the input bytes, so it is valid only while they are; int64Of reads it later.
    std::string_view token;
};
struct BoolSlot {
    Kind kind = Kind::missing;
    bool value = false;
};
// An object of texts ("objects", "sources"); `wrong` holds the keys whose
// last value is not a text.
struct TextMapSlot {
    Kind kind = Kind::missing;
    std::map<std::string, std::string> values;
    std::map<std::string, Kind> wrong;
};

struct FileSlots {
    Kind kind = Kind::missing;
    TextSlot fileName, sha256, source, status, jamfHash, message;
    NumberSlot size;
    BoolSlot jamfHashVerified;
};

struct ItemSlots {
    TextSlot id, name, change, marker;
    TextMapSlot objects;
    FileSlots file;
};

// A key that is absent and one whose value is null fail with different messages.
[[noreturn]] void failAbsent(Kind kind, const Place& place, std::string_view key) {
    throw JsonError(place.path(key), kind == Kind::missing ? "required key is missing" : "required value is null");
}

[[noreturn]] void failKind(const char* expected, Kind found, const Place& place, std::string_view key) {
    throw JsonError(place.path(key), std::string("expected ") + expected + ", found " + kindName(found));
}

// Absence is checked before the kind, so a null value is reported as null rather than as the wrong
// kind.
void checkRequired(Kind kind, Kind wanted, const char* name, const Place& place, std::string_view key) {
    if (kind == Kind::missing || kind == Kind::null) failAbsent(kind, place, key);
    if (kind != wanted) failKind(name, kind, place, key);
}

const std::string& requiredText(const TextSlot& slot, const Place& place, std::string_view key) {
    checkRequired(slot.kind, Kind::string, "a string", place, key);
    return slot.value;
}

// Whether an optional text is there; fails for one of another kind.
bool hasText(const TextSlot& slot, const Place& place, std::string_view key) {
    if (slot.kind == Kind::missing || slot.kind == Kind::null) return false;
    if (slot.kind != Kind::string) failKind("a string", slot.kind, place, key);
    return true;
}

// Anything but a string gives nothing; callers check the kind first, so here that means missing or
// null.
std::optional<std::string> takeOptional(TextSlot& slot) {
    if (slot.kind != Kind::string) return std::nullopt;
    return std::move(slot.value);
}

// When several keys are wrong, the first in sorted key order is named, not the first in the
// document.
void checkTextMap(const TextMapSlot& slot, const Place& place, std::string_view key) {
    checkRequired(slot.kind, Kind::object, "an object", place, key);
    if (!slot.wrong.empty()) {
        const auto& [name, kind] = *slot.wrong.begin();
        throw JsonError(place.path(key) + "." + name, std::string("expected a string, found ") + kindName(kind));
    }
}

// JsonReader::int64 over the number the tree parser would hold for `token`.
std::int64_t int64Of(std::string_view token, const Place& place, std::string_view key) {
    // The from_chars results go unchecked because fitsInteger has already parsed the same token.
    // "9223372036854775808" fits uint64 but exceeds int64, so it fails; "1e3" goes through the
    // double to 1000; "1.5" fails as fractional. "-9223372036854775809", too small for int64,
    // becomes the double -2^63 and so gives the int64 minimum.
    if (isIntegralToken(token) && fitsInteger(token)) {
        const char* end = token.data() + token.size();
        if (token.front() == '-') {
            std::int64_t value = 0;
            std::from_chars(token.data(), end, value);
            return value;
        }
        std::uint64_t value = 0;
        std::from_chars(token.data(), end, value);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonError(place.path(key), "integer out of range");
        }
        return static_cast<std::int64_t>(value);
    }
    constexpr double kTwoTo63 = 9223372036854775808.0;
    const double d = parseDouble(token);
    if (d != std::trunc(d)) throw JsonError(place.path(key), "expected an integer, found a fractional number");
    // 2^63 is exact in a double, and the negated test also turns away NaN.
    if (!(d >= -kTwoTo63 && d < kTwoTo63)) throw JsonError(place.path(key), "integer out of range");
    return static_cast<std::int64_t>(d);
}

class Parser {
public:
    explicit Parser(std::string_view bytes) : m_scan(bytes) {}

    // Reads the whole document. Items go to `onItem(slots, index)`, which
    // checks them; `onItems()` is called when an "items" list begins.
    template <class OnItems, class OnItem>
    void document(OnItems&& onItems, OnItem&& onItem) {
        // A root that is not an object is skipped whole first, so text after it is reported before
        // the wrong kind.
        if (m_scan.next() != '{') {
            const Kind kind = m_scan.skipValue();
            if (!m_scan.atDocumentEnd()) m_scan.fail("text after the document");
            failKind("an object", kind, Place{}, {});
        }
        m_scan.members(m_key, [&](const std::string& key) {
            // Each item is checked and handed on as soon as its object closes, before any of the
            // document's own members are checked in finish().
            if (key == "items") {
                readList(m_itemsKind, [&] { onItems(); }, [&](std::size_t index) {
                    readItem(index);
                    onItem(m_item, index);
                });
            } else if (key == "removed") {
                // A repeated key clears what an earlier array gave, so only the last array is
                // kept.
                readList(m_removedKind, [&] { m_removed.clear(); },
                         [&](std::size_t index) { m_removed.push_back(readRemoved(index)); });
            } else if (key == "errors") {
                readList(m_errorsKind, [&] { m_errors.clear(); },
                         [&](std::size_t index) { m_errors.push_back(readError(index)); });
            } else if (key == "sectionID") {
                readText(m_sectionID);
            } else if (key == "title") {
                readText(m_title);
            } else if (key == "sources") {
                readTextMap(m_sources);
            } else {
                // Unknown keys are still checked for syntax while they are skipped.
                m_scan.skipValue();
            }
        });
        if (!m_scan.atDocumentEnd()) m_scan.fail("text after the document");
    }

    // The document's own members, checked in SectionIndex::fromJson's order.
    // Items are left to the caller.
    SectionIndex finish() {
        const Place document;
        SectionIndex index;
        index.sectionID = requiredText(m_sectionID, document, "sectionID");
        if (!BackupFormat::isPathComponent(index.sectionID)) throw JsonError("sectionID", "not a section ID");
        index.title = requiredText(m_title, document, "title");
        checkTextMap(m_sources, document, "sources");
        index.sources = std::move(m_sources.values);
        // A list key whose value was not an array holds that value's kind, and the kind is
        // reported here.
        checkRequired(m_itemsKind, Kind::array, "an array", document, "items");
        checkRequired(m_removedKind, Kind::array, "an array", document, "removed");
        checkRequired(m_errorsKind, Kind::array, "an array", document, "errors");
        index.removed = std::move(m_removed);
        index.errors = std::move(m_errors);
        return index;
    }

    // IndexItem::fromJson's checks, in its order.
    static void checkItem(const ItemSlots& item, std::size_t index) {
        // Only the slot kinds and texts are read here; takeItem moves the values out later.
        const Place place{"items", index, {}};
        requiredText(item.id, place, "id");
        hasText(item.name, place, "name");
        checkTextMap(item.objects, place, "objects");
        const std::string& change = requiredText(item.change, place, "change");
        if (!IndexItem::parseChange(change)) {
            throw JsonError(place.path("change"), "unknown value \"" + change + "\"");
        }
        hasText(item.marker, place, "marker");
        const FileSlots& file = item.file;
        // A missing or null file means an item with no file.
        if (file.kind == Kind::missing || file.kind == Kind::null) return;
        const Place filePlace{"items", index, "file"};
        // The path here is items[i].file, naming the field itself rather than a member of it.
        if (file.kind != Kind::object) failKind("an object", file.kind, place, "file");
        requiredText(file.fileName, filePlace, "fileName");
        hasText(file.sha256, filePlace, "sha256");
        if (file.size.kind != Kind::missing && file.size.kind != Kind::null) {
            if (file.size.kind != Kind::number) failKind("an integer", file.size.kind, filePlace, "size");
            // Called only for its range and fraction checks; takeItem converts the token again.
            int64Of(file.size.token, filePlace, "size");
        }
        hasText(file.source, filePlace, "source");
        const std::string& status = requiredText(file.status, filePlace, "status");
        if (!FileRef::parseStatus(status)) {
            throw JsonError(filePlace.path("status"), "unknown value \"" + status + "\"");
        }
        hasText(file.jamfHash, filePlace, "jamfHash");
        if (file.jamfHashVerified.kind != Kind::missing && file.jamfHashVerified.kind != Kind::null &&
            file.jamfHashVerified.kind != Kind::boolean) {
            failKind("a Boolean", file.jamfHashVerified.kind, filePlace, "jamfHashVerified");
        }
        hasText(file.message, filePlace, "message");
    }

    // The item of checked slots; their texts are moved out.
    static IndexItem takeItem(ItemSlots& slots) {
        // Precondition: checkItem passed on these slots. That is why the parseChange and
        // parseStatus results can be dereferenced and why int64Of needs no real place.
        IndexItem item;
        item.id = std::move(slots.id.value);
        item.name = takeOptional(slots.name);
        item.objects = std::move(slots.objects.values);
        item.change = *IndexItem::parseChange(slots.change.value);
        item.marker = takeOptional(slots.marker);
        FileSlots& file = slots.file;
        if (file.kind == Kind::object) {
            FileRef ref;
            ref.fileName = std::move(file.fileName.value);
            ref.sha256 = takeOptional(file.sha256);
            if (file.size.kind == Kind::number) ref.size = int64Of(file.size.token, Place{}, {});
            ref.source = takeOptional(file.source);
            ref.status = *FileRef::parseStatus(file.status.value);
            ref.jamfHash = takeOptional(file.jamfHash);
            if (file.jamfHashVerified.kind == Kind::boolean) ref.jamfHashVerified = file.jamfHashVerified.value;
            ref.message = takeOptional(file.message);
            item.file = std::move(ref);
        }
        return item;
    }

private:
    template <class OnStart, class OnElement>
    void readList(Kind& kind, OnStart&& onStart, OnElement&& onElement) {
        if (m_scan.next() != '[') {
            kind = m_scan.skipValue();
            return;
        }
        kind = Kind::array;
        onStart();
        m_scan.elements(onElement);
    }

    void readText(TextSlot& slot) {
        // The value is cleared first because a repeated key overwrites the earlier value rather
        // than adding to it.
        if (m_scan.next() == '"') {
            slot.kind = Kind::string;
            slot.value.clear();
            m_scan.string(slot.value);
        } else {
            slot.kind = m_scan.skipValue();
        }
    }

    void readNumber(NumberSlot& slot) {
        const char c = m_scan.next();
        // Only a value that starts like a number is read as one; anything else is skipped and its
        // kind recorded.
        if (c == '-' || (c >= '0' && c <= '9')) {
            slot.kind = Kind::number;
            slot.token = m_scan.number();
        } else {
            slot.kind = m_scan.skipValue();
        }
    }

    void readBool(BoolSlot& slot) {
        const char c = m_scan.next();
        if (c == 't' || c == 'f') {
            slot.kind = Kind::boolean;
            slot.value = m_scan.boolean();
        } else {
            slot.kind = m_scan.skipValue();
        }
    }

    // A later value for a repeated key replaces an earlier one of either kind. {"a": 1, "a": "x"}
    // ends with a = x and nothing wrong, and the reverse order ends with a wrong.
    void readTextMap(TextMapSlot& slot) {
        if (m_scan.next() != '{') {
            slot.kind = m_scan.skipValue();
            return;
        }
        slot.kind = Kind::object;
        slot.values.clear();
        slot.wrong.clear();
        m_scan.members(m_key, [&](const std::string& key) {
            if (m_scan.next() == '"') {
                std::string& value = slot.values[key];
                value.clear();
                m_scan.string(value);
                // The emptiness test saves a lookup in the usual case where no value was wrong.
                if (!slot.wrong.empty()) slot.wrong.erase(key);
            } else {
                const Kind kind = m_scan.skipValue();
                slot.values.erase(key);
                slot.wrong.insert_or_assign(key, kind);
            }
        });
    }

    void readFile(FileSlots& file) {
        if (m_scan.next() != '{') {
            file.kind = m_scan.skipValue();
            return;
        }
        // The whole slot set is reset so that a repeated file key keeps nothing from the earlier
        // object. A non-object value leaves old fields behind, but every reader checks the kind
        // first.
        file = FileSlots{};
        file.kind = Kind::object;
        m_scan.members(m_key, [&](const std::string& key) {
            if (key == "fileName") {
                readText(file.fileName);
            } else if (key == "sha256") {
                readText(file.sha256);
            } else if (key == "size") {
                readNumber(file.size);
            } else if (key == "source") {
                readText(file.source);
            } else if (key == "status") {
                readText(file.status);
            } else if (key == "jamfHash") {
                readText(file.jamfHash);
            } else if (key == "jamfHashVerified") {
                readBool(file.jamfHashVerified);
            } else if (key == "message") {
                readText(file.message);
            } else {
                m_scan.skipValue();
            }
        });
    }

    // Fails for an element that is not an object, as fromJson's first read does.
    void requireObject(std::string_view list, std::size_t index) {
        if (m_scan.next() != '{') failKind("an object", m_scan.skipValue(), Place{list, index, {}}, {});
    }

    void readItem(std::size_t index) {
        requireObject("items", index);
        ItemSlots& item = m_item;
        // m_item is reused for each item to keep its strings' capacity. Only the kinds are reset,
        // and every reader of a field checks its kind, so an earlier item's values are never
        // taken.
        item.id.kind = item.name.kind = item.change.kind = item.marker.kind = Kind::missing;
        item.objects.kind = Kind::missing;
        item.file.kind = Kind::missing;
        m_scan.members(m_key, [&](const std::string& key) {
            if (key == "id") {
                readText(item.id);
            } else if (key == "objects") {
                readTextMap(item.objects);
            } else if (key == "change") {
                readText(item.change);
            } else if (key == "name") {
                readText(item.name);
            } else if (key == "marker") {
                readText(item.marker);
            } else if (key == "file") {
                readFile(item.file);
            } else {
                m_scan.skipValue();
            }
        });
    }

    RemovedItem readRemoved(std::size_t index) {
        requireObject("removed", index);
        // These records get fresh slots, checked as soon as the record closes.
        TextSlot id, name;
        m_scan.members(m_key, [&](const std::string& key) {
            if (key == "id") {
                readText(id);
            } else if (key == "name") {
                readText(name);
            } else {
                m_scan.skipValue();
            }
        });
        const Place place{"removed", index, {}};
        requiredText(id, place, "id");
        hasText(name, place, "name");
        return RemovedItem{std::move(id.value), takeOptional(name)};
    }

    ItemError readError(std::size_t index) {
        requireObject("errors", index);
        TextSlot id, name, message;
        m_scan.members(m_key, [&](const std::string& key) {
            if (key == "id") {
                readText(id);
            } else if (key == "name") {
                readText(name);
            } else if (key == "message") {
                readText(message);
            } else {
                m_scan.skipValue();
            }
        });
        const Place place{"errors", index, {}};
        requiredText(id, place, "id");
        hasText(name, place, "name");
        requiredText(message, place, "message");
        return ItemError{std::move(id.value), takeOptional(name), std::move(message.value)};
    }

    Scanner m_scan;
    std::string m_key;
    ItemSlots m_item;
    TextSlot m_sectionID, m_title;
    TextMapSlot m_sources;
    Kind m_itemsKind = Kind::missing;
    Kind m_removedKind = Kind::missing;
    Kind m_errorsKind = Kind::missing;
    std::vector<RemovedItem> m_removed;
    std::vector<ItemError> m_errors;
};

}  // namespace

SectionIndex IndexReader::decode(std::string_view bytes) {
    Parser parser(bytes);
    std::vector<IndexItem> items;
    // Items are collected as they pass their checks; a new items array clears the list, so the
    // last one is kept.
    parser.document([&] { items.clear(); },
                    [&](ItemSlots& slots, std::size_t index) {
                        Parser::checkItem(slots, index);
                        items.push_back(Parser::takeItem(slots));
                    });
    SectionIndex index = parser.finish();
    // Grown by doubling while read: a large index would keep up to half as
    // much again unused for as long as it is held.
    items.shrink_to_fit();
    index.items = std::move(items);
    return index;
}

std::optional<IndexItem> IndexReader::findItem(std::string_view bytes, std::string_view id) {
    Parser parser(bytes);
    std::optional<IndexItem> found;
    parser.document([&] { found.reset(); },
                    [&](ItemSlots& slots, std::size_t index) {
                        Parser::checkItem(slots, index);
                        // The first item with the id is kept, but every item is still checked and
                        // finish() still runs, so a malformed index fails even after a match.
                        if (!found && slots.id.value == id) found = Parser::takeItem(slots);
                    });
    parser.finish();
    return found;
}

void IndexReader::forEachItem(std::string_view bytes, const std::function<void()>& onItemsStart,
                              const std::function<void(IndexItem&&)>& onItem) {
    Parser parser(bytes);
    // onItemsStart runs for each items array met. onItem may already have received items when a
    // later item or a document member fails and throws.
    parser.document([&] { onItemsStart(); },
                    [&](ItemSlots& slots, std::size_t index) {
                        Parser::checkItem(slots, index);
                        onItem(Parser::takeItem(slots));
                    });
    parser.finish();
}

}  // namespace velto
