/*
 * Tests ManagedInstances::parse and ManagedInstances::stableID. parse turns a pushed policy value
 * into managed InstanceConfig entries plus readable warnings; stableID derives an instance UUID
 * from the URL and client ID. The helpers build the exact expected warning texts, so the tests pin
 * both wording and element positions. parse skips each unusable element with a warning and keeps
 * usable ones in order. It warns about unencrypted secrets and about plain-http URLs that are not
 * loopback, and it gives entries that differ only in URL case the same identity.
 */
#include "veltocore/instances/managed_instances.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using orlim::Json;

// Begins with the upper-case envelope prefix, which parse treats as sealed; the segments after it
// are not inspected here.
const std::string kSealed = "VELTO-ENC:v1:0123456789abcdef:payload";

// Expected warning for the element at a zero-based position that lacks a usable URL, ClientID or
// ClientSecret.
std::string needs(int position) {
    return "ManagedInstances[" + std::to_string(position) + "] needs URL, ClientID and ClientSecret; ignored.";
}

// Exact text for a secret without the sealed prefix; the element's URL is echoed in parentheses.
std::string unencrypted(int position, const std::string& url) {
    return "ManagedInstances[" + std::to_string(position) + "] (" + url +
           ") has an unencrypted ClientSecret. Anyone who can read the policy files in /etc/velto/policies/managed/ "
           "can read it; encrypt it with `veltoctl encrypt`.";
}

// Checks only the prefix and the phrase "plain http", leaving the rest of that warning's wording
// free.
bool isCleartextWarning(const std::string& warning, int position) {
    const std::string prefix = "ManagedInstances[" + std::to_string(position) + "] (";
    return warning.starts_with(prefix) && warning.find("plain http") != std::string::npos;
}

// One policy element with the three required string keys.
Json element(const char* url, const char* clientID, const std::string& secret) {
    return Json{{"URL", url}, {"ClientID", clientID}, {"ClientSecret", secret}};
}

TEST(ManagedInstancesTest, AnythingButAnArrayGivesNothing) {
    // Absent, string, object, number, null and even an empty array all give neither instances nor
    // warnings.
    for (const std::optional<Json>& value :
         {std::optional<Json>(), std::optional<Json>(Json("text")), std::optional<Json>(Json::object()),
          std::optional<Json>(Json::array()), std::optional<Json>(Json(42)), std::optional<Json>(Json(nullptr))}) {
        ManagedInstances::Result result = ManagedInstances::parse(value);
        EXPECT_TRUE(result.instances.empty());
        EXPECT_TRUE(result.warnings.empty());
    }
}

TEST(ManagedInstancesTest, EachUnusableElementCostsOneWarningWithItsPosition) {
    Json noSecret = element("https://a.example.com", "id", kSealed);
    noSecret.erase("ClientSecret");
    Json emptyURL = element("", "id", kSealed);
    Json numberID = element("https://a.example.com", "id", kSealed);
    numberID["ClientID"] = 12;
    Json nullSecret = element("https://a.example.com", "id", kSealed);
    nullSecret["ClientSecret"] = nullptr;
    // Seven unusable shapes: non-objects, a missing key, an empty string, a number, a null and a
    // nested array. Each one warns with its own index, 0 to 6.
    Json value = Json::array({"a string", noSecret, emptyURL, numberID, nullSecret, Json::array(), 7});

    ManagedInstances::Result result = ManagedInstances::parse(value);
    EXPECT_TRUE(result.instances.empty());
    ASSERT_EQ(result.warnings.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(result.warnings[static_cast<std::size_t>(i)], needs(i));
    }
}

TEST(ManagedInstancesTest, WarningsFollowTheElementsInOrder) {
    Json value = Json::array({
        element("https://sealed.example.com", "one", kSealed),  // 0: no warning
        element("https://plain.example.com", "two", "hunter2"),  // 1: unencrypted
        Json::object(),                                          // 2: needs
        element("http://clear.example.com", "three", kSealed),   // 3: plain http
        element("http://both.example.com", "four", "hunter2"),   // 4: unencrypted, then plain http
        element("http://127.0.0.1:8080", "five", "hunter2"),     // 5: loopback, only unencrypted
        element("https://ws.example.com", "six", "   "),         // 6: white space counts as a value
    });
    ManagedInstances::Result result = ManagedInstances::parse(value);

    // Only the empty object is dropped, so instances[5] is element 6.
    ASSERT_EQ(result.instances.size(), 6u);
    EXPECT_EQ(result.instances[0].clientID, "one");
    EXPECT_EQ(result.instances[5].clientID, "six");
    ASSERT_EQ(result.warnings.size(), 7u);
    EXPECT_EQ(result.warnings[0], unencrypted(1, "https://plain.example.com"));
    EXPECT_EQ(result.warnings[1], needs(2));
    EXPECT_TRUE(isCleartextWarning(result.warnings[2], 3)) << result.warnings[2];
    // For one element, the unencrypted warning comes before the plain-http warning.
    EXPECT_EQ(result.warnings[3], unencrypted(4, "http://both.example.com"));
    EXPECT_TRUE(isCleartextWarning(result.warnings[4], 4)) << result.warnings[4];
    // Loopback over http gets no cleartext warning, only the secret warning.
    EXPECT_EQ(result.warnings[5], unencrypted(5, "http://127.0.0.1:8080"));
    // A blank secret counts as present, so it is reported as unencrypted, not as missing.
    EXPECT_EQ(result.warnings[6], unencrypted(6, "https://ws.example.com"));
}

