// The renderers of the describer: keys, values, dates, file states, payloads.
#include "veltocore/reading/object_describer.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using orlim::Json;

// A key and the label the describer should turn it into. Snake case, camel case, capital runs,
// digits, bare underscores, an empty key and non-ASCII letters, including one written as a letter
// plus a combining accent, each get a case.
struct LabelCase {
    const char* key;
    const char* label;
};

class LabelTest : public ::testing::TestWithParam<LabelCase> {};

// The whole label is compared, so a change in spacing or in the capital of any word fails the
// case.
TEST_P(LabelTest, TurnsKeysIntoWords) { EXPECT_EQ(ObjectDescriber::label(GetParam().key), GetParam().label); }

// A run of capitals stays one word, and the word after it starts lower case: "URLValue" gives "URL
// value", "iOS" gives "I OS". Digits stay on their word ("ipv4Address" gives "Ipv4 address").
// Outer and doubled underscores become single spaces or vanish ("_leading__double_" gives "Leading
// double"), while "__" alone is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelTest,
    ::testing::Values(LabelCase{"serial_number", "Serial number"}, LabelCase{"lastContactTime", "Last contact time"},
                      LabelCase{"fileVault2Status", "File vault2 status"}, LabelCase{"URLValue", "URL value"},
                      LabelCase{"enrolledViaADE", "Enrolled via ADE"}, LabelCase{"HTTP-Downloads", "HTTP downloads"},
                      LabelCase{"JSSID", "JSSID"}, LabelCase{"iOS", "I OS"}, LabelCase{"id", "Id"},
                      LabelCase{"x", "X"}, LabelCase{"__", "__"}, LabelCase{"", ""},
                      LabelCase{"parameter4", "Parameter4"}, LabelCase{"os 2 go", "Os 2 go"},
                      LabelCase{"ipv4Address", "Ipv4 address"}, LabelCase{"_leading__double_", "Leading double"},
                      LabelCase{"größeÄnderung", "Größe änderung"}, LabelCase{"ÉTÉ", "ÉTÉ"},
                      LabelCase{"e\u0301tat", "E\u0301tat"}));

// A null json passes a null pointer, not a parsed JSON null, so "absent" and "null" are checked as
// two separate inputs.
struct TextCase {
    const char* json;      // nullptr: the absent value
    const char* expected;  // nullptr: no rendering
};

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, RendersOneLine) {
    const auto& c = GetParam();
    // The default Json is only a placeholder: when c.json is null, the pointer handed to text
    // below is null, so this value is never read.
    const Json value = c.json ? Json::parse(c.json) : Json();
    const auto rendered = ObjectDescriber::text(c.json ? &value : nullptr);
    if (c.expected) {
        // ASSERT stops the case here, so the dereference on the next line only runs on an engaged
        // result.
        ASSERT_TRUE(rendered) << c.json;
        EXPECT_EQ(*rendered, c.expected);
    } else {
        // gtest builds the message after << only when the expectation fails, that is, when
        // rendered holds a value, so the dereference there is only reached with one.
        EXPECT_FALSE(rendered) << (c.json ? c.json : "absent") << " gave " << *rendered;
    }
}

// Booleans become Yes/No, and 3.0 drops its fraction. Arrays join their renderable elements with
// ", " and skip nulls. Empty strings are kept ("a, , b"). An array or map whose elements render to
// nothing is counted instead ("3 items", "2 fields"). Empty arrays and maps give nothing. A map
// shows "name", else "displayName", recursing into a map-valued name. A null name falls to the
// field count, not to displayName.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextTest,
    ::testing::Values(TextCase{nullptr, nullptr}, TextCase{"null", nullptr}, TextCase{"true", "Yes"},
                      TextCase{"false", "No"}, TextCase{"42", "42"}, TextCase{"-7", "-7"},
                      TextCase{"18446744073709551615", "18446744073709551615"}, TextCase{"3.0", "3"},
                      TextCase{"2.5", "2.5"}, TextCase{R"("plain")", "plain"}, TextCase{R"("")", ""},
                      TextCase{R"("2024-05-01")", "2024-05-01"}, TextCase{R"("2024-05-01T10:22:33")", "2024-05-01T10:22:33"},
                      TextCase{R"(["a", "", "b"])", "a, , b"}, TextCase{"[null, null, null]", "3 items"},
                      TextCase{"[]", nullptr}, TextCase{R"([1, true, null, {"name": "n"}])", "1, Yes, n"},
                      TextCase{R"([[], {}])", "2 items"}, TextCase{R"({"name": "Mac", "displayName": "D"})", "Mac"},
                      TextCase{R"({"displayName": "D", "x": 1})", "D"}, TextCase{R"({"name": ""})", ""},
                      TextCase{R"({"name": null, "displayName": "D"})", "2 fields"},
                      TextCase{R"({"name": {"name": "inner"}})", "inner"}, TextCase{R"({"a": 1, "b": 2})", "2 fields"},
                      TextCase{"{}", nullptr}));

