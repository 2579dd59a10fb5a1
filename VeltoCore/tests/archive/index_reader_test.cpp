/*
 * Checks IndexReader by running each test document through it and through a reference decoder, and
 * requiring both to accept the same inputs, build equal indexes and fail at the same key path. The
 * reference is a SAX handler (IndexEvents) fed by the JSON library's strict parser. It keeps the
 * document's top-level members as a tree, but decodes each element of "items", "removed" and
 * "errors" as soon as that element closes, using ValueBuilder to assemble the element first.
 * agree() compares the two outcomes and also checks findItem against the reference's first item of
 * each id. Parameterised cases, byte-by-byte damage of a rich document, a findItem test and a
 * locale test all drive it.
 */
#include "archive/index_reader.hpp"

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orlim/json.hpp>

#include "veltocore/archive/section_index.hpp"

// The differential test of the index reader: every document is decoded by the
// reader and by the decoder it replaced (nlohmann's strict parser building a
// tree for each item, read by the typed tree reader), which must agree on what
// they accept, what they give and which key they fail on.

namespace velto {
namespace {

using orlim::JsonError;

// ---- The reference: the decoder the reader replaced, kept as it was. ----

// Builds one JSON value from parser events, as the parser's own tree would.
class ValueBuilder {
public:
    // True once the value is whole.
    bool value(orlim::Json v) {
        // The value is placed in the open container, or becomes the root when none is open; it is
        // only whole when nothing stays open, so a scalar with nothing open completes at once.
        place(std::move(v));
        return m_open.empty();
    }
    // The pointer returned by place is pushed so later events land inside the new container until
    // its matching close.
    void open(orlim::Json container) { m_open.push_back(place(std::move(container))); }
    bool close() {
        // Popping the innermost container; an empty stack afterwards means the outermost one just
        // closed and the value is whole.
        m_open.pop_back();
        return m_open.empty();
    }
    void key(std::string key) { m_key = std::move(key); }
    // Moves the finished value out; the next value placed with nothing open overwrites the root.
    orlim::Json take() { return std::move(m_root); }

private:
    // Returns where the value now lives, so open() can keep it as the target of later events.
    orlim::Json* place(orlim::Json v) {
        if (m_open.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        // Only the innermost open container ever grows, so the pointers to its ancestors, held
        // deeper in m_open, keep pointing at the same storage.
        orlim::Json& parent = *m_open.back();
        if (parent.is_object()) {
            // A repeated key keeps its last value, as in a parsed tree.
            orlim::Json& slot = parent[m_key];
            slot = std::move(v);
            return &slot;
        }
        parent.push_back(std::move(v));
        return &parent.back();
    }

    orlim::Json m_root;
    // Pointers into m_root ordered outermost first; back() is the container receiving values.
    std::vector<orlim::Json*> m_open;  // containers not yet closed; each stays put until it is
    std::string m_key;
};

// Parser events of an index: the elements of "items", "removed" and
// "errors" are decoded one by one as they end; everything else is kept as a
// tree (with those lists empty) for fromJson to check.
class IndexEvents {
public:
    using Json = orlim::Json;

    // fromJson checks the rest with the three lists as empty arrays; the elements were already
    // decoded during parsing, so an element's error is thrown before any error in the other
    // members.
    SectionIndex finish() {
        SectionIndex index = SectionIndex::fromJson(orlim::JsonReader(m_rest));
        // Grown by doubling while read: a large index would keep up to
        // half as much again unused for as long as it is held.
        m_items.shrink_to_fit();
        index.items = std::move(m_items);
        index.removed = std::move(m_removed);
        index.errors = std::move(m_errors);
        return index;
    }

