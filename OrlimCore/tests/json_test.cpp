#include "orlim/json.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_syntax_error.hpp"
#include "orlim/text.hpp"

namespace orlim {
namespace {

// The length from which the JSON layer reads a string value apart from the
// parser.
constexpr std::size_t kLongString = 256 * 1024;

struct ReaderCase {
    const char* doc;
    const char* what;   // "int", "bool", "string", "double", "optString"
    bool accepted;
};

class StrictReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(StrictReaderTest, AcceptsOnlyExactKinds) {
    const auto& c = GetParam();
    Json doc = parseJson(c.doc);
    JsonReader r(doc);
    auto read = [&] {
        std::string what = c.what;
        if (what == "int") (void)r.integer<int>("v");
        else if (what == "int64") (void)r.int64("v");
        else if (what == "bool") (void)r.boolean("v");
        else if (what == "string") (void)r.string("v");
        else if (what == "double") (void)r.number("v");
        else if (what == "optString") (void)r.optionalString("v");
        else FAIL() << "unknown kind";
    };
    if (c.accepted) {
        EXPECT_NO_THROW(read()) << c.doc << " as " << c.what;
    } else {
        EXPECT_THROW(read(), JsonError) << c.doc << " as " << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StrictReaderTest, ::testing::Values(
    ReaderCase{R"({"v": 34})", "int", true},
    ReaderCase{R"({"v": 34.0})", "int", true},
    ReaderCase{R"({"v": 0.5})", "int", false},
    ReaderCase{R"({"v": "3"})", "int", false},
    ReaderCase{R"({"v": true})", "int", false},
    ReaderCase{R"({"v": 2147483648})", "int", false},
    ReaderCase{R"({"v": -2147483648})", "int", true},
    ReaderCase{R"({"v": 9223372036854775807})", "int64", true},
    ReaderCase{R"({"v": 9223372036854775808})", "int64", false},
    ReaderCase{R"({"v": 1e300})", "int64", false},
    ReaderCase{R"({})", "int", false},
    ReaderCase{R"({"v": null})", "int", false},
    ReaderCase{R"({"v": true})", "bool", true},
    ReaderCase{R"({"v": 1})", "bool", false},
    ReaderCase{R"({"v": "true"})", "bool", false},
    ReaderCase{R"({"v": "x"})", "string", true},
    ReaderCase{R"({"v": 5})", "string", false},
    ReaderCase{R"({"v": 5})", "double", true},
    ReaderCase{R"({"v": 2.5})", "double", true},
    ReaderCase{R"({"v": "2.5"})", "double", false},
    ReaderCase{R"({})", "optString", true},
    ReaderCase{R"({"v": null})", "optString", true},
    ReaderCase{R"({"v": 7})", "optString", false},
    ReaderCase{R"([1])", "string", false}));

TEST(JsonReaderTest, ErrorsNameTheKeyPath) {
    Json doc = parseJson(R"({"sections": [{"status": 1}, {"status": 2}]})");
    JsonReader r(doc);
    try {
        (void)r.at("sections").elements()[1].string("status");
        FAIL() << "expected an error";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "sections[1].status");
    }
    try {
        (void)r.at("missing");
        FAIL() << "expected an error";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "missing");
    }
}

TEST(JsonReaderTest, EnumerationsTakeOnlyTheirExactText) {
    enum class Status { complete, partial };
    auto parse = [](const std::string& s) -> std::optional<Status> {
        if (s == "complete") return Status::complete;
        if (s == "partial") return Status::partial;
        return std::nullopt;
    };
    Json ok = parseJson(R"({"s": "partial"})");
    EXPECT_EQ(JsonReader(ok).at("s").enumeration<Status>(parse), Status::partial);
    Json bad = parseJson(R"({"s": "Partial"})");
    EXPECT_THROW(JsonReader(bad).at("s").enumeration<Status>(parse), JsonError);
}

TEST(JsonReaderTest, UnknownKeysAreIgnored) {
    Json doc = parseJson(R"({"a": "x", "zzz": [1, {"q": null}]})");
    EXPECT_EQ(JsonReader(doc).string("a"), "x");
}

TEST(JsonParseTest, RejectsMalformedAndInvalidUtf8) {
    EXPECT_THROW(parseJson("{"), JsonError);
    EXPECT_THROW(parseJson("{\"a\": \"\xff\"}"), JsonError);
    EXPECT_FALSE(tryParseJson("nope").has_value());
    ASSERT_TRUE(tryParseJson("42").has_value());
    EXPECT_EQ(tryParseJson("42")->get<int>(), 42);
}

// The parser's report quotes what it read; our records must be able to hold it.
TEST(JsonParseTest, AMalformedDocumentIsQuotedAsValidUtf8OfOneShortLine) {
    const std::string documents[] = {
        "{\"name\":\"Caf\xE9\"}",
        "{\"name\":\"" + std::string(5000, 'x') + "\xE9\"}",
        "<html>\n<body>\n" + std::string(5000, '-') + "\n</body>",
    };
    for (const auto& document : documents) {
        try {
            parseJson(document);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what.starts_with("malformed JSON: ")) << what;
            EXPECT_TRUE(isValidUtf8(what)) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_LE(what.size(), 16 + kQuotedReplyCharacters + 3) << what;
        }
    }
    try {
        parseJson(documents[0]);
    } catch (const JsonError& error) {
        EXPECT_NE(std::string(error.what()).find("Caf\uFFFD"), std::string::npos) << error.what();
    }
}

