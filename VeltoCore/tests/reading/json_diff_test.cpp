/*
 * Tests JSONDiff::changes, which walks two JSON trees and returns field changes. Each change has a
 * readable path and both values formatted for display, plus the number of changes left out beyond
 * a limit. The table cases go through diff(), which parses two texts and uses a limit of 300.
 * Separate tests cover dates shown in a given locale and time zone, the one-line shortening of
 * long values under a memory bound, nesting deeper than the parser allows, the depth bound, and
 * splitting a path into its element part.
 */
#include "reading/json_diff.hpp"

#include <gtest/gtest.h>

#include "reading/bounded_memory.hpp"
#include "reading/field_change_printing.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {
namespace {

using orlim::Json;
using orlim::parseJson;

// The marker FieldChange shows in place of a secret value, on either side.
const std::string kHidden(FieldChange::kHiddenValue);

// Both texts are parsed before the call, so each case must be valid JSON.
FieldChangeList diff(const std::string& old, const std::string& current, std::size_t limit = 300,
                     std::optional<std::string> prefix = std::nullopt) {
    const Json before = parseJson(old);
    const Json after = parseJson(current);
    return JSONDiff::changes(&before, &after, prefix, limit);
}

FieldChange change(std::string path, std::optional<std::string> old, std::optional<std::string> current) {
    return FieldChange(std::move(path), std::move(old), std::move(current));
}

struct Case {
    const char* what;
    const char* old;
    const char* current;
    std::vector<FieldChange> expected;
};

class JSONDiffCases : public ::testing::TestWithParam<Case> {};

TEST_P(JSONDiffCases, ListsTheExpectedChanges) {
    const Case& c = GetParam();
    const FieldChangeList result = diff(c.old, c.current);
    EXPECT_EQ(result.changes, c.expected) << c.what;
    // Every table case stays under the limit of 300, so nothing is cut.
    EXPECT_FALSE(result.truncated());
}

const std::string kDateBefore = R"({"lastContact": "2025-03-01T10:00:00Z"})";
const std::string kDateAfter = R"({"lastContact": "2025-03-01T10:00:30Z"})";

// The cases show these rules: a missing key equals null or an empty container; keys read as
// capitalised words; list elements are labelled by their "name" field, or by a 1-based position; a
// removed element appears at the list path with its name as the old value; labels that clash get
// the raw key or "(2)" added; Booleans read Yes/No; secrets are hidden, and elements of a secret
// list are not named.
INSTANTIATE_TEST_SUITE_P(
    Table, JSONDiffCases,
    ::testing::Values(
        Case{"same", R"({"name": "A", "tags": [1, 2]})", R"({"tags": [1, 2], "name": "A"})", {}},
        Case{"missing to null", R"({})", R"({"note": null})", {}},
        Case{"text to null", R"({"note": "x"})", R"({"note": null})", {change("Note", "x", std::nullopt)}},
        Case{"added field", R"({})", R"({"note": "x"})", {change("Note", std::nullopt, "x")}},
        Case{"boolean", R"({"enabled": false})", R"({"enabled": true})", {change("Enabled", "No", "Yes")}},
        Case{"empty containers added", R"({"a": 1})", R"({"a": 1, "list": [], "map": {}})", {}},
        Case{"scalar appended to a list", R"({"tags": ["a", "b"]})", R"({"tags": ["a", "b", "c"]})",
             {change("Tags \u203A [3]", std::nullopt, "c")}},
        Case{"element removed",
             R"({"scripts": [{"name": "A", "priority": 1}, {"name": "B", "priority": 2}]})",
             R"({"scripts": [{"name": "A", "priority": 1}]})", {change("Scripts", "B", std::nullopt)}},
        Case{"element changed",
             R"({"scripts": [{"name": "A", "priority": 1}, {"name": "B", "priority": 2}]})",
             R"({"scripts": [{"name": "A", "priority": 1}, {"name": "B", "priority": 3}]})",
             {change("Scripts \u203A [B] \u203A Priority", "2", "3")}},
        Case{"top-level element removed", R"([{"name": "X", "v": 1}, {"name": "Y", "v": 2}])",
             R"([{"name": "Y", "v": 2}])", {change("List", "X", std::nullopt)}},
        Case{"keys with one label", R"({"Name": "b", "name": "a"})", R"({"Name": "c", "name": "a"})",
             {change("Name", "b", "c")}},
        Case{"later key with the shared label", R"({"Name": "b", "name": "a"})", R"({"Name": "b", "name": "z"})",
             {change("Name (name)", "a", "z")}},
        Case{"elements with one label",
             R"({"items": [{"name": "X", "v": 1}, {"name": "X", "v": 2}]})",
             R"({"items": [{"name": "X", "v": 1}, {"name": "X", "v": 3}]})",
             {change("Items \u203A [X (2)] \u203A V", "2", "3")}},
        Case{"secret changed", R"({"password": "hunter2"})", R"({"password": "hunter3"})",
             {change("Password", kHidden, kHidden)}},
        Case{"secret nested and added", R"({"auth": {}, "x": 1})",
             R"({"auth": {"clientSecret": {"value": "s3"}}, "x": 1})",
             {change("Auth \u203A Client secret \u203A Value", std::nullopt, kHidden)}},
        Case{"secret list elements are not named", R"({"tokens": [{"name": "abc", "v": 1}], "x": 1})",
             R"({"tokens": [{"name": "abc", "v": 2}], "x": 1})",
             {change("Tokens \u203A [1] \u203A V", kHidden, kHidden)}},
        Case{"whole integer and fraction", R"({"v": 1})", R"({"v": 1.5})", {change("V", "1", "1.5")}},
        Case{"unsigned and signed alike", R"({"v": -1, "w": 5})", R"({"v": -1, "w": 5})", {}}));

// A difference of thirty seconds still counts as a change at "Last contact".
TEST(JSONDiff, ASecondsChangeInADateIsAChange) {
    const FieldChangeList result = diff(kDateBefore, kDateAfter);
    ASSERT_EQ(result.changes.size(), 1u);
    EXPECT_EQ(result.changes[0].path, "Last contact");
}

// Two sides that read the same when shown show enough to tell them apart.
TEST(JSONDiff, SidesThatWouldReadTheSameAreShownAsStored) {
    struct Same {
        const char* old;
        const char* current;
        FieldChange expected;
    };
    // In the first case the two dates match to the minute, so seconds are added. In the second
    // they match to the second, so the stored text is shown. 1 and 1.0 read alike, so the stored
    // "1.0" is kept. 3 and 4 already differ, so plain display is enough.
    const std::vector<Same> cases{
        {R"({"lastContact": "2025-03-01T10:00:00Z"})", R"({"lastContact": "2025-03-01T10:00:30Z"})",
         change("Last contact", "Mar 1, 2025, 10:00:00 AM", "Mar 1, 2025, 10:00:30 AM")},
        {R"({"lastContact": "2025-03-01T10:00:00.100Z"})", R"({"lastContact": "2025-03-01T10:00:00.200Z"})",
         change("Last contact", "2025-03-01T10:00:00.100Z", "2025-03-01T10:00:00.200Z")},
        {R"({"v": 1})", R"({"v": 1.0})", change("V", "1", "1.0")},
        {R"({"v": 2, "w": 3})", R"({"v": 2, "w": 4})", change("W", "3", "4")},  // told apart as shown
    };
    for (const Same& c : cases) {
        const Json before = parseJson(c.old);
        const Json after = parseJson(c.current);
        // Locale and time zone are passed explicitly, so the expected text does not depend on the
        // machine running the test.
        const FieldChangeList result = JSONDiff::changes(&before, &after, std::nullopt, 300, "en_US", "UTC");
        EXPECT_EQ(result.changes, std::vector<FieldChange>{c.expected}) << c.old << " " << c.current;
    }
}

// Dates in changes are shown in the locale and time zone asked for, not the process's.
TEST(JSONDiff, DatesAreShownInTheLocaleAndTimeZoneGiven) {
    const Json before = parseJson(R"({"lastContact": "2025-03-01T10:00:00Z"})");
    const Json after = parseJson(R"({"lastContact": "2025-03-02T10:00:00Z"})");
    const auto berlin = JSONDiff::changes(&before, &after, std::nullopt, 300, "de_DE", "Europe/Berlin");
    ASSERT_EQ(berlin.changes.size(), 1u);
    // The same instant reads as 11:00 in Berlin, an hour past UTC, in the German day.month.year
    // form.
    EXPECT_EQ(berlin.changes[0].old, "01.03.2025, 11:00");
    const auto utc = JSONDiff::changes(&before, &after, std::nullopt, 300, "en_US", "UTC");
    EXPECT_EQ(utc.changes[0].old, "Mar 1, 2025, 10:00 AM");
}

TEST(JSONDiff, OneThousandDifferencesAreCutAtTheLimitAndSaySo) {
    Json before = Json::object();
    Json after = Json::object();
    // Keys run from "field1000" to "field1999", all the same length, so text order matches numeric
    // order.
    for (int i = 0; i < 1000; ++i) {
        const std::string key = "field" + std::to_string(1000 + i);
        before[key] = i;
        after[key] = i + 1;
    }
    const FieldChangeList result = JSONDiff::changes(&before, &after, std::nullopt, 300);
    EXPECT_EQ(result.changes.size(), 300u);
    // 300 changes are kept and 1000 − 300 = 700 are counted as omitted.
    EXPECT_EQ(result.omitted, 700u);
    EXPECT_TRUE(result.truncated());
    // The first kept change has the old value 0, so the kept changes are the first ones in key
    // order.
    EXPECT_EQ(result.changes.front().old, "0");
}

TEST(JSONDiff, PathsBeginWithThePrefix) {
    const FieldChangeList result = diff(R"({"general": {"name": "a"}})", R"({"general": {"name": "b"}})", 300,
                                        "Classic API");
    ASSERT_EQ(result.changes.size(), 1u);
    // The single "general" key wrapping the object is dropped, so the path is not "Classic API ›
    // General › Name".
    EXPECT_EQ(result.changes[0].path, "Classic API \u203A Name");  // the wrapping key is undone
}

TEST(JSONDiff, ValuesAreShownOnOneShortLine) {
    const std::string longText(300, 'x');
    const FieldChangeList result =
        diff(R"({"a": "line one\nline two", "b": "x"})", R"({"a": "changed", "b": ")" + longText + "\"}");
    ASSERT_EQ(result.changes.size(), 2u);
    EXPECT_EQ(result.changes[0].old, "line one line two");
    // Values longer than 120 characters become 119 characters plus an ellipsis; a value of exactly
    // 120 stays whole.
    EXPECT_EQ(result.changes[1].new_, std::string(119, 'x') + "\u2026");
    EXPECT_EQ(JSONDiff::oneLine(std::string(120, 'y')), std::string(120, 'y'));
}

