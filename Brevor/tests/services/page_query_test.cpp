/*
 * Checks that PageQuery::queryItems emits page, page-size, every section in order, then filter and
 * sort. An optional holding an empty string is still sent, while an unset one is omitted. Also
 * checks how RSQLFilter quotes values, builds equality filters and compares names.
 */
#include <gtest/gtest.h>

#include "brevor/services/page_query.hpp"
#include "brevor/services/rsql_filter.hpp"

namespace {

using brevor::PageQuery;
using brevor::RSQLFilter;
using Items = std::vector<orlim::QueryItem>;

TEST(PageQueryItems, KeepsTheServersOrderAndSendsAPresentEmptyFilter) {
    struct Case {
        PageQuery query;
        Items expected;
    };
    // Values are not range-checked: page -1 and page-size 0 are sent as written, and repeated
    // sections are kept.
    const Case cases[] = {
        {{2, 50, {}, std::nullopt, std::nullopt}, {{"page", "2"}, {"page-size", "50"}}},
        {{0, 100, {"GENERAL", "GENERAL"}, std::string(), std::nullopt},
         {{"page", "0"}, {"page-size", "100"}, {"section", "GENERAL"}, {"section", "GENERAL"}, {"filter", ""}}},
        {{-1, 0, {"HARDWARE", "GENERAL"}, "name==\"a\"", "id:desc"},
         {{"page", "-1"},
          {"page-size", "0"},
          {"section", "HARDWARE"},
          {"section", "GENERAL"},
          {"filter", "name==\"a\""},
          {"sort", "id:desc"}}},
        {{0, 10, {}, std::nullopt, std::string()}, {{"page", "0"}, {"page-size", "10"}, {"sort", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query.queryItems(), c.expected);
    }
}

TEST(RSQLFilterQuoted, EscapesBackslashesBeforeQuotes) {
    // Backslashes are doubled before quotes are escaped, so a\"b becomes "a\\\"b". The wildcard *
    // is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"Office", R"("Office")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\)", R"("a\\")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {"Office*", R"("Office*")"},
        {"", R"("")"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(RSQLFilter::quoted(value), expected) << value;
    }
    EXPECT_EQ(RSQLFilter::equals("packageName", R"(x\y)"), R"(packageName=="x\\y")");
}

TEST(RSQLFilterSameName, IsCanonicalAndCaseSensitive) {
    // Precomposed and decomposed forms match, but a difference in case or a trailing space does
    // not.
    EXPECT_TRUE(RSQLFilter::sameName("Caf\u00e9", "Cafe\u0301"));
    EXPECT_TRUE(RSQLFilter::sameName("Office", "Office"));
    EXPECT_FALSE(RSQLFilter::sameName("office", "Office"));
    EXPECT_FALSE(RSQLFilter::sameName("Office 2", "Office"));
    EXPECT_FALSE(RSQLFilter::sameName("Office ", "Office"));
}

}  // namespace