// Why and where a document is not JSON, in our words: never the parser's
// own report with its library name and "last read".
TEST(JsonParseTest, AMalformedDocumentIsDescribedWithItsPlace) {
    struct Case {
        std::string document;
        std::string message;
    };
    const Case cases[] = {
        {"{\"name\":\"Caf\xE9\"}",
         "malformed JSON: a string holds bytes that are not UTF-8 at line 1, column 14, near \"{\"name\":\"Caf\uFFFD\"\""},
        {"{\n  \"a\": 1,\n}", "malformed JSON: unexpected '}' at line 3, column 1, near \"}\""},
        {"<html>\n<body>", "malformed JSON: unexpected character at line 1, column 1, near \"<\""},
        {"[1 2]", "malformed JSON: unexpected number at line 1, column 4, near \"[1 2\""},
        {"[\"a\x01\"]", "malformed JSON: a string holds a control character that is not escaped at line 1, column 4, "
                       "near \"[\"a\uFFFD\""},
        {"\"a\\q\"", "malformed JSON: a backslash in a string starts no escape at line 1, column 4, near \"\"a\\q\""},
        {"{\"a\":", "malformed JSON: the text ends inside the value at line 1, column 6, near \"{\"a\":\""},
        {"", "malformed JSON: the text ends inside the value at line 1, column 1"},
        {"\"" + std::string(100, 'x') + "\xE9\"",
         "malformed JSON: a string holds bytes that are not UTF-8 at line 1, column 103, near \"\u2026" +
             std::string(22, 'x') + "\uFFFD\"\""},
        {"[1e999]", "malformed JSON: a number is too large"},
    };
    for (const Case& c : cases) {
        try {
            parseJson(c.document);
            ADD_FAILURE() << "parsed " << c.document;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Long string values are decoded apart from the parser; whatever they hold,
// the tree is the parser's own, keys and order of duplicates included.
TEST(JsonLongStringTest, TheTreeIsWhatTheParserBuilds) {
    const std::string body(300 * 1024, 'x');
    const std::string documents[] = {
        "{\"script\":\"" + body + "\",\"id\":1}",
        "\"" + body + "\"",
        "[\"" + body + "\" , \"" + body + "y\",\"short\"]",
        // Every escape, at both ends and between runs.
        "{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t" + body + "\\u0000\\u00e9\\u20AC\\ud83d\\ude00\xC3\xA9\xF0\x9F\x98\x80\"}",
        // A long key stays the parser's; the long value beside it is taken.
        "{\"" + body + "\":\"" + body + "\",\"k\":\"" + body + "\"}",
        // The last of duplicate keys wins, as with the parser.
        "{\"k\":\"" + body + "a\",\"k\":\"" + body + "b\",\"m\":{\"n\":[\"" + body + "c\"]}}",
        " \n\t{\"s\" : \"" + body + "\"\n}\n",
        // Long runs of white space between tokens, and beside long strings.
        std::string(5000, '\n') + "[1" + std::string(9000, ' ') + ",\r\n" + std::string(8000, '\t') + "\"" + body +
            "\"" + std::string(4096, ' ') + ", 2 ,\"x\"]" + std::string(4096, '\n'),
        "{\"k\"" + std::string(6000, ' ') + ":" + std::string(6000, '\n') + "\"" + body + "\"}",
    };
    for (const std::string& document : documents) {
        const Json expected = Json::parse(document);
        EXPECT_EQ(parseJson(document), expected) << document.substr(0, 40);
        const std::optional<Json> tried = tryParseJson(document);
        ASSERT_TRUE(tried.has_value());
        EXPECT_EQ(*tried, expected);
        const std::optional<Json> triedOwned = tryParseOwnedJson(std::string(document));
        ASSERT_TRUE(triedOwned.has_value());
        EXPECT_EQ(*triedOwned, expected);
    }
}

// A long string the parser would refuse is refused with the same words and
// place, and a fault after long strings is placed in the text as given.
TEST(JsonLongStringTest, FaultsAreDescribedAsWithoutThem) {
    const std::string body(300 * 1024, 'x');
    struct Case {
        std::string document;
        std::string message;
    };
    const std::string column = std::to_string(6 + body.size() + 3);
    const Case cases[] = {
        {"{\"a\":\"" + body + "\x01\"}", "a string holds a control character that is not escaped at line 1, column " +
                                             std::to_string(7 + body.size())},
        {"{\"a\":\"" + body + "\\q\"}", "a backslash in a string starts no escape at line 1, column " +
                                            std::to_string(8 + body.size())},
        {"{\"a\":\"" + body + "\\ud83d\"}", "a \\u escape in a string is half of a character at line 1, column " +
                                                std::to_string(13 + body.size())},
        {"{\"a\":\"" + body + "\\ude00\"}", "a \\u escape in a string is half of a character at line 1, column " +
                                                std::to_string(12 + body.size())},
        {"{\"a\":\"" + body + "\\u12\"}", "a \\u escape in a string lacks its four hexadecimal digits at line 1, column " +
                                              std::to_string(11 + body.size())},
        {"{\"a\":\"" + body + "\xE9\"}", "a string holds bytes that are not UTF-8 at line 1, column " +
                                             std::to_string(8 + body.size())},
        {"{\"a\":\"" + body + "\" x}", "unexpected character at line 1, column " + column},
        {"{\"a\":\"" + body + "\",\n\"b\":\"" + body + "\"\n x}", "unexpected character at line 3, column 2"},
        {"[\"" + body + "\"", "the text ends inside the value at line 1, column " + std::to_string(body.size() + 4)},
        // Long runs of white space: the parser would spell out every line
        // break of them in its report.
        {"{\"jsonrpc\":\"2.0\"" + std::string(1 << 20, '\n'), "the text ends inside the value at line 1048577, column 1"},
        {"[" + std::string(5000, ' ') + "x]", "unexpected character at line 1, column 5002"},
        {"[1," + std::string(5000, '\n') + " \"" + body + "\"" + std::string(5000, '\t') + " x]",
         "unexpected character at line 5001, column " + std::to_string(5005 + body.size())},
    };
    for (const Case& c : cases) {
        try {
            parseJson(c.document);
            ADD_FAILURE() << "parsed " << c.message;
        } catch (const JsonError& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what.starts_with("malformed JSON: " + c.message)) << what;
        }
        EXPECT_FALSE(tryParseJson(c.document).has_value()) << c.message;
        EXPECT_FALSE(tryParseOwnedJson(std::string(c.document)).has_value()) << c.message;
    }
}

// What the parser alone makes of `document`: its tree, or the description
// parseJson gives of its refusal.
struct PlainParse {
    std::optional<Json> tree;
    std::string message;
};

PlainParse plainParse(const std::string& document) {
    try {
        return {Json::parse(document), {}};
    } catch (const Json::exception& error) {
        return {std::nullopt, "malformed JSON: " + json_syntax::describe(document, error)};
    }
}

// Long strings and runs of white space beside every kind of fault: the tree,
// the refusal and its words and place are the parser's own, whatever is read
// apart from it.
TEST(JsonLongStringTest, EveryDocumentReadsAsThePlainParseReadsIt) {
    const std::string body(kLongString, 'x');
    const std::string longString = "\"" + body + "\"";
    const std::string escaped = "\"\\\"\\\\" + body + "\\n\\u00e9\\ud83d\\ude00\"";
    const std::string shortByOne = "\"" + std::string(kLongString - 1, 'x') + "\"";
    const std::string breaks(4095, '\n');
    const std::string blank(4096, '\n');
    // Each fault, also written into a string as long as the long one.
    const std::string faults[] = {
        "\"a\x01\"",           // a control character
        "\"a\n\"",             // a line break inside a string
        "\"a\\\"\n\"",         // ... after an escaped quote
        "\"a\\q\"",            // an escape that is none
        "\"\\ud83d\"",         // half of a character
        "\"\\ude00\"",         // the other half alone
        "\"\\ud83d\\u0041\"",  // a half followed by no other half
        "\"\\u12\"",           // a short \u escape
        "\"\\u12G4\"",
        "\"Caf\xE9\"",          // bytes that are not UTF-8
        "\"\xC0\x80\"",         // an overlong form
        "\"\xED\xA0\x80\"",     // a surrogate written as UTF-8
        "\"a",                  // a string not closed
        "tr\nue",               // a literal broken by a line break
        "-\n1",                 // a number broken by a line break
        "1\t2",
        "1e999",                // a number too large
        "{\"k\" 1}",            // no colon
        "[1,]",                 // a comma before the end
        "{\"a\":1,}",
        "\x7F",
        std::string("\0", 1),   // the parser's end of input
    };
    std::vector<std::string> documents = {
        // Duplicate keys, long and short values: the last wins.
        "{\"k\":" + longString + ",\"k\":\"short\",\"m\":" + longString + ",\"m\":" + escaped + "}",
        "[" + longString + "," + breaks + escaped + "," + shortByOne + "]",
        // A long key stays the parser's.
        "{" + longString + ":" + escaped + "}",
        // Escaped backslashes before a quote end the string.
        "[\"a\\\\\"" + breaks + ",\"\\\\\\\"\"\t\r\n," + longString + "]",
        breaks + "[" + blank + longString + blank + "]" + breaks,
        longString + breaks + "x",
    };
    for (const std::string& fault : faults) {
        documents.push_back("[" + longString + "," + fault + "]");
        documents.push_back("{\"a\":" + escaped + "," + breaks + "\"b\":" + fault + breaks + "}");
        documents.push_back("[" + blank + fault + blank + "," + escaped + "]");
        if (fault.starts_with('"')) {
            const std::string longFault = "\"" + body + fault.substr(1);
            documents.push_back("[" + breaks + longFault + "," + longString + "]");
            documents.push_back("{\"a\":[" + blank + "]," + breaks + "\"b\":" + longFault + breaks + "}");
        }
    }
    for (const std::string& document : documents) {
        const PlainParse expected = plainParse(document);
        std::string message;
        try {
            EXPECT_EQ(parseJson(document), expected.tree) << document.substr(0, 60);
        } catch (const JsonError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, expected.message) << document.substr(0, 60);
        EXPECT_EQ(tryParseJson(document), expected.tree) << document.substr(0, 60);
        EXPECT_EQ(tryParseOwnedJson(std::string(document)), expected.tree) << document.substr(0, 60);
    }
}

// Each object closed in a list beside a long string must not cost a pass
// over the list. Parsed in a child whose CPU time is limited to far more
// than the parse needs (a fraction of a second), so a parse that grows with
// the square of the list, minutes here, ends there instead of holding the
// run.
TEST(JsonLongStringTest, ALongListBesideALongStringIsReadOnce) {
    std::string document = "[\"" + std::string(kLongString, 'x') + "\"";
    for (int i = 0; i < 1'000'000; ++i) document += ",0";
    for (int i = 0; i < 60'000; ++i) document += ",{}";
    document += "]";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{20, 20};
        ::setrlimit(RLIMIT_CPU, &limit);
        const Json expected = Json::parse(document);
        const bool same = parseJson(document) == expected && tryParseJson(document) == expected &&
                          tryParseOwnedJson(std::string(document)) == expected;
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": more than 20 s of CPU";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not the parser's tree";
}

// An owned document gives its buffer to its longest string only when that
// string is most of it: a long list with a script in it does not keep the
// list's size as the script's capacity.
TEST(JsonLongStringTest, AnOwnedBufferIsKeptOnlyByAStringThatIsMostOfIt) {
    const std::string script(300 * 1024, 'x');
    std::string list = "{\"records\":[";
    for (int i = 0; i < 100'000; ++i) list += "{\"id\":" + std::to_string(i) + "},";
    list += "{}],\"script\":\"" + script + "\"}";
    std::optional<Json> tree = tryParseOwnedJson(std::move(list));
    ASSERT_TRUE(tree.has_value());
    const std::string& fromList = tree->at("script").get_ref<const std::string&>();
    EXPECT_EQ(fromList, script);
    EXPECT_LE(fromList.capacity(), 2 * fromList.size());

    // Mostly one string, with more after it that is read once the buffer
    // is the string's.
    const std::string text = "{\"script\":\"" + script + script + "\\t\",\"id\":[1,{\"s\":\"" +
                             std::string(kLongString, 'y') + "\"}]}";
    const Json expected = Json::parse(text);
    std::string mostly(text);
    const char* const buffer = mostly.data();
    tree = tryParseOwnedJson(std::move(mostly));
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(*tree, expected);
    EXPECT_EQ(tree->at("script").get_ref<const std::string&>().data(), buffer);
}

// `pattern` with each "@B" a string of 300 KiB, "@S" one of 256 KiB and "@H"
// one of 40 MiB, so that the first long one is most of the text.
std::string withLongStrings(std::string_view pattern) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '@' || at + 1 == pattern.size()) {
            text += pattern[at];
            continue;
        }
        switch (pattern[++at]) {
            case 'B': text.append(300 * 1024, 'b'); break;
            case 'S': text.append(kLongString, 's'); break;
            case 'H': text.append(std::size_t{40} << 20, 'h'); break;
            default: text += pattern.substr(at - 1, 2);
        }
    }
    return text;
}

// The string that would take an owned buffer may be replaced by a later
// duplicate key, itself or an ancestor of it, while the parser still reads
// the rest of that buffer. Each is parsed in a child, where reading freed
// memory ends the child instead of the run, and compared with the borrowed
// parse. A string that stays takes the buffer.
TEST(JsonLongStringTest, AStringThatIsReplacedTakesNoBufferAway) {
    struct Case {
        const char* pattern;
        const char* keeper;  // the JSON pointer of the string that takes the buffer, if any
    };
    const Case cases[] = {
        // The string itself, by a later long string or a short value.
        {R"({"s":"@B","s":"@S","u":"x"})", nullptr},
        {R"({"x":"@H","x":0,"z":[1,2,3]})", nullptr},
        {R"({"s":"@B","s":"y","s":"z","t":{"u":[1,2,3]}})", nullptr},
        // An ancestor: its object, a list that holds it, an object further up.
        {R"({"o":{"s":"@B"},"o":0,"t":[1,2,3]})", nullptr},
        {R"({"o":{"s":"@B"},"o":{"s":"x"},"t":[1,2,3]})", nullptr},
        {R"({"a":["@B"],"a":[1],"b":[1,2,3]})", nullptr},
        {R"([{"a":{"b":[{"c":"@B"}]},"a":null,"d":"tail"},[1,2,3]])", nullptr},
        {R"({"a":{"b":{"c":"@B"},"b":1,"x":[1,2,3]},"y":{}})", nullptr},
        // Inside a list, beside later members of the same names.
        {R"([{"s":"@B","s":0},{"s":[1,2,3]}])", nullptr},
        // It stays: other keys are repeated, in its own object, in an
        // ancestor, and in a later object at its depth whose place it was.
        {R"({"s":"@B","t":1,"t":[1,2,3]})", "/s"},
        {R"({"o":{"s":"@B"},"p":1,"p":{"q":[1,2,3]}})", "/o/s"},
        {R"([{"s":"@B"},{"s":1,"s":[1,2,3]}])", "/0/s"},
        {R"({"a":[{"s":"@B"}],"b":{"a":1,"a":[1,2,3]}})", "/a/0/s"},
    };
    constexpr int kNotTheSameTree = 10;
    constexpr int kBufferNotTaken = 11;
    for (const Case& c : cases) {
        const std::string document = withLongStrings(c.pattern);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each long buffer mapped apart and unmapped when freed, so that
            // reading a freed one faults without a sanitizer too.
            ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            const std::optional<Json> borrowed = tryParseJson(document);
            std::string owned(document);
            const char* const buffer = owned.data();
            const std::optional<Json> tree = tryParseOwnedJson(std::move(owned));
            if (!borrowed || tree != borrowed) ::_exit(kNotTheSameTree);
            if (c.keeper &&
                tree->at(Json::json_pointer(c.keeper)).get_ref<const std::string&>().data() != buffer) {
                ::_exit(kBufferNotTaken);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << c.pattern << ": ended by signal " << WTERMSIG(status);
            continue;
        }
        const int exit = WEXITSTATUS(status);
        EXPECT_EQ(exit, 0) << c.pattern
                           << (exit == kNotTheSameTree   ? ": not the borrowed parse's tree"
                               : exit == kBufferNotTaken ? ": the buffer went to no string"
                                                         : ": ended abnormally (a sanitizer's report?)");
    }
}

// `levels` arrays, or objects under the key "k", one inside the next.
std::string nestedText(int levels, bool objects = false) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
    text += "0";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

// Built in place, without the recursive copies an initializer list makes.
Json nestedTree(int levels) {
    Json tree = 0;
    for (int i = 0; i < levels; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(tree));
        tree = std::move(outer);
    }
    return tree;
}