// This call passes the Json itself, not a pointer. A string that is a full date-time with a zone
// is shown through prettyDate, unlike the zoneless one in the table above, which stays raw.
TEST(TextTest, RendersDatesOfStrings) {
    const Json date = "2024-05-01T10:22:33Z";
    EXPECT_EQ(ObjectDescriber::text(date), ObjectDescriber::prettyDate("2024-05-01T10:22:33Z"));
    EXPECT_NE(ObjectDescriber::text(date), "2024-05-01T10:22:33Z");
}

struct ShownDateCase {
    const char* text;
    const char* locale;
    const char* zone;
    const char* expected;  // nullptr: not a date
};

class PrettyDateTest : public ::testing::TestWithParam<ShownDateCase> {};

// Locale and zone are passed straight in, so the expected texts do not depend on the settings of
// the machine running the test.
TEST_P(PrettyDateTest, FormatsInternetDateTimes) {
    const auto& c = GetParam();
    const auto formatted = ObjectDescriber::prettyDate(c.text, c.locale, c.zone);
    if (c.expected) {
        ASSERT_TRUE(formatted) << c.text;
        EXPECT_EQ(*formatted, c.expected);
    } else {
        EXPECT_FALSE(formatted) << c.text << " gave " << *formatted;
    }
}

// Fractions of a second are dropped, and the time is shown in the given zone. 23:22:33 at -02:00
// is 01:22:33 UTC on May 2, which is 3:22 AM in Berlin summer time. en_US puts U+202F, a narrow
// no-break space, before AM. An offset without a colon, a slash in the date, or an unknown zone
// gives no result, not a fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrettyDateTest,
    ::testing::Values(
        ShownDateCase{"2024-05-01T10:22:33Z", "en_US", "UTC", "May 1, 2024, 10:22\u202FAM"},
        ShownDateCase{"2024-05-01T10:22:33.987Z", "en_US", "UTC", "May 1, 2024, 10:22\u202FAM"},
        ShownDateCase{"2024-05-01T23:22:33-02:00", "en_US", "Europe/Berlin", "May 2, 2024, 3:22\u202FAM"},
        ShownDateCase{"2024-12-24T18:05:00.000+01:00", "de_DE", "Europe/Berlin", "24.12.2024, 18:05"},
        ShownDateCase{"2024-05-01", "en_US", "UTC", nullptr},                   // 10 characters
        ShownDateCase{"2024-05-01T10:22:33", "en_US", "UTC", nullptr},          // no zone: 19 characters
        ShownDateCase{"2024-05-01 10:22:33Z", "en_US", "UTC", nullptr},         // blank, not T
        ShownDateCase{"2024/05/01T10:22:33Z", "en_US", "UTC", nullptr},
        ShownDateCase{"2024-05-01T10:22:33.123456789012345+01:00", "en_US", "UTC", nullptr},  // 41 characters
        ShownDateCase{"2024-05-01T10:22:33+0100", "en_US", "UTC", nullptr},
        ShownDateCase{"some text of twenty-one", "en_US", "UTC", nullptr},
        ShownDateCase{"2024-05-01T10:22:33Z", "en_US", "No/Such_Zone", nullptr}));

struct FileCase {
    FileRef::Status status;
    std::optional<bool> verified;
    std::optional<std::string> message;
    const char* expected;
};

class FileStatusTest : public ::testing::TestWithParam<FileCase> {};

// The file name is set but never appears in any expected text, so the status line alone is
// compared.
TEST_P(FileStatusTest, SaysWhatHappenedToTheFile) {
    FileRef file;
    file.fileName = "App.pkg";
    file.status = GetParam().status;
    file.jamfHashVerified = GetParam().verified;
    file.message = GetParam().message;
    EXPECT_EQ(ObjectDescriber::fileStatus(file), GetParam().expected);
}

using S = FileRef::Status;
// The message is ignored for a downloaded file. Only a false verification adds the hash note; true
// and absent both give plain "Downloaded". Unavailable without a message says "no source", failed
// without one leaves an empty tail after "Failed: ", and a skipped file with a message shows that
// message in place of the default text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileStatusTest,
    ::testing::Values(FileCase{S::downloaded, std::nullopt, std::nullopt, "Downloaded"},
                      FileCase{S::downloaded, true, std::nullopt, "Downloaded"},
                      FileCase{S::downloaded, false, "ignored", "Downloaded (hash differs from Jamf Pro)"},
                      FileCase{S::reused, std::nullopt, std::nullopt, "Same as previous backup"},
                      FileCase{S::unavailable, std::nullopt, std::nullopt, "Not available: no source"},
                      FileCase{S::unavailable, std::nullopt, "HTTP 404", "Not available: HTTP 404"},
                      FileCase{S::failed, std::nullopt, std::nullopt, "Failed: "},
                      FileCase{S::failed, std::nullopt, "disk full", "Failed: disk full"},
                      FileCase{S::skipped, std::nullopt, std::nullopt, "Not downloaded (switched off)"},
                      FileCase{S::skipped, std::nullopt, "Only listed", "Only listed"}));

