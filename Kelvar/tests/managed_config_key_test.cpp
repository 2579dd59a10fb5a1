/*
 * Checks how ManagedConfigKey turns setting texts into values and back for booleans, 64-bit
 * integers, doubles, plain text, enumerations and custom codecs. Each table row gives a text and
 * its expected decode, where nullopt means the text is refused. A failing text is printed in
 * quotes so spaces show.
 */
#include "kelvar/managed_config_key.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kelvar::ManagedConfigKey;

// One row: the text and its decoded value, or nullopt when the text must be refused.
template <class Value>
struct DecodeCase {
    const char* text;
    std::optional<Value> expected;
};

TEST(ManagedConfigKeyTest, BooleanTexts) {
    const ManagedConfigKey<bool> key("Flag", false);
    // Case is ignored, but only the three words and 0 or 1 are taken; surrounding spaces, on or
    // off, single letters and "01" are refused.
    const DecodeCase<bool> cases[] = {
        {"true", true},   {"TRUE", true},    {"YES", true},     {"yEs", true},     {"1", true},
        {"false", false}, {"False", false},  {"no", false},     {"NO", false},     {"0", false},
        {"", std::nullopt}, {" yes", std::nullopt}, {"yes ", std::nullopt}, {"on", std::nullopt},
        {"off", std::nullopt}, {"y", std::nullopt}, {"n", std::nullopt}, {"01", std::nullopt},
        {"truex", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key.decode(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(key.encode(true), "true");
    EXPECT_EQ(key.encode(false), "false");
}

TEST(ManagedConfigKeyTest, IntegerTexts) {
    const ManagedConfigKey<std::int64_t> key("Count", 30);
    // Only an optional sign and ASCII digits are taken, leading zeros included. Both ends of the
    // int64 range decode, and one past either end is refused.
    const DecodeCase<std::int64_t> cases[] = {
        {"0", 0},
        {"30", 30},
        {"-12", -12},
        {"+3", 3},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"3.0", std::nullopt},
        {"3 ", std::nullopt},
        {" 3", std::nullopt},
        {"1,000", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key.decode(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(key.encode(42), "42");
    EXPECT_EQ(key.encode(-7), "-7");
    EXPECT_EQ(key.encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(ManagedConfigKeyTest, FloatingPointTexts) {
    const ManagedConfigKey<double> key("Rate", 10.0);
    // The whole text must be the number, read in the C locale, so "2,5" is refused. Decimal,
    // exponent and hexadecimal forms are taken, as are a leading plus and a bare leading point.
    const DecodeCase<double> cases[] = {
        {"2.5", 2.5},
        {"2", 2.0},
        {"10", 10.0},
        {"2.5e1", 25.0},
        {"-0.25", -0.25},
        {"+1.5", 1.5},
        {".5", 0.5},
        {"1e-05", 1e-05},
        {"0x1p3", 8.0},
        {"2,5", std::nullopt},
        {"", std::nullopt},
        {" 2.5", std::nullopt},
        {"2.5 ", std::nullopt},
        {"\t2.5", std::nullopt},
        {"2.5x", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key.decode(c.text), c.expected) << '"' << c.text << '"';
    }
    // Infinity and NaN texts are accepted as strtod reads them; NaN is checked with isnan because
    // it never compares equal.
    EXPECT_EQ(key.decode("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(key.decode("-Infinity"), -std::numeric_limits<double>::infinity());
    ASSERT_TRUE(key.decode("nan").has_value());
    EXPECT_TRUE(std::isnan(*key.decode("nan")));
    // A NUL inside the text stops the conversion before the end, so the text is refused.
    EXPECT_EQ(key.decode(std::string_view("2.5\0", 4)), std::nullopt);

    // Whole numbers keep a point when encoded, and decoding an encoded value gives back the same
    // double.
    EXPECT_EQ(key.encode(10.0), "10.0");
    EXPECT_EQ(key.encode(0.25), "0.25");
    EXPECT_EQ(key.encode(1e-05), "1e-05");
    EXPECT_EQ(key.decode(key.encode(0.1)), 0.1);
}

TEST(ManagedConfigKeyTest, TextKeyAcceptsEveryText) {
    const ManagedConfigKey<std::string> key("Folder", "default");
    // Text keys take and give every string unchanged, including empty ones and texts that look
    // like other types.
    for (const char* text : {"", " ", "~/Backups", "true", "0", "a,b ,c"}) {
        EXPECT_EQ(key.decode(text), std::string(text));
        EXPECT_EQ(key.encode(text), text);
    }
    EXPECT_EQ(key.name(), "Folder");
    EXPECT_EQ(key.defaultValue(), "default");
}

enum class Mode { fast, careful };

TEST(ManagedConfigKeyTest, EnumerationKeyMatchesRawTextsExactly) {
    // An enumeration text must match a table entry exactly, case and spaces included; encoding a
    // value missing from the table throws.
    const ManagedConfigKey<Mode> key("Mode", Mode::fast, {{Mode::fast, "fast"}, {Mode::careful, "careful"}});
    EXPECT_EQ(key.decode("careful"), Mode::careful);
    EXPECT_EQ(key.decode("fast"), Mode::fast);
    EXPECT_EQ(key.decode("Careful"), std::nullopt);
    EXPECT_EQ(key.decode("careful "), std::nullopt);
    EXPECT_EQ(key.decode(""), std::nullopt);
    EXPECT_EQ(key.encode(Mode::careful), "careful");
    EXPECT_THROW(key.encode(static_cast<Mode>(7)), std::invalid_argument);
}

TEST(ManagedConfigKeyTest, CustomCodecsAreUsedAsGiven) {
    // The given functions are called as they are: decode doubles the text length, so "abc" gives
    // 6, and encode repeats x.
    const ManagedConfigKey<int> key(
        "Twice", 1, [](std::string_view text) -> std::optional<int> { return static_cast<int>(text.size()) * 2; },
        [](const int& value) { return std::string(static_cast<std::size_t>(value), 'x'); });
    EXPECT_EQ(key.decode("abc"), 6);
    EXPECT_EQ(key.encode(3), "xxx");
}

}  // namespace