TEST(ManagedInstancesTest, WhiteSpaceAroundAnEnvelopeKeepsItSealedAndTheSecretStaysAsPushed) {
    struct Case {
        const char* name;
        std::string secret;
        bool sealed;
    };
    // White space around the upper-case prefix still counts as sealed; the prefix match is
    // case-sensitive, so a lower-case prefix is plain.
    const Case cases[] = {
        {"exact", kSealed, true},
        {"leading space", " " + kSealed, true},
        {"trailing line break", kSealed + "\n", true},
        {"tab and CRLF", "\t" + kSealed + "\r\n", true},
        {"spaces both ends", "  " + kSealed + "  ", true},
        {"lower-case prefix", "velto-enc:v1:abc:def", false},
        {"padded lower-case prefix", " velto-enc:v1:abc:def ", false},
        {"padded plain", " hunter2 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedInstances::Result result = ManagedInstances::parse(Json::array({element("https://a.example.com", "a", c.secret)}));
        ASSERT_EQ(result.instances.size(), 1u);
        // The secret is stored exactly as pushed, padding included; only the sealed check looks
        // past the white space.
        EXPECT_EQ(result.instances[0].managedSecret, c.secret);
        // Every parsed entry is managed whether or not its secret is sealed.
        EXPECT_TRUE(result.instances[0].isManaged());
        if (c.sealed) {
            EXPECT_TRUE(result.warnings.empty());
        } else {
            EXPECT_EQ(result.warnings, std::vector<std::string>{unencrypted(0, "https://a.example.com")});
        }
    }
}

TEST(ManagedInstancesTest, FieldsNameAndMountPath) {
    Json named = element("https://Jamf.Example.com:8443/", "cid", kSealed);
    named["Name"] = "Production";
    named["FileShareMountPath"] = "/mnt/CasperShare";
    // Unknown keys are ignored without a warning.
    named["Unknown"] = true;
    Json emptyName = element("https://jamf%2Dtest.example.com/path", "cid", kSealed);
    // An empty Name falls back to the URL host. An empty mount path is kept as an empty string,
    // not dropped.
    emptyName["Name"] = "";
    emptyName["FileShareMountPath"] = "";
    Json noScheme = element("jamf.example.com", "cid", kSealed);
    // A non-string Name or mount path counts as absent, with no warning. A URL with no scheme is
    // accepted, and its whole text becomes the name.
    noScheme["Name"] = 5;
    noScheme["FileShareMountPath"] = 5;

    ManagedInstances::Result result = ManagedInstances::parse(Json::array({named, emptyName, noScheme}));
    ASSERT_EQ(result.instances.size(), 3u);
    EXPECT_TRUE(result.warnings.empty());

    const InstanceConfig& first = result.instances[0];
    // The id is derived from the URL and client ID, not read from the policy.
    EXPECT_EQ(first.id, ManagedInstances::stableID("https://Jamf.Example.com:8443/", "cid"));
    EXPECT_EQ(first.name, "Production");
    EXPECT_EQ(first.url, "https://Jamf.Example.com:8443/");
    EXPECT_EQ(first.clientID, "cid");
    EXPECT_EQ(first.fileShareMountPath, "/mnt/CasperShare");
    EXPECT_EQ(first.managedSecret, kSealed);

    // A name taken from the host keeps percent escapes as written.
    EXPECT_EQ(result.instances[1].name, "jamf%2Dtest.example.com");
    EXPECT_EQ(result.instances[1].fileShareMountPath, "");
    EXPECT_EQ(result.instances[2].name, "jamf.example.com");
    EXPECT_EQ(result.instances[2].fileShareMountPath, std::nullopt);
}

TEST(ManagedInstancesTest, DuplicatesAreKeptWithOneIdentity) {
    Json value = Json::array({element("https://jamf.example.com", "cid", kSealed),
                              element("HTTPS://JAMF.EXAMPLE.COM", "cid", kSealed)});
    ManagedInstances::Result result = ManagedInstances::parse(value);
    ASSERT_EQ(result.instances.size(), 2u);
    // stableID lowercases the URL, so both entries share an id while keeping their own URL text.
    EXPECT_EQ(result.instances[0].id, result.instances[1].id);
    EXPECT_NE(result.instances[0].url, result.instances[1].url);
}

// Expected values computed independently (SHA-256 of lower(url) + "|" +
// clientID, first 16 bytes, version 5 and variant bits stamped).
TEST(ManagedInstancesTest, StableIDVectors) {
    struct Case {
        const char* url;
        const char* clientID;
        const char* expected;
    } cases[] = {
        {"https://Jamf.Example.com", "abc123", "98E97196-ECA3-5739-8F60-6916BBFCF6DC"},
        {"https://jamf.example.com", "abc123", "98E97196-ECA3-5739-8F60-6916BBFCF6DC"},
        {"https://jamf.example.com/", "abc123", "1810C326-B9D2-57E9-B24A-57DAB83165BE"},
        {"https://jamf.example.com", "ABC123", "3F715345-DF03-5C6F-BA54-9A66FEFF768A"},
        {"https://STRASSE.example", "x", "2382E615-2EEA-57DE-B775-89802F97210C"},
        {"https://\u0130.example", "x", "70933BB9-CA0E-5171-8774-5B0DF5AB20AB"},
    };
    for (const Case& c : cases) {
        // Upper- and lower-case URLs agree, while a trailing slash or a change in client-ID case
        // changes the id. The non-ASCII cases pin how Unicode text is lowercased.
        orlim::Uuid id = ManagedInstances::stableID(c.url, c.clientID);
        EXPECT_EQ(id.string(), c.expected) << c.url << " | " << c.clientID;
        const std::string text = id.string();
        // Character 14 is the version digit, which must be 5.
        EXPECT_EQ(text[14], '5');
        // Character 19 holds the variant; 8, 9, A or B marks the RFC 4122 variant.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    }
}

}  // namespace
}  // namespace velto
