/*
 * Checks how configuration profile records decode from and encode to JSON, how the general write
 * renders its XML body, and how the service creates, reads, updates, lists and removes profiles
 * against a fake classic server. The JSON cases go through decodedProfile, which supplies the
 * os_x_configuration_profile envelope. The service cases share one fixture whose
 * FakeClassicCollections answers on the server that the service's client talks to. Several cases
 * clear the recorded requests first, so that checks on apiRequests see only the call under test.
 */
#include <gtest/gtest.h>

#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "brevor/services/classic_xml_text.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_classic_collections.hpp"

namespace brevor::testing {
namespace {

using velto::testing::FakeResponse;

// Each case writes only the inner members, and this wraps them in the envelope before decoding.
// The failing cases below expect orlim::JsonError to come out of this call.
ConfigurationProfileDetail decodedProfile(const std::string& inner) {
    return JsonCoding<ConfigurationProfileDetail>::decode(
        orlim::JsonReader(orlim::parseJson(R"({"os_x_configuration_profile":{)" + inner + "}}")));
}

// A property list of about `size` bytes with its own XML declaration, CR LF
// line ends and every character that needs an entity.
std::string payloadOf(std::size_t size) {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<plist version=\"1.0\"><dict>\r\n";
    // Whole entries are appended until the text reaches size, so the result is at least size bytes
    // plus the closing tags; for 5 << 20 that is a little over 5,242,880 bytes. Each entry holds
    // &, both quotes, a literal ]]>, an already escaped &amp; and non-ASCII UTF-8, so every one of
    // them must survive escaping.
    for (int i = 0; plist.size() < size; ++i) {
        plist += "\t<key>K" + std::to_string(i) + "</key><string>a &amp; b 'c' \"d\" ]]> \xC3\xA9</string>\r\n";
    }
    return plist + "</dict></plist>\n";
}

TEST(ConfigurationProfileRecordJson, ReadsStrictlyWithLenientScopeLists) {
    // A null user_removable, a null computers list and a single computer_groups object are all
    // accepted. The single object reads as a one-element list, and none of these marks the scope
    // as read in part.
    auto detail = decodedProfile(R"("general":{"id":3,"name":"Wi-Fi","payloads":"","user_removable":null},
                                    "scope":{"all_computers":true,"computers":null,"computer_groups":{"id":2,"name":"G"},
                                             "buildings":[],"departments":[]},"self_service":{})");
    EXPECT_EQ(detail.general.payloads, "");
    EXPECT_FALSE(detail.general.userRemovable);
    EXPECT_EQ(detail.scope->computerGroups, (std::vector<PolicyScopeTarget>{{2, "G"}}));
    EXPECT_TRUE(detail.scope->readCompletely);
    // A profile with only id and name encodes back to just those members, so unset fields and an
    // absent scope are not written.
    EXPECT_EQ(JsonCoding<ConfigurationProfileDetail>::encode(decodedProfile(R"("general":{"id":3,"name":"W"})")),
              orlim::parseJson(R"({"os_x_configuration_profile":{"general":{"id":3,"name":"W"}}})"));
    // Each of these must throw: a boolean given as a string, a scope with no all_computers, a
    // scope with no computers, and a string id. A scope list may be null or a single object, but
    // it may not be absent.
    const char* failing[] = {
        R"("general":{"id":3,"name":"W","user_removable":"true"})",
        R"("general":{"id":3,"name":"W"},"scope":{"computers":[],"computer_groups":[],"buildings":[],"departments":[]})",
        R"("general":{"id":3,"name":"W"},"scope":{"all_computers":true,"computer_groups":[],"buildings":[],"departments":[]})",
        R"("general":{"id":"3","name":"W"})",
    };
    for (const char* json : failing) EXPECT_THROW(decodedProfile(json), orlim::JsonError) << json;
}

TEST(ConfigurationProfileRecordJson, AScopeReadInPartStaysMarkedThroughTheRoundTrip) {
    struct Case {
        const char* scope;
        bool complete;
    };
    // Only the first scope is fully readable. The others hold a string id, an object without an
    // id, a string where a list belongs, or an explicit read_completely false; each still decodes,
    // but comes out marked incomplete.
    const Case cases[] = {
        {R"({"all_computers":false,"computers":[{"id":1,"name":"M"}],"computer_groups":[],"buildings":[],
             "departments":[]})", true},
        {R"({"all_computers":false,"computers":[],"computer_groups":[{"id":2,"name":"G"},{"id":"3","name":"H"}],
             "buildings":[],"departments":[]})", false},
        {R"({"all_computers":true,"computers":[],"computer_groups":[],"buildings":{"name":"no id"},
             "departments":[]})", false},
        {R"({"all_computers":true,"computers":[],"computer_groups":[],"buildings":[],"departments":"x"})", false},
        {R"({"all_computers":true,"computers":[],"computer_groups":[],"buildings":[],"departments":[],
             "read_completely":false})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        const auto detail = decodedProfile(std::string(R"("general":{"id":3,"name":"W"},"scope":)") + c.scope);
        EXPECT_EQ(detail.scope->readCompletely, c.complete);
        const orlim::Json encoded = JsonCoding<ConfigurationProfileDetail>::encode(detail);
        const orlim::Json& scope = encoded.at("os_x_configuration_profile").at("scope");
        // Encoding writes read_completely only as false. A complete scope's JSON therefore carries
        // no such member, while a partial one carries the mark into the next decode.
        if (c.complete) {
            EXPECT_FALSE(scope.contains("read_completely"));
        } else {
            EXPECT_EQ(scope.at("read_completely"), false);
        }
        const auto reread = JsonCoding<ConfigurationProfileDetail>::decode(orlim::JsonReader(encoded));
        EXPECT_EQ(reread, detail);
        EXPECT_EQ(reread.scope->readCompletely, c.complete);
        if (!c.complete) {
            // A scope read in part cannot become a write, so a partial target list is never sent
            // back as the whole scope.
            EXPECT_THROW(reread.scope->scopeWrite(), IncompleteScopeError);
        }
        EXPECT_EQ(JsonCoding<ConfigurationProfileDetail>::encode(reread), encoded);
    }
}