    // Every scalar event funnels through value(), which decides whether it is a member, a list
    // element or the whole document.
    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
    bool string(std::string& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json(Json::binary_t(std::move(v)))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    // Outside a capture a key can only name a member of the document's object, since deeper
    // objects are always captured.
    bool key(std::string& key) {
        if (m_capturing) {
            m_builder.key(std::move(key));
        } else {
            m_key = std::move(key);
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Throwing here ends parsing at the first syntax error; the JsonError carries an empty path,
    // so every syntax failure is compared by that path alone.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw orlim::JsonError({}, std::string("malformed JSON: ") + error.what());
    }

private:
    // Where a captured value goes when it completes: the whole document, a member of the
    // document's object, or an element of a decoded list.
    enum class Place { document, member, element };

    bool value(Json v) {
        // A scalar outside a capture starts and completes a capture in one step, e.g. "title":"t"
        // at depth 1 becomes m_rest["title"].
        if (!m_capturing) begin();
        if (m_builder.value(std::move(v))) end();
        return true;
    }

    bool open(Json container) {
        if (m_capturing) {
            m_builder.open(std::move(container));
            return true;
        }
        // The document's own object is never built as a tree; m_rest stands in for it and collects
        // its members one by one.
        if (m_depth == 0 && container.is_object()) {
            m_rest = Json::object();
            m_depth = 1;
            return true;
        }
        // startList is reached only for an array directly under the document's object;
        // short-circuiting keeps its side effects (clearing a list, choosing m_list) from running
        // for other containers.
        if (m_depth == 1 && container.is_array() && startList()) {
            // A placeholder empty array lets fromJson see the key with a list type; a later
            // repeated key of another type overwrites it here.
            m_rest[m_key] = Json::array();
            m_depth = 2;
            return true;
        }
        // Any other container, at any depth, is captured whole; a top-level array or an unknown
        // member such as "future" ends up in m_rest unchanged.
        begin();
        m_builder.open(std::move(container));
        return true;
    }

    bool close() {
        if (m_capturing) {
            // Closing the captured value's outermost container completes it; uncaptured closes
            // step out of a list (2 to 1) or the document's object (1 to 0).
            if (m_builder.close()) end();
        } else {
            --m_depth;
        }
        return true;
    }

    // A list to decode element by element when `m_key` names one.
    bool startList() {
        if (m_key == "items") {
            // The path names the element by its position, e.g. the second element of "items" fails
            // as items[1].
            m_list = [this](const Json& e, std::size_t i) {
                m_items.push_back(IndexItem::fromJson(orlim::JsonReader(e, "items[" + std::to_string(i) + "]")));
            };
            // Clearing means a repeated list key discards the elements decoded for its earlier
            // occurrence, so the last list counts.
            m_items.clear();
        } else if (m_key == "removed") {
            m_list = [this](const Json& e, std::size_t i) {
                m_removed.push_back(RemovedItem::fromJson(orlim::JsonReader(e, "removed[" + std::to_string(i) + "]")));
            };
            m_removed.clear();
        } else if (m_key == "errors") {
            m_list = [this](const Json& e, std::size_t i) {
                m_errors.push_back(ItemError::fromJson(orlim::JsonReader(e, "errors[" + std::to_string(i) + "]")));
            };
            m_errors.clear();
        } else {
            return false;
        }
        // Restarting the count makes each repeated list number its elements from 0.
        m_count = 0;
        return true;
    }

    void begin() {
        m_capturing = true;
        // The destination is fixed from the depth at the moment capture starts; depth does not
        // change while capturing.
        m_place = m_depth == 0 ? Place::document : m_depth == 1 ? Place::member : Place::element;
    }

    void end() {
        m_capturing = false;
        Json value = m_builder.take();
        switch (m_place) {
            case Place::document: m_rest = std::move(value); break;
            case Place::member: m_rest[m_key] = std::move(value); break;
            // The element is decoded as soon as it ends, before the parser reads anything after
            // it.
            case Place::element: m_list(value, m_count++); break;
        }
    }

    Json m_rest;
    std::vector<IndexItem> m_items;
    std::vector<RemovedItem> m_removed;
    std::vector<ItemError> m_errors;
    // Only changed while not capturing, so it tracks just the uncaptured levels.
    int m_depth = 0;  // 1 inside the document's object, 2 inside a list decoded by elements
    std::string m_key;
    // Set by startList to the decoder for the list being read.
    std::function<void(const Json&, std::size_t)> m_list;
    std::size_t m_count = 0;
    bool m_capturing = false;
    Place m_place = Place::document;
    ValueBuilder m_builder;
};

SectionIndex referenceDecode(std::string_view bytes) {
    IndexEvents events;
    try {
        // Strict parsing rejects comments and trailing content; the library's own exceptions are
        // rewrapped below into JsonError with an empty path, like parse_error.
        orlim::Json::sax_parse(bytes.begin(), bytes.end(), &events);
    } catch (const orlim::Json::exception& error) {
        throw orlim::JsonError({}, std::string("malformed JSON: ") + error.what());
    }
    return events.finish();
}

// ---- Comparing the two. ----

struct Outcome {
    std::optional<SectionIndex> index;
    // Exactly one of the two is set: index when decoding returned, errorPath when it threw
    // JsonError.
    std::optional<std::string> errorPath;  // set when decoding threw
};

template <class Decode>
Outcome outcomeOf(Decode&& decode, std::string_view bytes) {
    try {
        // Only JsonError is turned into an outcome; any other exception escapes and fails the
        // test.
        return Outcome{decode(bytes), std::nullopt};
    } catch (const JsonError& error) {
        return Outcome{std::nullopt, error.path()};
    }
}

// The reader and the reference agree on `bytes`: both give the same index,
// or both throw JsonError naming the same key; and findItem gives the first
// item of each id the reference gives, or throws when it throws.
::testing::AssertionResult agree(std::string_view bytes) {
    const Outcome expected = outcomeOf(referenceDecode, bytes);
    const Outcome actual = outcomeOf(IndexReader::decode, bytes);
    // Acceptance must match first; the message shows the path of whichever side refused.
    if (expected.index.has_value() != actual.index.has_value()) {
        return ::testing::AssertionFailure()
               << (expected.index ? "reference accepts, reader refuses (at \"" + *actual.errorPath + "\")"
                                  : "reference refuses (at \"" + *expected.errorPath + "\"), reader accepts");
    }
    if (expected.index && !(*expected.index == *actual.index)) {
        return ::testing::AssertionFailure() << "the decoded indexes differ";
    }
    // Both refused, so the key paths must match, including the empty path of syntax errors.
    if (!expected.index && expected.errorPath != actual.errorPath) {
        return ::testing::AssertionFailure()
               << "fails at \"" << *actual.errorPath << "\", reference at \"" << *expected.errorPath << "\"";
    }
    // Ids that need not be in the index are always probed, plus every decoded id; a repeated id is
    // probed once per occurrence and expects its first item each time.
    std::vector<std::string> ids = {"", "missing"};
    if (expected.index) {
        for (const IndexItem& item : expected.index->items) ids.push_back(item.id);
    }
    for (const std::string& id : ids) {
        std::optional<IndexItem> wanted;
        if (expected.index) {
            for (const IndexItem& item : expected.index->items) {
                if (item.id == id) {
                    wanted = item;
                    break;
                }
            }
        }
        try {
            const std::optional<IndexItem> found = IndexReader::findItem(bytes, id);
            // findItem checks the whole document, so it must throw for every id whenever the
            // reference refuses.
            if (!expected.index) return ::testing::AssertionFailure() << "findItem accepts what decode refuses";
            if (found != wanted) return ::testing::AssertionFailure() << "findItem(\"" << id << "\") differs";
        } catch (const JsonError&) {
            if (expected.index) return ::testing::AssertionFailure() << "findItem refuses what decode accepts";
        }
    }
    return ::testing::AssertionSuccess();
}

// A document with the given members around a small valid core; `items`
// replaces the core's items when given.
std::string document(const std::string& extra, const std::string& items = {}) {
    // items comes last among the core members, so extra members follow it and a repeated key in
    // extra is the one that counts, e.g. document(R"("x":1)") ends ...}],"x":1}.
    std::string out = R"({"sectionID":"computers","title":"Computers","sources":{"pro":"api/v1/x"},"removed":[],)"
                      R"("errors":[],"items":)";
    out += items.empty() ? R"([{"id":"1","name":"Mac","objects":{"pro":"a"},"change":"new"}])" : items;
    if (!extra.empty()) out += "," + extra;
    return out + "}";
}

// One item with `members` added after its required ones.
std::string withItem(const std::string& members) {
    // Members are appended after id, objects and change, so repeating one of those here makes the
    // appended value the last one.
    return document({}, R"([{"id":"1","objects":{"pro":"a"},"change":"changed")" +
                            (members.empty() ? std::string() : "," + members) + "}]");
}

// One item whose file has `members` after its required ones.
std::string withFile(const std::string& members) {
    // The file always has fileName and status "reused"; the test cases locate "reused" to replace
    // it.
    return withItem(R"("file":{"fileName":"a.pkg","status":"reused")" +
                    (members.empty() ? std::string() : "," + members) + "}");
}

// A rich, valid document: every field, escapes, raw UTF-8, repeated keys and
// unknown members of every shape.
std::string richDocument() {
    // Starts with a byte order mark and a space, repeats "pro" in sources and id "12" in items,
    // spells the id key with an escape, and nests "items" inside an unknown member, where it is
    // kept as a tree instead of decoded.
    return "\xEF\xBB\xBF" R"json( {"future":{"items":[1,{"a":[true,false,null]}],"x":-0.5e-3},
  "sectionID" : "pkg\u0046iles", "title":"Pack\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t",
  "sources":{"pro":"api/v1/packages","pro":"api/v2/packages","detail":"api/v1/packages/{id}"},
  "items":[
    {"id":"12","name":"Tool","objects":{},"change":"changed","marker":"2025-01-01","file":{"fileName":"T.pkg",
     "sha256":"aa","size":5000000000,"source":"dp:Main","status":"downloaded","jamfHash":"SHA_512:ab",
     "jamfHashVerified":false,"message":"differs","future":[[]]}},
    {"id":"13","name":null,"objects":{"classic":"b","pro":"c"},"change":"new","marker":null,"file":null},
    {"\u0069d":"14","name":"Gr\u00fc\u00dfe \u4e2d","objects":{"pro":"d"},"change":"unchanged"},
    {"id":"12","objects":{"pro":"e"},"change":"new"}
  ],
  "removed":[{"id":"9","name":"Old"},{"id":"10","name":null}],
  "errors":[{"id":"11","message":"Not permitted (HTTP 403)"}],
  "more":[1e-400, 123456789012345678901234567890, -9223372036854775809, "\u0000"]
}
)json";
}

struct DocumentCase {
    const char* what;
    std::string json;
};

// Makes gtest print the case's label instead of its bytes, some of which run to a hundred thousand
// characters.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.what;
}

class IndexReaderDifferentialTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(IndexReaderDifferentialTest, AgreesWithTheTreeDecoder) {
    // The label is repeated on failure because agree's message lacks it.
    EXPECT_TRUE(agree(GetParam().json)) << GetParam().what;
}

// Gives depth openings followed by depth closings, e.g. nested(2, "[", "]") is "[[]]".
std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

// Each case is judged by agreement alone, so invalid documents pass when both decoders reject them
// at the same path.
INSTANTIATE_TEST_SUITE_P(
    Documents, IndexReaderDifferentialTest,
    ::testing::Values(
        DocumentCase{"rich", richDocument()},
        DocumentCase{"plain", document({})},
        DocumentCase{"empty lists", document({}, "[]")},
        // Structure.
        DocumentCase{"empty input", ""},
        DocumentCase{"white space only", " \n\t\r "},
        DocumentCase{"an array", "[]"},
        DocumentCase{"a text", R"("x")"},
        DocumentCase{"null", "null"},
        DocumentCase{"empty object", "{}"},
        DocumentCase{"text after the document", document({}) + " {}"},
        DocumentCase{"NUL after the document", document({}) + std::string(1, '\0')},
        DocumentCase{"trailing comma in the object", document("\"x\":1,")},
        DocumentCase{"trailing comma in a list", document({}, R"([{"id":"1","objects":{},"change":"new"},])")},
        DocumentCase{"a comment", "/* c */" + document({})},
        DocumentCase{"single quotes", document("'x':1")},
        DocumentCase{"a key that is not a text", document("1:2")},
        DocumentCase{"a missing colon", document(R"("x" 1)")},
        DocumentCase{"a capital literal", document(R"("x":True)")},
        DocumentCase{"a short literal", document(R"("x":nul)")},
        DocumentCase{"a byte order mark", "\xEF\xBB\xBF" + document({})},
        DocumentCase{"half a byte order mark", "\xEF\xBB" + document({})},
        DocumentCase{"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + document({})},
        DocumentCase{"a byte order mark after space", " \xEF\xBB\xBF" + document({})},
        DocumentCase{"a form feed as space", "\f" + document({})},
        // Depth.
        DocumentCase{"deep unknown arrays", document("\"deep\":" + nested(100000, "[", "]"))},
        DocumentCase{"deep unknown objects", document("\"deep\":" + nested(20000, "{\"a\":", "}").replace(
                                                                      20000 * 5, 0, "1"))},
        DocumentCase{"deep unclosed", document("\"deep\":" + std::string(5000, '['))},
        DocumentCase{"deep in an item", withItem("\"deep\":" + nested(3000, "[", "]"))},
        DocumentCase{"deep as an object name", withItem(R"("objects":{"pro":)" + nested(600, "[", "]") + "}")},
        // Strings.
        DocumentCase{"escapes", withItem(R"("name":"\"\\\/\b\f\n\r\t\u00e9\u4E2D\ud83d\ude00")")},
        DocumentCase{"escaped key", document({}, R"([{"\u0069\u0064":"1","objects":{},"change":"new"}])")},
        DocumentCase{"escaped NUL in a name", withItem(R"("name":"a\u0000b")")},
        DocumentCase{"escaped NUL in the section ID",
                     R"({"sectionID":"a\u0000","title":"t","sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"unknown escape", withItem(R"("name":"\x41")")},
        DocumentCase{"short unicode escape", withItem(R"("name":"\u12")")},
        DocumentCase{"bad hex digit", withItem(R"("name":"\u12G4")")},
        DocumentCase{"lone high surrogate", withItem(R"("name":"\ud83d")")},
        DocumentCase{"high surrogate and text", withItem(R"("name":"\ud83dx")")},
        DocumentCase{"high surrogate twice", withItem(R"("name":"\ud83d\ud83d")")},
        DocumentCase{"lone low surrogate", withItem(R"("name":"\ude00")")},
        DocumentCase{"raw UTF-8", withItem("\"name\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"")},
        DocumentCase{"raw DEL", withItem("\"name\":\"\x7F\"")},
        DocumentCase{"overlong two bytes", withItem("\"name\":\"\xC0\x80\"")},
        DocumentCase{"overlong three bytes", withItem("\"name\":\"\xE0\x80\xAF\"")},
        DocumentCase{"overlong four bytes", withItem("\"name\":\"\xF0\x8F\xBF\xBF\"")},
        DocumentCase{"encoded surrogate", withItem("\"name\":\"\xED\xA0\x80\"")},
        DocumentCase{"past U+10FFFF", withItem("\"name\":\"\xF4\x90\x80\x80\"")},
        DocumentCase{"five-byte form", withItem("\"name\":\"\xF8\x88\x80\x80\x80\"")},
        DocumentCase{"lone continuation byte", withItem("\"name\":\"\x80\"")},
        DocumentCase{"cut sequence", withItem("\"name\":\"\xE4\xB8\"")},
        DocumentCase{"invalid UTF-8 in an unknown key", document("\"\xFF\":1")},
        DocumentCase{"raw control character", withItem("\"name\":\"a\x01\"")},
        DocumentCase{"raw line break", withItem("\"name\":\"a\nb\"")},
        DocumentCase{"unterminated text", withItem("\"name\":\"abc")},
        // Numbers.
        DocumentCase{"size at the largest int64", withFile(R"("size":9223372036854775807)")},
        DocumentCase{"size past int64", withFile(R"("size":9223372036854775808)")},
        DocumentCase{"size at the smallest int64", withFile(R"("size":-9223372036854775808)")},
        DocumentCase{"size just below int64 as a double", withFile(R"("size":-9223372036854775809)")},
        DocumentCase{"size past uint64", withFile(R"("size":18446744073709551616)")},
        DocumentCase{"size as exponent", withFile(R"("size":1e3)")},
        DocumentCase{"size as whole fraction", withFile(R"("size":12.0)")},
        DocumentCase{"size fractional", withFile(R"("size":1.5)")},
        DocumentCase{"size minus zero", withFile(R"("size":-0)")},
        DocumentCase{"size minus zero fraction", withFile(R"("size":-0.0)")},
        DocumentCase{"size 2^63 as a double", withFile(R"("size":9.223372036854775808e18)")},
        DocumentCase{"size as text", withFile(R"("size":"3")")},
        DocumentCase{"size null", withFile(R"("size":null)")},
        DocumentCase{"size underflowing", withFile(R"("size":1e-400)")},
        DocumentCase{"overflowing number anywhere", document(R"("x":[1e400])")},
        DocumentCase{"overflowing negative number", document(R"("x":-1e400)")},
        DocumentCase{"huge integer", document("\"x\":1" + std::string(400, '0'))},
        DocumentCase{"long integer", document("\"x\":1" + std::string(300, '0'))},
        DocumentCase{"leading zero", document(R"("x":01)")},
        DocumentCase{"bare fraction", document(R"("x":.5)")},
        DocumentCase{"trailing point", document(R"("x":1.)")},
        DocumentCase{"plus sign", document(R"("x":+1)")},
        DocumentCase{"lone minus", document(R"("x":-)")},
        DocumentCase{"empty exponent", document(R"("x":1e+)")},
        DocumentCase{"NaN", document(R"("x":NaN)")},
        DocumentCase{"Infinity", document(R"("x":-Infinity)")},
        DocumentCase{"hex", document(R"("x":0x10)")},
        // Types and required keys.
        DocumentCase{"missing section ID", R"({"title":"t","sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"null title", R"({"sectionID":"s","title":null,"sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"numeric title", R"({"sectionID":"s","title":1,"sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"section ID of dots", R"({"sectionID":"..","title":"t","sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"section ID with a slash", R"({"sectionID":"a/b","title":"t","sources":{},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"sources a list", R"({"sectionID":"s","title":"t","sources":[],"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"sources with a number", R"({"sectionID":"s","title":"t","sources":{"b":"x","a":1,"c":null},"items":[],"removed":[],"errors":[]})"},
        DocumentCase{"removed missing", R"({"sectionID":"s","title":"t","sources":{},"items":[],"errors":[]})"},
        DocumentCase{"errors null", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[],"errors":null})"},
        DocumentCase{"items an object", document({}, R"({"id":"1"})")},
        DocumentCase{"item a text", document({}, R"(["1"])")},
        DocumentCase{"second item a list", document({}, R"([{"id":"1","objects":{},"change":"new"},[]])")},
        DocumentCase{"item without id", withItem({}).replace(withItem({}).find(R"("id":"1",)"), 9, "")},
        DocumentCase{"numeric id", document({}, R"([{"id":1,"objects":{},"change":"new"}])")},
        DocumentCase{"name a number", withItem(R"("name":5)")},
        DocumentCase{"marker a Boolean", withItem(R"("marker":true)")},
        DocumentCase{"objects null", document({}, R"([{"id":"1","objects":null,"change":"new"}])")},
        DocumentCase{"objects a list", document({}, R"([{"id":"1","objects":["a"],"change":"new"}])")},
        DocumentCase{"object name a number", document({}, R"([{"id":"1","objects":{"z":"a","pro":2},"change":"new"}])")},
        DocumentCase{"object name null", document({}, R"([{"id":"1","objects":{"pro":null},"change":"new"}])")},
        DocumentCase{"unknown change", document({}, R"([{"id":"1","objects":{},"change":"deleted"}])")},
        DocumentCase{"change in capitals", document({}, R"([{"id":"1","objects":{},"change":"New"}])")},
        DocumentCase{"change a number", document({}, R"([{"id":"1","objects":{},"change":0}])")},
        DocumentCase{"file a text", withItem(R"("file":"a.pkg")")},
        DocumentCase{"file without name", withItem(R"("file":{"status":"reused"})")},
        DocumentCase{"file status unknown", withFile({}).replace(withFile({}).find("reused"), 6, "Reused")},
        DocumentCase{"file verified as text", withFile(R"("jamfHashVerified":"true")")},
        DocumentCase{"file verified null", withFile(R"("jamfHashVerified":null)")},
        DocumentCase{"file verified true", withFile(R"("jamfHashVerified":true)")},
        DocumentCase{"file message a list", withFile(R"("message":[])")},
        DocumentCase{"removed without id", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[{"name":"x"}],"errors":[]})"},
        DocumentCase{"removed a number", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[3],"errors":[]})"},
        DocumentCase{"error without message", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[],"errors":[{"id":"1"}]})"},
        DocumentCase{"error name a number", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[],"errors":[{"id":"1","message":"m","name":2}]})"},
        // Repeated keys: the last one counts, and every element of a list
        // is decoded as it is read.
        DocumentCase{"repeated id, last null", withItem(R"("id":null)")},
        DocumentCase{"repeated id, first a number", document({}, R"([{"id":1,"id":"1","objects":{},"change":"new"}])")},
        DocumentCase{"repeated name, last null", withItem(R"("name":"a","name":null)")},
        DocumentCase{"repeated object names", withItem(R"("objects":{"pro":1,"pro":"b","x":"c","x":[]},"objects":{"pro":2,"pro":"z"})")},
        DocumentCase{"repeated object names, last wrong", withItem(R"("objects":{"pro":"b","pro":1})")},
        DocumentCase{"repeated objects, last wrong", withItem(R"("objects":{"pro":"b"},"objects":3)")},
        DocumentCase{"repeated file, first wrong", withItem(R"("file":{"status":"x"},"file":{"fileName":"f","status":"failed"})")},
        DocumentCase{"repeated file, last null", withItem(R"("file":{"fileName":"f","status":"failed"},"file":null)")},
        DocumentCase{"repeated file, last wrong", withItem(R"("file":{"fileName":"f","status":"failed"},"file":{"fileName":"f"})")},
        DocumentCase{"repeated size", withFile(R"("size":1.5,"size":2)")},
        DocumentCase{"repeated change", withItem(R"("change":"bad","change":"unchanged")")},
        DocumentCase{"repeated sources", document(R"("sources":{"a":1},"sources":{"b":"c"})")},
        DocumentCase{"repeated sources, last wrong", document(R"("sources":{"a":"x"},"sources":"none")")},
        DocumentCase{"repeated items", document(R"("items":[{"id":"2","objects":{},"change":"new"}])")},
        DocumentCase{"repeated items, first has a bad item", document({}, R"([{"id":1}],"items":[])")},
        DocumentCase{"repeated items, last not a list", document(R"("items":"none")")},
        DocumentCase{"repeated items, first not a list", document({}, R"(5,"items":[])")},
        DocumentCase{"repeated removed", document(R"("removed":[{"id":"r"}])")},
        DocumentCase{"repeated errors, last null", document(R"("errors":null)")},
        DocumentCase{"repeated section ID", document(R"("sectionID":"other")")},
        DocumentCase{"repeated section ID, last bad", document(R"("sectionID":"..")")}));

// Every prefix of a document, every document with one byte left out, and
// every document with one byte replaced by a byte that matters to JSON.
TEST(IndexReaderDifferentialTest, AgreesOnEveryCutAndDamagedByte) {
    const std::string text = richDocument();
    // The NUL is appended separately because a string built from a character literal stops at the
    // first NUL; the last four bytes start or continue multi-byte UTF-8 sequences.
    const std::string replacements = std::string("\"\\{}[],:0-e.x nt") + '\0' + "\x80\xC3\xED\xEF";
    // The bound includes text.size() so the whole text is also tried as a prefix; the break stops
    // there because no byte is left to remove or replace.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        EXPECT_TRUE(agree(text.substr(0, i))) << "cut at " << i;
        if (i == text.size()) break;
        std::string omitted = text;
        omitted.erase(i, 1);
        EXPECT_TRUE(agree(omitted)) << "byte " << i << " left out";
        for (char c : replacements) {
            // Replacing a byte with itself would only repeat the undamaged document.
            if (c == text[i]) continue;
            std::string damaged = text;
            damaged[i] = c;
            EXPECT_TRUE(agree(damaged)) << "byte " << i << " replaced by " << static_cast<int>(c);
        }
    }
}

TEST(IndexReaderTest, FindItemGivesTheFirstOfItsIdAndChecksTheWholeDocument) {
    const std::string text = richDocument();
    // The first item with id "12" is "Tool"; the later one has no name, so the name shows which
    // was picked.
    std::optional<IndexItem> found = IndexReader::findItem(text, "12");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Tool");
    ASSERT_TRUE(found->file);
    // A size above the 32-bit range checks the file size is read into 64 bits.
    EXPECT_EQ(found->file->size, 5'000'000'000);
    EXPECT_FALSE(IndexReader::findItem(text, "99"));
    // Damage after the item still fails the lookup.
    std::string damaged = text;
    // Nine characters cover "message" with its quotes, giving "message":5,"x":"Not permitted (HTTP
    // 403)", so errors[0] has a numeric message while item 12 is untouched.
    damaged.replace(damaged.find(R"("message":"Not permitted)"), 9, R"("message":5,"x")");
    EXPECT_THROW(IndexReader::findItem(damaged, "12"), JsonError);
}

TEST(IndexReaderTest, ReadsNumbersWhateverTheProcessLocale) {
    // A decimal comma in LC_NUMERIC must not change how "12.0" reads.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied now because the string setlocale returns may be overwritten by the next setlocale
    // call.
    const std::string saved = previous ? previous : "C";
    // Without that locale the call fails and the number is still read in the current locale.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string text = withFile(R"("size":12.0)");
    std::optional<int64_t> size;
    // The locale is restored on both paths so a throwing decode cannot leave the process using the
    // decimal comma for later tests.
    try {
        size = IndexReader::decode(text).items.at(0).file->size;
    } catch (...) {
        std::setlocale(LC_NUMERIC, saved.c_str());
        throw;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(size, 12);
    // Skipping after the check keeps its result; only the report shows the locale was not
    // switched.
    if (!switched) GTEST_SKIP() << "no de_DE locale here; read in the C locale only";
}

}  // namespace
}  // namespace velto