// Only a map whose single key holds a map is unwrapped, and only one level: the inner {"general":
// …} also has one key, yet the result is &wrapped["computer"]. Results are compared by address, so
// unwrap returns a pointer into its argument, not a copy.
TEST(ObjectDescriberTest, UnwrapRemovesOneWrapperAroundAMap) {
    const Json wrapped = Json::parse(R"({"computer": {"general": {"id": 1}}})");
    EXPECT_EQ(ObjectDescriber::unwrap(&wrapped), &wrapped["computer"]);
    for (const char* text : {R"({"a": {}, "b": {}})", R"({"a": [1]})", R"({"a": 1})", "[{}]", "null", "{}"}) {
        const Json value = Json::parse(text);
        EXPECT_EQ(ObjectDescriber::unwrap(&value), &value) << text;
    }
    EXPECT_EQ(ObjectDescriber::unwrap(nullptr), nullptr);
}

// The walk goes through maps only. A key holding JSON null is found, as a pointer to the null. A
// missing key, or a step into a string or an array, gives nullptr. An empty path returns the start
// itself.
TEST(ObjectDescriberTest, NodeFollowsMapKeysOnly) {
    const Json value = Json::parse(R"({"general": {"site": {"name": "HQ"}, "gone": null, "list": [{"a": 1}]}})");
    EXPECT_EQ(*ObjectDescriber::node(value, {"general", "site", "name"}), "HQ");
    EXPECT_EQ(ObjectDescriber::node(value, {}), &value);
    ASSERT_NE(ObjectDescriber::node(value, {"general", "gone"}), nullptr);  // null is present
    EXPECT_TRUE(ObjectDescriber::node(value, {"general", "gone"})->is_null());
    EXPECT_EQ(ObjectDescriber::node(value, {"general", "missing"}), nullptr);
    EXPECT_EQ(ObjectDescriber::node(value, {"general", "site", "name", "deeper"}), nullptr);
    EXPECT_EQ(ObjectDescriber::node(value, {"general", "list", "a"}), nullptr);
    EXPECT_EQ(ObjectDescriber::node(nullptr, {}), nullptr);
}

// The four known roles get fixed titles and ranks 0 to 3. Any other role is labelled like a key
// and ranks 4, and the match is case sensitive, so "Pro" counts as unknown.
TEST(ObjectDescriberTest, VariantsHaveTitlesAndRanks) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"pro", "Jamf Pro API", 0}, {"classic", "Classic API", 1}, {"members", "Members", 2},
        {"list", "List entry", 3},  {"Pro", "Pro", 4},             {"site_settings", "Site settings", 4}};
    for (const auto& [role, title, rank] : cases) {
        EXPECT_EQ(ObjectDescriber::variantTitle(role), title);
        EXPECT_EQ(ObjectDescriber::variantRank(role), rank);
    }
}

// Matching ignores case and finds the word at the start, middle or end of the key
// ("ReadOnlyPassword", "file_sha256_hash"). Near spellings such as passwd, tokn and sha512 do not
// match.
TEST(ObjectDescriberTest, SecretLikeKeysNameCredentials) {
    for (const char* key : {"password", "ReadOnlyPassword", "client_secret", "apiToken", "SHA256", "file_sha256_hash"}) {
        EXPECT_TRUE(ObjectDescriber::isSecretLike(key)) << key;
    }
    for (const char* key : {"name", "passwd", "hashValue", "sha512", "tokn"}) {
        EXPECT_FALSE(ObjectDescriber::isSecretLike(key)) << key;
    }
}

// Only arrays get a summary: "none" when empty, else the element count as text. A null pointer and
// a map both give nullopt.
TEST(ObjectDescriberTest, SummaryCountsArraysOnly) {
    EXPECT_EQ(ObjectDescriber::summary(nullptr), std::nullopt);
    const Json empty = Json::array();
    const Json three = Json::parse("[1, 2, 3]");
    const Json map = Json::parse(R"({"a": 1})");
    EXPECT_EQ(ObjectDescriber::summary(&empty), "none");
    EXPECT_EQ(ObjectDescriber::summary(&three), "3");
    EXPECT_EQ(ObjectDescriber::summary(&map), std::nullopt);
}

}  // namespace
}  // namespace velto