TEST(ConfigurationProfileGeneralWriteXml, WritesTheExactBytes) {
    // Unset members are left out of the body entirely, and the & in the name is written as &amp;.
    ConfigurationProfileGeneralWrite write;
    write.name = "A & B";
    write.userRemovable = false;
    write.categoryName = "Security";
    EXPECT_EQ(write.xmlData(std::nullopt),
              "<os_x_configuration_profile><general><name>A &amp; B</name><user_removable>false</user_removable>"
              "<category><name>Security</name></category></general></os_x_configuration_profile>");
    ConfigurationProfileGeneralWrite wifi;
    wifi.name = "Wi-Fi";
    EXPECT_EQ(wifi.xmlData(std::nullopt),
              "<os_x_configuration_profile><general><name>Wi-Fi</name></general></os_x_configuration_profile>");
    // An empty description is still written as an empty element, unlike an unset one, and the
    // payloads are escaped so the plist travels as text. A default ClassicAPIScopeWrite writes
    // all_computers false and four empty lists, while std::nullopt writes no scope element.
    wifi.description = "";
    wifi.payloads = "<plist version=\"1.0\"/>";
    EXPECT_EQ(wifi.xmlData(ClassicAPIScopeWrite{}),
              "<os_x_configuration_profile><general><name>Wi-Fi</name><description></description><payloads>"
              "&lt;plist version=&quot;1.0&quot;/&gt;</payloads></general><scope><all_computers>false"
              "</all_computers><computers/><computer_groups/><buildings/><departments/></scope>"
              "</os_x_configuration_profile>");
}

class ConfigurationProfileServiceTest : public ServiceTest {
protected:
    // Serves the classic profile collection on the fixture's server, so created profiles can be
    // read back, listed and removed.
    velto::testing::FakeClassicCollections classic{server};
    ConfigurationProfileService service{client};
};

