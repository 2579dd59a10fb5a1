/*
 * Pins JSONTree as a read-only view over parsed JSON. A lookup that misses gives an empty tree
 * that can be indexed further, and its accessors return empty optionals rather than throwing. The
 * scalar table fixes how string() and integer() convert booleans, numbers and numeric text. Other
 * tests cover array order, subtrees that outlive their parent, first() over several key paths,
 * compact serialization, and the depth limit that applies to serialization but not to lookups.
 */
#include "archive/json_tree.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Parses with orlim::parseJson; every text passed here is valid JSON.
JSONTree tree(std::string_view json) {
    return JSONTree(orlim::parseJson(json));
}

TEST(JSONTreeTest, FailedLookupsGiveTheEmptyTree) {
    // The bases are the empty tree, a string, a number, an array and an object without b, so a
    // missing key behaves the same on every kind of value.
    for (const JSONTree& base : {JSONTree(), tree(R"("text")"), tree("42"), tree("[1,2]"), tree(R"({"a":1})")}) {
        JSONTree missing = base["b"];
        EXPECT_TRUE(missing.isEmpty());
        EXPECT_FALSE(missing.string());
        EXPECT_FALSE(missing.array());
        EXPECT_FALSE(missing.integer());
        EXPECT_FALSE(missing.serialized());
        EXPECT_TRUE(missing["c"]["d"].isEmpty());
    }
}

TEST(JSONTreeTest, NullMemberIsPresentButHasNoValue) {
    // A null member differs from a missing one: isEmpty is false and raw() exposes the null, yet
    // every typed accessor and serialized give nothing.
    JSONTree member = tree(R"({"a":null})")["a"];
    ASSERT_FALSE(member.isEmpty());
    EXPECT_TRUE(member.raw()->is_null());
    EXPECT_FALSE(member.string());
    EXPECT_FALSE(member.integer());
    EXPECT_FALSE(member.array());
    EXPECT_FALSE(member.serialized());
}

struct ScalarCase {
    const char* json;
    std::optional<std::string> string;
    std::optional<std::int64_t> integer;
};

void PrintTo(const ScalarCase& c, std::ostream* os) {
    *os << c.json;
}

class JSONTreeScalarTest : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(JSONTreeScalarTest, StringAndInteger) {
    const auto& c = GetParam();
    JSONTree value = tree(std::string(R"({"v":)") + c.json + "}")["v"];
    EXPECT_EQ(value.string(), c.string) << c.json;
    EXPECT_EQ(value.integer(), c.integer) << c.json;
}

// From the table: booleans read as 1 and 0. integer() truncates fractions toward zero (4.9 gives
// 4, -4.9 gives -4) while string() keeps them. Numeric text may have one leading sign and leading
// zeros, but no spaces, point, exponent or non-ASCII digits. Values past INT64_MAX give no
// integer, whether written as text or as a number, and arrays and objects give neither value.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONTreeScalarTest,
    ::testing::Values(ScalarCase{"true", "1", 1}, ScalarCase{"false", "0", 0}, ScalarCase{"42", "42", 42},
                      ScalarCase{"-7", "-7", -7}, ScalarCase{"42.0", "42", 42}, ScalarCase{"4.9", "4.9", 4},
                      ScalarCase{"-4.9", "-4.9", -4}, ScalarCase{R"("42")", "42", 42},
                      ScalarCase{R"("+42")", "+42", 42}, ScalarCase{R"("-0042")", "-0042", -42},
                      ScalarCase{R"("4.2")", "4.2", std::nullopt}, ScalarCase{R"(" 42")", " 42", std::nullopt},
                      ScalarCase{R"("42 ")", "42 ", std::nullopt}, ScalarCase{R"("")", "", std::nullopt},
                      ScalarCase{R"("+")", "+", std::nullopt}, ScalarCase{R"("+-1")", "+-1", std::nullopt},
                      ScalarCase{R"("1e3")", "1e3", std::nullopt},
                      ScalarCase{R"("9223372036854775807")", "9223372036854775807", INT64_MAX},
                      ScalarCase{R"("9223372036854775808")", "9223372036854775808", std::nullopt},
                      ScalarCase{"18446744073709551615", "18446744073709551615", std::nullopt},
                      ScalarCase{R"("٤٢")", "٤٢", std::nullopt}, ScalarCase{"[]", std::nullopt, std::nullopt},
                      ScalarCase{"{}", std::nullopt, std::nullopt}));