TEST(JSONDiff, ALongValueIsCutBeforeItIsCopiedOrFormatted) {
    // 16 MiB of text, shown in 32 MiB of room: copied whole, or split into
    // characters, it would not fit.
    const std::string start = "#!/bin/sh\n\u00e9";
    // Each side holds 16 MiB, so a full copy or a split into characters would exceed the 32 MiB
    // the child may add.
    const Json old = {{"script", start + std::string(16 << 20, 'x')}};
    const Json current = {{"script", start + std::string(16 << 20, 'y')}, {"items", {{{"name", std::string(16 << 20, 'z')}}}}};
    // The length counts characters, not bytes: "#!/bin/sh", a space and é make 11, plus 108 x's
    // makes 119, then the ellipsis. The newline has become a space.
    const std::string expectedOld = "#!/bin/sh \u00e9" + std::string(108, 'x') + "\u2026";
    testing::expectWithinMemory(std::size_t{32} << 20, [&] {
        if (JSONDiff::oneLine(old["script"].get_ref<const std::string&>()) != expectedOld) return false;
        const FieldChangeList result = JSONDiff::changes(&old, &current, std::nullopt, 300);
        // The second change is the added list element, whose 16 MiB name is also shortened to 119
        // characters plus the ellipsis.
        return result.changes.size() == 2 && result.changes[0].old == expectedOld &&
               result.changes[1].new_ == std::string(119, 'z') + "\u2026";
    });
}

