/*
 * Checks InstanceConfig, the stored settings of one server: how a typed URL is normalized, how a
 * descriptor and its slug are derived from it, when plain HTTP counts as cleartext, and how the
 * config round-trips through JSON. The normalization table runs each typed string through
 * normalizedURL and checks the stored url is left as typed. The JSON tests show the managed secret
 * is never written or read, while equality and hashing still include it.
 */
#include "veltocore/instances/instance_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace velto {
namespace {

using orlim::Json;

// Parsed from lower case, this id is written back in upper case, as the JSON round trip expects.
const orlim::Uuid kID = *orlim::Uuid::parse("6f1c2a4e-93b1-4c9e-8d0a-2b7e5f3c1a90");

InstanceConfig withURL(std::string url) {
    // Fields in order: id, name, url, client id, file share mount path, managed secret.
    return InstanceConfig{kID, "Jamf", std::move(url), "client", std::nullopt, std::nullopt};
}

struct NormalizeCase {
    const char* typed;
    std::optional<std::string> expected;
};

class NormalizedURLTest : public ::testing::TestWithParam<NormalizeCase> {};

// Each row gives a typed string and the URL it must normalize to, or nullopt when unusable.
TEST_P(NormalizedURLTest, GivesTheServerURL) {
    const NormalizeCase& c = GetParam();
    InstanceConfig config = withURL(c.typed);
    EXPECT_EQ(config.normalizedURL(), c.expected) << "typed: \"" << c.typed << "\"";
    EXPECT_EQ(config.url, c.typed);  // never rewritten in place
}

// Rules shown: Unicode white space is trimmed, trailing slashes are dropped, https is added when
// no scheme is typed, a typed scheme and host keep their case, and a malformed scheme, inner
// space, bad port, open bracket or bad percent escape is rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizedURLTest,
    ::testing::Values(
        NormalizeCase{"  jamf.example.com///  ", "https://jamf.example.com"},
        NormalizeCase{"\t\njamf.example.com/\r\n", "https://jamf.example.com"},
        NormalizeCase{"\u00a0jamf.example.com\u2003", "https://jamf.example.com"},
        NormalizeCase{"https://jamf.example.com/", "https://jamf.example.com"},
        NormalizeCase{"HTTPS://Jamf.Example.com", "HTTPS://Jamf.Example.com"},
        NormalizeCase{"http://jamf.example.com:8080/", "http://jamf.example.com:8080"},
        NormalizeCase{"HttP://jamf.example.com", "HttP://jamf.example.com"},
        NormalizeCase{"jamf.example.com:8443", "https://jamf.example.com:8443"},
        NormalizeCase{"https://example.com/jamf/", "https://example.com/jamf"},
        NormalizeCase{"https://[::1]:8443", "https://[::1]:8443"},
        NormalizeCase{"https://jamf.example.com/path%20x?a=b", "https://jamf.example.com/path%20x?a=b"},
        // Host names that merely begin with the letters of a scheme.
        NormalizeCase{"httpbin.example.com", "https://httpbin.example.com"},
        NormalizeCase{"HTTPS-jamf.example.com/", "https://HTTPS-jamf.example.com"},
        NormalizeCase{"http.example.com", "https://http.example.com"},
        // Unusable addresses.
        NormalizeCase{"", std::nullopt},
        NormalizeCase{"   \n", std::nullopt},
        NormalizeCase{"///", std::nullopt},
        NormalizeCase{"https://", std::nullopt},
        NormalizeCase{" HTTP:// ", std::nullopt},
        NormalizeCase{"https:/jamf.example.com", std::nullopt},
        NormalizeCase{"http:jamf.example.com", std::nullopt},
        NormalizeCase{"https:///path", std::nullopt},
        NormalizeCase{"jamf example.com", std::nullopt},
        NormalizeCase{"https://jamf.example.com/a b", std::nullopt},
        NormalizeCase{"https://jamf.example.com:80a", std::nullopt},
        NormalizeCase{"https://[::1", std::nullopt},
        NormalizeCase{"https://jamf.example.com/%zz", std::nullopt},
        NormalizeCase{"https://jamf<script>.example.com", std::nullopt}));

TEST(InstanceConfigTest, DescriptorUsesTheNormalizedURLAndItsSlug) {
    // The descriptor URL keeps the host's case, while the slug is the host in lower case.
    InstanceConfig config = withURL("  Jamf.Example.com/ ");
    config.name = "Production";
    InstanceDescriptor descriptor = config.descriptor();
    EXPECT_EQ(descriptor.id, kID);
    EXPECT_EQ(descriptor.name, "Production");
    EXPECT_EQ(descriptor.url, "https://Jamf.Example.com");
    EXPECT_EQ(descriptor.slug, "jamf.example.com");
    EXPECT_EQ(descriptor.clientID, "client");
}