TEST(JsonDepthTest, ParsingStopsPastTheDepthLimit) {
    struct Case { int levels; bool objects; bool accepted; };
    const Case cases[] = {
        {kMaxJsonDepth, false, true},  {kMaxJsonDepth, true, true},    {kMaxJsonDepth + 1, false, false},
        {kMaxJsonDepth + 1, true, false}, {100000, false, false}, {100000, true, false},
    };
    for (const Case& c : cases) {
        const std::string text = nestedText(c.levels, c.objects);
        EXPECT_EQ(tryParseJson(text).has_value(), c.accepted) << c.levels << (c.objects ? " objects" : " arrays");
        if (c.accepted) {
            EXPECT_NO_THROW((void)parseJson(text));
        } else {
            EXPECT_THROW((void)parseJson(text), JsonError);
        }
    }
}

TEST(JsonDepthTest, BracketsInsideStringsDoNotCount) {
    const std::string brackets(2 * kMaxJsonDepth, '[');
    for (const std::string& text : {"\"" + brackets + "\"", "[\"\\\"" + brackets + "\"]", "{\"" + brackets + "\":1}",
                                    "[\"\\\\\"," + nestedText(kMaxJsonDepth - 1) + "]"}) {
        EXPECT_TRUE(tryParseJson(text).has_value()) << text.substr(0, 20);
    }
    // A quote escaped inside a string does not end it, nor does one after an
    // escaped backslash start a new one.
    EXPECT_FALSE(tryParseJson("[\"\\\\\"," + nestedText(kMaxJsonDepth) + "]").has_value());
}