TEST_F(ConfigurationProfileServiceTest, PayloadsRoundTripByteExactOrAreRefusedBeforeSending) {
    struct Case {
        std::string payload;
        bool refused;
    };
    // The first seven payloads hold markup characters, an existing entity, a CDATA end, a bare CR,
    // a CR LF, a tab and about 5 MiB of plist; each must come back byte for byte. The last three
    // hold bytes that are not valid XML text and must be refused.
    const Case cases[] = {
        {"& < > \" '", false}, {"&amp;", false}, {"]]>", false},   {"a\rb", false},
        {"a\r\nb", false},     {"\t", false},    {payloadOf(5 << 20), false},
        {"\x01", true},        {"\xC3(", true},  {"ok\xEF\xBF\xBE", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Cleared for each case, so the empty-request check below sees only this case's traffic.
        server.clearRequests();
        ConfigurationProfileGeneralWrite write;
        write.name = "Profile " + std::to_string(++index);
        write.payloads = c.payload;
        if (c.refused) {
            try {
                // A refusal must arrive as an XMLTextError that names the payloads field, raised
                // before any request goes out.
                service.create(write, std::nullopt);
                ADD_FAILURE() << "sent " << c.payload;
            } catch (const XMLTextError& error) {
                EXPECT_EQ(error.field(), "payloads");
            }
            EXPECT_TRUE(apiRequests().empty());
            continue;
        }
        const std::int64_t id = service.create(write, std::nullopt);
        const auto read = service.get(id);
        ASSERT_TRUE(read.general.payloads);
        // Size is compared first, and equality goes through EXPECT_TRUE, so a mismatch in the 5
        // MiB case is not printed in full by the assertion.
        EXPECT_EQ(read.general.payloads->size(), c.payload.size()) << index;
        EXPECT_TRUE(*read.general.payloads == c.payload) << index;
    }
}

TEST_F(ConfigurationProfileServiceTest, CreateAcceptsOnlyAPositiveFirstId) {
    // Zero, a negative id, a non-numeric id and a reply with no id are all refused, even though
    // the server answered 201.
    const char* refused[] = {"<os_x_configuration_profile><id>0</id></os_x_configuration_profile>",
                             "<os_x_configuration_profile><id>-3</id></os_x_configuration_profile>",
                             "<os_x_configuration_profile><id>x1</id></os_x_configuration_profile>",
                             "<os_x_configuration_profile/>"};
    ConfigurationProfileGeneralWrite write;
    write.name = "x";
    for (const char* reply : refused) {
        // The POST to id 0 is re-routed for each reply. The error says the profile was created,
        // since the server accepted it, and its cause carries the id parse failure.
        server.route("POST", "/JSSResource/osxconfigurationprofiles/id/0", FakeResponse::text(reply, 201, "text/xml"));
        const PartiallyAppliedError partial = partiallyAppliedOf([&] { service.create(write, std::nullopt); });
        EXPECT_TRUE(std::string_view(partial.what()).starts_with("The new configuration profile was created"))
            << partial.what();
        const APIError error = causeOf(partial);
        EXPECT_EQ(error.underlying(), "Could not find <id> in configuration profile create response") << reply;
    }
    server.route("POST", "/JSSResource/osxconfigurationprofiles/id/0",
                 FakeResponse::text("<os_x_configuration_profile><id>57</id></os_x_configuration_profile>", 201));
    EXPECT_EQ(service.create(write, std::nullopt), 57);
}

TEST_F(ConfigurationProfileServiceTest, UpdateByIdAndReadByName) {
    ConfigurationProfileGeneralWrite write;
    write.name = "VPN/Office";
    write.level = "computer";
    // The scope names computer group 5 only. updateGeneral with std::nullopt leaves that scope in
    // place, as the read after it still shows group 5.
    const std::int64_t id = service.create(write, ClassicAPIScopeWrite{false, {}, {5}, {}, {}});
    write.description = "d";
    service.updateGeneral(id, write, std::nullopt);
    // Reading by name puts the name in the path, so its slash is sent percent-encoded as %2F.
    const auto read = service.get(std::string_view("VPN/Office"));
    EXPECT_EQ(lastRequest().path(), "/JSSResource/osxconfigurationprofiles/name/VPN%2FOffice");
    EXPECT_EQ(read.general.id, id);
    EXPECT_EQ(read.general.description, "d");
    EXPECT_EQ(read.scope->scopeWrite().computerGroupIds, std::vector<std::int64_t>{5});
    // list yields id and name summaries, and after remove the list is empty.
    EXPECT_EQ(service.list(), (std::vector<ConfigurationProfileSummary>{{id, "VPN/Office"}}));
    service.remove(id);
    EXPECT_TRUE(service.list().empty());
}

}  // namespace
}  // namespace brevor::testing