TEST(JSONTreeTest, ArrayGivesOneTreePerElementInOrder) {
    // Each element is its own tree, so element lookups use the same string() and integer()
    // conversions; an object is not an array.
    auto elements = tree(R"({"results":[{"id":"3"},{"id":4}],"totalCount":2})")["results"].array();
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_EQ((*elements)[0]["id"].string(), "3");
    EXPECT_EQ((*elements)[1]["id"].integer(), 4);
    EXPECT_EQ(tree("[]").array()->size(), 0u);
    EXPECT_FALSE(tree(R"({"a":1})").array());
}

TEST(JSONTreeTest, SubtreesOutliveTheTreeTheyCameFrom) {
    JSONTree inner;
    {
        JSONTree outer = tree(R"({"a":{"b":"kept"}})");
        // inner is copied out before outer is destroyed, so a subtree must keep the parsed data
        // alive by itself.
        inner = outer["a"];
    }
    EXPECT_EQ(inner["b"].string(), "kept");
}

TEST(JSONTreeTest, FirstTakesTheFirstNonEmptyText) {
    JSONTree t = tree(R"({"name":"","general":{"name":"Mac 1","id":7},"flag":true})");
    // first() tries each key path in order and takes the first non-empty text. Here name is empty,
    // so general.name wins. In the next call, general is an object and gives no text, so
    // general.id's 7 is taken as text. An empty path means the tree itself.
    EXPECT_EQ(t.first({{"name"}, {"general", "name"}}), "Mac 1");
    EXPECT_EQ(t.first({{"missing"}, {"general"}, {"general", "id"}}), "7");
    EXPECT_EQ(t.first({{"flag"}}), "1");
    EXPECT_FALSE(t.first({{"name"}, {"general", "missing"}, {"general"}}));
    EXPECT_FALSE(t.first({}));
    EXPECT_EQ(tree(R"("top")").first({{}}), "top");
}

TEST(JSONTreeTest, SerializedIsCompactJsonWithEscapedSlashes) {
    // Slashes are escaped, spaces are dropped and object keys are ordered by name; a top-level
    // null gives nothing, while a null member still appears.
    EXPECT_EQ(tree(R"("a/b")").serialized(), R"("a\/b")");
    EXPECT_EQ(tree("12").serialized(), "12");
    EXPECT_EQ(tree(R"({ "b" : [1, 2], "a" : "x" })").serialized(), R"({"a":"x","b":[1,2]})");
    EXPECT_EQ(tree(R"({"a":null})").serialized(), R"({"a":null})");
    EXPECT_FALSE(tree("null").serialized());
}

// Built in place: nothing here parses text this deep.
orlim::Json nestedTree(int levels) {
    // Wraps the number 1 in `levels` one-element arrays, so levels = 2 gives [[1]].
    orlim::Json tree = 1;
    for (int i = 0; i < levels; ++i) {
        orlim::Json outer = orlim::Json::array();
        outer.push_back(std::move(tree));
        tree = std::move(outer);
    }
    return tree;
}

TEST(JSONTreeTest, SerializedGivesNothingPastTheDepthLimit) {
    // Appended rather than added: GCC 12 sees a false out-of-bounds copy in
    // std::string(n, c) + "1".
    std::string deepest(static_cast<std::size_t>(orlim::kMaxJsonDepth), '[');
    deepest += "1";
    deepest.append(static_cast<std::size_t>(orlim::kMaxJsonDepth), ']');
    // Exactly kMaxJsonDepth nested arrays still serialize, and one more gives nothing, so the
    // limit counts array levels around the innermost value.
    EXPECT_EQ(JSONTree(nestedTree(orlim::kMaxJsonDepth)).serialized(), deepest);
    EXPECT_FALSE(JSONTree(nestedTree(orlim::kMaxJsonDepth + 1)).serialized());
    // A tree far past the limit must also give nothing rather than fail.
    const JSONTree deep(nestedTree(100000));
    EXPECT_FALSE(deep.serialized());
    // Lookups never recurse, so they still work on the outer levels.
    EXPECT_EQ(deep.array()->size(), 1u);
    EXPECT_FALSE((*deep.array())[0].serialized());
}

}  // namespace
}  // namespace velto