TEST(JsonDepthTest, WritingRefusesTreesPastTheDepthLimit) {
    EXPECT_EQ(writeJson(nestedTree(kMaxJsonDepth), JsonLayout::Compact), nestedText(kMaxJsonDepth));
    EXPECT_EQ(writeJson(parseJson(nestedText(kMaxJsonDepth, true)), JsonLayout::Compact),
              nestedText(kMaxJsonDepth, true));
    for (int levels : {kMaxJsonDepth + 1, 100000}) {
        const Json tree = nestedTree(levels);
        for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact, JsonLayout::CompactEscapedSlashes,
                                  JsonLayout::PrettyEscapedSlashes}) {
            EXPECT_THROW((void)writeJson(tree, layout), JsonError) << levels;
        }
    }
}

TEST(JsonReaderTest, UnsignedIntegersAreReadExactlyAcrossTheirRange) {
    struct Case { const char* value; std::optional<std::uint64_t> expected; };
    const Case cases[] = {
        {"0", 0},
        {"9223372036854775807", 9223372036854775807ULL},
        {"9223372036854775808", 9223372036854775808ULL},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"1e20", std::nullopt},
        {"-1", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"-1.0", std::nullopt},
        {"1.0", 1},
        {"-0.0", 0},
        {"1.5", std::nullopt},
        {"9223372036854775808.0", 9223372036854775808ULL},
        {"\"1\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const Json doc = parseJson(std::string("{\"v\": ") + c.value + "}");
        const JsonReader reader(doc);
        if (c.expected) {
            EXPECT_EQ(reader.integer<std::uint64_t>("v"), *c.expected) << c.value;
            EXPECT_EQ(reader.at("v").uint64(), *c.expected) << c.value;
        } else {
            EXPECT_THROW((void)reader.integer<std::uint64_t>("v"), JsonError) << c.value;
        }
    }
}