TEST(InstanceConfigTest, DescriptorFallsBackToTheRawURLAndTheID) {
    // When the URL cannot be normalized, the raw string stands in as url and the lower-case id as
    // slug.
    InstanceConfig config = withURL("not a url");
    InstanceDescriptor descriptor = config.descriptor();
    EXPECT_EQ(descriptor.url, "not a url");
    EXPECT_EQ(descriptor.slug, "6f1c2a4e-93b1-4c9e-8d0a-2b7e5f3c1a90");
}

// Only http to a host other than localhost, 127.x.x.x or [::1] counts; https, a scheme-less host,
// which is made https, and unusable URLs do not.
TEST(InstanceConfigTest, PlainHTTPToAnotherMachineIsCleartext) {
    struct Case {
        const char* url;
        bool cleartext;
    } cases[] = {
        {"http://jamf.example.com", true},     {"HTTP://jamf.example.com:8080/", true},
        {"https://jamf.example.com", false},   {"jamf.example.com", false},
        {"http://localhost:8080", false},      {"http://LOCALHOST", false},
        {"http://127.0.0.1:9000", false},      {"http://127.200.3.4", false},
        {"http://[::1]:9000", false},          {"http://128.0.0.1", true},
        {"http://localhost.example.com", true}, {"http://not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withURL(c.url).usesCleartextHTTP(), c.cleartext) << c.url;
    }
}

TEST(InstanceConfigTest, StoredFormRoundTripsWithoutTheManagedSecret) {
    // toJson leaves out the managed secret, so the decoded config equals the original only once
    // that is reset.
    InstanceConfig config{kID, "Jamf", "https://jamf.example.com/", "abc", "/mnt/share", "VELTO-ENC:v1:x:y"};
    Json json = config.toJson();
    EXPECT_EQ(json, Json::parse(R"({"id":"6F1C2A4E-93B1-4C9E-8D0A-2B7E5F3C1A90","name":"Jamf",
        "url":"https://jamf.example.com/","clientID":"abc","fileShareMountPath":"/mnt/share"})"));
    InstanceConfig decoded = InstanceConfig::fromJson(orlim::JsonReader(json));
    EXPECT_FALSE(decoded.isManaged());
    config.managedSecret.reset();
    EXPECT_EQ(decoded, config);

    config.fileShareMountPath.reset();
    // A missing mount path leaves its key out rather than writing null.
    EXPECT_FALSE(config.toJson().contains("fileShareMountPath"));
}

TEST(InstanceConfigTest, DecodingIsStrictAboutRequiredKeys) {
    const Json base = Json::parse(R"({"id":"6f1c2a4e-93b1-4c9e-8d0a-2b7e5f3c1a90","name":"n","url":"u",
        "clientID":"c","managedSecret":"ignored","extra":1})");
    // Unknown keys are ignored, and so is a managedSecret key, which decoding never reads.
    InstanceConfig decoded = InstanceConfig::fromJson(orlim::JsonReader(base));
    EXPECT_EQ(decoded.id, kID);
    EXPECT_FALSE(decoded.managedSecret);
    EXPECT_FALSE(decoded.fileShareMountPath);

    Json withNull = base;
    withNull["fileShareMountPath"] = nullptr;
    // A null mount path reads as absent.
    EXPECT_FALSE(InstanceConfig::fromJson(orlim::JsonReader(withNull)).fileShareMountPath);

    // Each required key, missing or of the wrong type, throws JsonError, as do an id that is not a
    // UUID and a mount path that is not a string.
    for (const char* key : {"id", "name", "url", "clientID"}) {
        Json missing = base;
        missing.erase(key);
        EXPECT_THROW(InstanceConfig::fromJson(orlim::JsonReader(missing)), orlim::JsonError) << key;
        Json wrongType = base;
        wrongType[key] = 7;
        EXPECT_THROW(InstanceConfig::fromJson(orlim::JsonReader(wrongType)), orlim::JsonError) << key;
    }
    Json badID = base;
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(InstanceConfig::fromJson(orlim::JsonReader(badID)), orlim::JsonError);
    Json badPath = base;
    badPath["fileShareMountPath"] = 3;
    EXPECT_THROW(InstanceConfig::fromJson(orlim::JsonReader(badPath)), orlim::JsonError);
}

// The managed secret takes part in equality and hash, so a and b are separate set members while
// the repeated a merges.
TEST(InstanceConfigTest, EqualityAndHashIncludeTheManagedSecret) {
    InstanceConfig a = withURL("https://jamf.example.com");
    InstanceConfig b = a;
    b.managedSecret = "secret";
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.isManaged());
    std::unordered_set<InstanceConfig> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace velto
