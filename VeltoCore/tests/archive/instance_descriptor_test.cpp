/*
 * Checks InstanceDescriptor in two ways. A table of cases fixes how makeSlug turns a server URL,
 * or failing that a fallback text, into a folder name. Round trips fix how toJson with
 * BackupFormat::encode writes a descriptor, and how BackupFormat::decode with fromJson reads it
 * back. Rejection cases feed malformed descriptor JSON through the same decode path and expect
 * orlim::JsonError.
 */
#include "veltocore/archive/instance_descriptor.hpp"

#include <gtest/gtest.h>

#include "veltocore/archive/backup_format.hpp"
#include "archive/json_rejection.hpp"

namespace velto {
namespace {

// Upper-case UUID text that serves both as the slug fallback and as the sample descriptor's id;
// the slug cases expect it lower-cased, while the round trip expects the id written back in upper
// case.
const char* kFallback = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

struct SlugCase {
    const char* url;
    const char* fallback;
    const char* slug;
};

// Lets gtest show a failing slug case by its two inputs.
void PrintTo(const SlugCase& c, std::ostream* os) {
    *os << "\"" << c.url << "\" or \"" << c.fallback << "\"";
}

class SlugTest : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SlugTest, MakesTheFolderName) {
    EXPECT_EQ(InstanceDescriptor::makeSlug(GetParam().url, GetParam().fallback), GetParam().slug);
}

// Reading the table: a URL with a scheme yields its host lower-cased, with port, path, query,
// fragment and user info dropped. A percent escape such as %C3 becomes -c3 and is not decoded, and
// non-ASCII letters are kept and lower-cased. Text without a scheme, or with a non-numeric port or
// a space, falls back to the lower-cased fallback. An empty host, or a host or fallback of only
// dots, gives "instance", even when a fallback is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlugTest,
    ::testing::Values(
        SlugCase{"https://Server-01.Corp.Local:8443/JSSResource?x=1#f", kFallback, "server-01.corp.local"},
        SlugCase{"http://Server-01.Corp.Local/other", kFallback, "server-01.corp.local"},
        SlugCase{"https://admin:pw@server-01.corp.local", kFallback, "server-01.corp.local"},
        SlugCase{"https://b%C3%BCcher.lan/", kFallback, "b-c3-bccher.lan"},
        SlugCase{"https://bücher.lan", kFallback, "bücher.lan"},
        SlugCase{"https://ÄRZTE.example", kFallback, "ärzte.example"},
        SlugCase{"https://[::1]:8443/", kFallback, "--1"},
        SlugCase{"https://my_jamf.example", kFallback, "my_jamf.example"},
        SlugCase{"jamf.example.com", kFallback, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        SlugCase{"jamf.example.com:8443", kFallback, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        SlugCase{"https://host:port/", kFallback, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        SlugCase{"https://my server", kFallback, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        SlugCase{"", kFallback, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        SlugCase{"https:///path", kFallback, "instance"},
        SlugCase{"", "", "instance"},
        SlugCase{"not a url", "My Jamf/Prod", "my-jamf-prod"},
        // A host or fallback of dots must not name the backup root or its parent.
        SlugCase{"https://../", kFallback, "instance"},
        SlugCase{"https://./", kFallback, "instance"},
        SlugCase{"nothing", "..", "instance"},
        SlugCase{"https://%2e%2e/", kFallback, "-2e-2e"},
        SlugCase{"https://a/../../b", kFallback, "a"}));

// Field order is id, name, url, slug, clientID, as the encoded text below shows; the dereference
// relies on kFallback parsing as a UUID.
InstanceDescriptor sample() {
    return InstanceDescriptor{*orlim::Uuid::parse(kFallback), "Production", "https://jamf.example.com/",
                              "jamf.example.com", "client-1"};
}

// Text goes through BackupFormat::decode into orlim::Json, then through fromJson via a JsonReader,
// so both layers can throw orlim::JsonError.
InstanceDescriptor decode(std::string_view text) {
    orlim::Json json = BackupFormat::decode(text);
    return InstanceDescriptor::fromJson(orlim::JsonReader(json));
}

TEST(InstanceDescriptorTest, RoundTripsWithUpperCaseID) {
    InstanceDescriptor descriptor = sample();
    std::string text = BackupFormat::encode(descriptor.toJson());
    // The encoded form sorts keys by name, puts a space on each side of the colon and indents by
    // two spaces.
    EXPECT_EQ(text,
              "{\n"
              "  \"clientID\" : \"client-1\",\n"
              "  \"id\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\n"
              "  \"name\" : \"Production\",\n"
              "  \"slug\" : \"jamf.example.com\",\n"
              "  \"url\" : \"https://jamf.example.com/\"\n"
              "}");
    EXPECT_EQ(decode(text), descriptor);
}

TEST(InstanceDescriptorTest, EmptyClientIDIsLeftOutAndMayBeMissing) {
    InstanceDescriptor descriptor = sample();
    descriptor.clientID.clear();
    EXPECT_FALSE(descriptor.toJson().contains("clientID"));
    // The input has a lower-case id, no clientID and an unknown key x: x is ignored, clientID
    // decodes as empty, and string() gives the id in upper case, equal to kFallback.
    auto back = decode(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","url":"u","slug":"s","x":1})");
    EXPECT_EQ(back.clientID, "");
    EXPECT_EQ(back.id.string(), kFallback);
}

class InstanceDescriptorRejectionTest : public ::testing::TestWithParam<Rejection> {};

TEST_P(InstanceDescriptorRejectionTest, DoesNotDecode) {
    EXPECT_THROW(decode(GetParam().json), orlim::JsonError);
}

// Each case either lacks a required key (slug, name), has a wrong type (url, clientID), has an id
// that is not a UUID, or has a slug that is ".." or starts with "../", which would name a folder
// outside the backup root.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceDescriptorRejectionTest,
    ::testing::Values(
        Rejection{"no slug", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","url":"u"})"},
        Rejection{"no name", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","url":"u","slug":"s"})"},
        Rejection{"id not a UUID", R"({"id":"prod","name":"n","url":"u","slug":"s"})"},
        Rejection{"url not a text", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","url":1,"slug":"s"})"},
        Rejection{"slug leaving the root", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","url":"u",
            "slug":"../elsewhere"})"},
        Rejection{"slug of dots", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","url":"u","slug":".."})"},
        Rejection{"clientID not a text", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","url":"u",
            "slug":"s","clientID":5})"}));

}  // namespace
}  // namespace velto