TEST(JsonReaderTest, NarrowIntegersKeepTheirOwnRange) {
    struct Case { const char* value; bool asUint8; bool asInt16; bool asUint32; };
    const Case cases[] = {
        {"255", true, true, true},      {"256", false, true, true},       {"-1", false, true, false},
        {"-32768", false, true, false}, {"-32769", false, false, false},  {"4294967295", false, false, true},
        {"4294967296", false, false, false}, {"255.0", true, true, true},
    };
    for (const Case& c : cases) {
        const Json doc = parseJson(std::string("{\"v\": ") + c.value + "}");
        const JsonReader reader(doc);
        auto accepts = [&](auto read) {
            try {
                read();
                return true;
            } catch (const JsonError&) {
                return false;
            }
        };
        EXPECT_EQ(accepts([&] { (void)reader.integer<std::uint8_t>("v"); }), c.asUint8) << c.value;
        EXPECT_EQ(accepts([&] { (void)reader.integer<std::int16_t>("v"); }), c.asInt16) << c.value;
        EXPECT_EQ(accepts([&] { (void)reader.integer<std::uint32_t>("v"); }), c.asUint32) << c.value;
    }
    const Json doc = parseJson(R"({"v": 4294967295})");
    EXPECT_EQ(JsonReader(doc).integer<std::uint32_t>("v"), 4294967295U);
}

