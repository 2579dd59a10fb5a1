/*
 * Checks three pieces of the classic XML transport: how a write scope is rendered as one line of
 * XML, how a write scope is decoded from JSON, and how the first id is pulled out of a reply body.
 * Each test walks a table of cases and compares the result exactly, so any change to element
 * order, spacing or number parsing shows up as a mismatch. The decode helper parses text into a
 * JSON tree and hands a reader over it to fromJson. Malformed text and wrongly typed fields
 * therefore both surface as orlim::JsonError.
 */
#include "brevor/transport/classic_api_xml.hpp"

#include <gtest/gtest.h>

#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {
namespace {

// Empty lists render as self-closing elements. Ids keep their given order, including duplicates,
// signs and zero (5, 5, -5 and 0). all_computers comes first, followed by the four lists in a
// fixed order: computers, computer groups, buildings, departments.
TEST(ClassicAPIScopeWrite, WritesAllFiveChildrenOnOneLine) {
    struct Case {
        ClassicAPIScopeWrite scope;
        std::string xml;
    };
    const Case cases[] = {
        {{false, {}, {}, {}, {}},
         "<scope><all_computers>false</all_computers><computers/><computer_groups/><buildings/><departments/></scope>"},
        {{false, {}, {12, 7}, {}, {3}},
         "<scope><all_computers>false</all_computers><computers/><computer_groups><computer_group><id>12</id>"
         "</computer_group><computer_group><id>7</id></computer_group></computer_groups><buildings/><departments>"
         "<department><id>3</id></department></departments></scope>"},
        {{true, {5, 5, -5}, {}, {0}, {}},
         "<scope><all_computers>true</all_computers><computers><computer><id>5</id></computer><computer><id>5</id>"
         "</computer><computer><id>-5</id></computer></computers><computer_groups/><buildings><building><id>0</id>"
         "</building></buildings><departments/></scope>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.scope.xmlElement(), c.xml);
    }
}

// Parses the text first, so malformed JSON throws before fromJson runs.
ClassicAPIScopeWrite decode(const std::string& json) {
    auto tree = orlim::parseJson(json);
    return ClassicAPIScopeWrite::fromJson(orlim::JsonReader(tree));
}

TEST(ClassicAPIScopeWrite, DecodesOptionalKeysStrictly) {
    EXPECT_EQ(decode("{}"), (ClassicAPIScopeWrite{false, {}, {}, {}, {}}));
    EXPECT_EQ(decode(R"({"allComputers": null, "computerIds": null})"), (ClassicAPIScopeWrite{false, {}, {}, {}, {}}));
    EXPECT_EQ(decode(R"({"allComputers": true, "computerGroupIds": [1, 2], "all_computers": false, "x": 1})"),
              (ClassicAPIScopeWrite{true, {}, {1, 2}, {}, {}}));
    EXPECT_EQ(decode(R"({"buildingIds": [3.0], "departmentIds": [-4]})"),
              (ClassicAPIScopeWrite{false, {}, {}, {3}, {-4}}));
    for (const char* bad : {R"({"computerIds": "5"})", R"({"computerIds": ["5"]})", R"({"allComputers": 1})",
                            R"({"departmentIds": [1.5]})", "[]", "5"}) {
        EXPECT_THROW(decode(bad), orlim::JsonError) << bad;
    }
}

// Only the first lower-case <id> element counts. Its text must be one optional sign followed by
// digits filling the whole element, with no whitespace. It must also fit in int64: INT64_MAX and
// INT64_MIN pass, and one past the maximum fails. The last case appends a byte that makes the body
// invalid text, and the whole body is then refused even though its id element is complete.
TEST(ClassicAPIXML, ExtractsTheFirstIdAsA64BitInteger) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {"<policy><id>42</id></policy>", 42},
        {"<a><id>4</id></a><id>9</id>", 4},
        {"<id>+5</id>", 5},
        {"<id>-3</id>", -3},
        {"<id>9223372036854775807</id>", INT64_MAX},
        {"<id>-9223372036854775808</id>", INT64_MIN},
        {"", std::nullopt},
        {"<policy/>", std::nullopt},
        {"<id>42", std::nullopt},
        {"<id></id>", std::nullopt},
        {"<id> 42</id>", std::nullopt},
        {"<id>42 </id>", std::nullopt},
        {"<id>\n42</id>", std::nullopt},
        {"<ID>42</ID>", std::nullopt},
        {"<id>4x</id>", std::nullopt},
        {"<id>+</id>", std::nullopt},
        {"<id>-</id>", std::nullopt},
        {"<id>+-5</id>", std::nullopt},
        {"<id>++5</id>", std::nullopt},
        {"<id>9223372036854775808</id>", std::nullopt},
        {std::string("<id>7</id>\xFF", 11), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassicAPIXML::extractID(c.body), c.id) << c.body;
    }
}

}  // namespace
}  // namespace brevor
