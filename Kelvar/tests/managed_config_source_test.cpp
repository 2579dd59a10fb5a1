/*
 * Tests normalizedPreferenceString on every JSON kind and on numbers parsed from JSON text, and
 * StaticConfigSource's lookups in its editable table.
 */
#include "kelvar/managed_config_source.hpp"
#include "kelvar/static_config_source.hpp"

#include <gtest/gtest.h>

namespace {

using kelvar::normalizedPreferenceString;
using orlim::Json;

TEST(NormalizedPreferenceStringTest, EachJsonKindBecomesItsText) {
    struct Case {
        const char* name;
        Json value;
        std::optional<std::string> expected;
    };
    // The unsigned case is the largest uint64, which int64 cannot hold. Whole floats lose their
    // point, while fractions and 1e19, which is beyond int64, keep formatDouble's form.
    const Case cases[] = {
        {"text", Json("~/Backups"), "~/Backups"},
        {"empty text", Json(""), ""},
        {"true", Json(true), "true"},
        {"false", Json(false), "false"},
        {"integer", Json(30), "30"},
        {"negative integer", Json(-4), "-4"},
        {"unsigned", Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {"whole float", Json(10.0), "10"},
        {"negative whole float", Json(-3.0), "-3"},
        {"large whole float", Json(1e18), "1000000000000000000"},
        {"fraction", Json(2.5), "2.5"},
        {"small fraction", Json(1e-05), "1e-05"},
        {"float beyond int64", Json(1e19), "1e+19"},
        {"null", Json(nullptr), std::nullopt},
        {"array", Json::array({"a", "b"}), std::nullopt},
        {"object", Json::object({{"a", 1}}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedPreferenceString(c.value), c.expected) << c.name;
    }
}

TEST(NormalizedPreferenceStringTest, NumbersReadFromJsonKeepTheirKind) {
    // A whole number reads the same whether the file wrote it as 1 or 1.0.
    EXPECT_EQ(normalizedPreferenceString(orlim::parseJson("1")), "1");
    EXPECT_EQ(normalizedPreferenceString(orlim::parseJson("1.0")), "1");
    EXPECT_EQ(normalizedPreferenceString(orlim::parseJson("true")), "true");
    // A JSON string "true" and a JSON boolean true give the same text, so a codec cannot tell them
    // apart.
    EXPECT_EQ(normalizedPreferenceString(orlim::parseJson("\"true\"")), "true");
}

TEST(StaticConfigSourceTest, GivesTheTableEntryOrNothing) {
    kelvar::StaticConfigSource source(kelvar::StaticConfigSource::Values{{"RetentionCount", "12"}});
    EXPECT_EQ(source.rawValue("RetentionCount"), "12");
    EXPECT_EQ(source.rawValue("RetentionDays"), std::nullopt);
    // values is a public table, and a change to it shows on the next lookup.
    source.values["RetentionDays"] = "3";
    EXPECT_EQ(source.rawValue("RetentionDays"), "3");
}

}  // namespace