// Built in place: parsing stops at orlim::kMaxJsonDepth, a tree made in code
// need not.
Json nestedArrays(int depth, Json leaf) {
    // Each pass wraps the tree so far in one more array; for example, depth 3 with leaf 1 gives
    // [[[1]]].
    for (int i = 0; i < depth; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(leaf));
        leaf = std::move(outer);
    }
    return leaf;
}

TEST(JSONDiff, DeepNestingIsComparedWithoutRecursingWithoutBound) {
    const int depth = 5000;
    // 5000 levels is far beyond what the parser accepts, which is why the trees are built in code.
    const Json one = nestedArrays(depth, 1), oneAgain = nestedArrays(depth, 1), two = nestedArrays(depth, 2);
    const FieldChangeList same = JSONDiff::changes(&one, &oneAgain, std::nullopt, 300);
    EXPECT_TRUE(same.changes.empty());
    const FieldChangeList result = JSONDiff::changes(&one, &two, std::nullopt, 300);
    // Differing leaves deep down give exactly one change, with values on both sides.
    ASSERT_EQ(result.changes.size(), 1u);
    EXPECT_TRUE(result.changes[0].old.has_value());
    EXPECT_TRUE(result.changes[0].new_.has_value());
}

// The walk keeps a container at its depth bound whole; two that read alike
// are told apart by their stored text.
TEST(JSONDiff, ContainersAtTheDepthBoundThatReadAlikeAreShownAsStored) {
    // The object sits exactly at ObjectDescriber::kMaxDepth, so only "b" differs, yet the whole
    // object is reported as one change.
    const Json before = nestedArrays(
        ObjectDescriber::kMaxDepth,
        parseJson(R"({"a": [1, "\u00e9\n", {"k": null}], "b": 1.5, "e": [], "f": {}, "q\"t": true})"));
    const Json after = nestedArrays(
        ObjectDescriber::kMaxDepth,
        parseJson(R"({"a": [1, "\u00e9\n", {"k": null}], "b": 2.5, "e": [], "f": {}, "q\"t": true})"));
    const FieldChangeList result = JSONDiff::changes(&before, &after, std::nullopt, 300);
    ASSERT_EQ(result.changes.size(), 1u);
    // Stored text is compact JSON: no spaces, é kept as a character, and the newline and quote
    // escaped.
    EXPECT_EQ(result.changes[0].old, "{\"a\":[1,\"\u00e9\\n\",{\"k\":null}],\"b\":1.5,\"e\":[],\"f\":{},\"q\\\"t\":true}");
    EXPECT_EQ(result.changes[0].new_, "{\"a\":[1,\"\u00e9\\n\",{\"k\":null}],\"b\":2.5,\"e\":[],\"f\":{},\"q\\\"t\":true}");
}

TEST(JSONDiff, ElementOfAPath) {
    // A bracket holding a position, such as "[3]", is not an element, and a path with no brackets
    // has none either.
    EXPECT_FALSE(JSONDiff::element("Tags \u203A [3]").has_value());
    EXPECT_FALSE(JSONDiff::element("General \u203A Name").has_value());
    const auto top = JSONDiff::element("[X] \u203A Name");
    ASSERT_TRUE(top.has_value());
    // An element at the top of a path has an empty parent.
    EXPECT_EQ(top->parent, "");
    EXPECT_EQ(top->label, "X");
    const auto inner = JSONDiff::element("A \u203A [B] \u203A C \u203A [D] \u203A E");
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->parent, "A \u203A [B] \u203A C");
    EXPECT_EQ(inner->label, "D");
    // The key joins the label, a NUL character and the path up to and including the last element,
    // so equal labels under different parents give different keys.
    EXPECT_EQ(inner->key, std::string("D") + '\0' + "A \u203A [B] \u203A C \u203A [D]");
}

}  // namespace
}  // namespace velto