TEST(JsonWriteTest, PrettyLayoutIsFixed) {
    Json doc = parseJson(R"({"b": [1, 2.5, "x/y"], "a": {}, "c": [], "A": true, "é": null})");
    EXPECT_EQ(writeJson(doc, JsonLayout::Pretty),
              "{\n"
              "  \"A\" : true,\n"
              "  \"a\" : {},\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    \"x/y\"\n"
              "  ],\n"
              "  \"c\" : [],\n"
              "  \"é\" : null\n"
              "}");
}

TEST(JsonWriteTest, CompactAndEscapedForms) {
    Json doc = parseJson(R"({"url": "https://x/y", "n": 10.0, "t": "a\"b\\c\n\u0001"})");
    EXPECT_EQ(writeJson(doc, JsonLayout::Compact),
              R"({"n":10,"t":"a\"b\\c\n\u0001","url":"https://x/y"})");
    EXPECT_EQ(writeJson(doc, JsonLayout::CompactEscapedSlashes),
              R"({"n":10,"t":"a\"b\\c\n\u0001","url":"https:\/\/x\/y"})");
}

TEST(JsonWriteTest, SameValueSameBytesWhateverTheSpelling) {
    auto a = writeJson(parseJson(R"({"x": 10, "y": "\u00e9\/"})"), JsonLayout::Pretty);
    auto b = writeJson(parseJson("{ \"y\" : \"é/\",\n \"x\" : 10.0 }"), JsonLayout::Pretty);
    EXPECT_EQ(a, b);
}

TEST(JsonWriteTest, InvalidUtf8AndNonFiniteAreErrorsNotCrashes) {
    Json bad = std::string("\xc3\x28");
    EXPECT_THROW(writeJson(bad, JsonLayout::Compact), JsonError);
    Json inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(writeJson(inf, JsonLayout::Compact), JsonError);
}

TEST(FormatDoubleTest, ShortestRoundTripInPlatformStyle) {
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {10.0, "10.0"}, {2.5, "2.5"}, {0.25, "0.25"}, {1e-05, "1e-05"}, {0.0001, "0.0001"},
        {1e16, "1e+16"}, {1234567890123456.0, "1234567890123456.0"}, {0.1, "0.1"},
        {-3.0, "-3.0"}, {0.0, "0.0"}, {1.5e-7, "1.5e-07"}, {1e100, "1e+100"},
        {123.456, "123.456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDouble(c.value), c.text);
        EXPECT_EQ(std::stod(formatDouble(c.value)), c.value);
    }
}

}  // namespace
}  // namespace orlim
