// The fake server's Classic XML collections: creates and updates read by a
// real parser, ill-formed or entity-declaring bodies refused.
#include <httplib.h>

#include <gtest/gtest.h>

#include "testsupport/fake_classic_collections.hpp"
#include "sign_in.hpp"

namespace velto::testing {
namespace {

using ClassicKind = FakeClassicCollections::Kind;

class FakeClassicCollectionsTest : public ::testing::Test {
protected:
    FakeJamfServer server;
    FakeClassicCollections classic{server};
    httplib::Client client{"127.0.0.1", server.port()};

    void SetUp() override {
        // Paths are sent exactly as written, so the pre-encoded name in the lookup below reaches
        // the server as "%20", "%26" and "%2F".
        client.set_url_encode(false);
        ASSERT_NO_FATAL_FAILURE(signIn(client, server));
    }

    httplib::Result post(const std::string& xml) {
        // Posting to id 0 creates a new policy and lets the server assign its id.
        return client.Post("/JSSResource/policies/id/0", xml, "application/xml");
    }
};

TEST_F(FakeClassicCollectionsTest, CreatesAndMergesWhatAParserReads) {
    // The parser turns &amp; into '&' and the character reference &#13; into a carriage return,
    // which must be stored unchanged.
    auto reply = post("<policy><general><name>A &amp; B/C</name><enabled>true</enabled><trigger_other>x&#13;</trigger_other>"
                      "<category><name>Sec</name></category></general><scope><all_computers>false</all_computers>"
                      "<computer_groups><computer_group><id>4</id></computer_group></computer_groups></scope></policy>");
    ASSERT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "<policy><id>1</id></policy>");
    auto stored = *classic.object(ClassicKind::policies, 1);
    EXPECT_EQ(stored["general"]["name"], "A & B/C");
    EXPECT_EQ(stored["general"]["trigger_other"], "x\r");
    EXPECT_EQ(stored["scope"]["computer_groups"][0]["id"], 4);
    // The PUT carries only frequency, yet name and scope survive, so an update merges into the
    // stored policy instead of replacing it.
    reply = client.Put("/JSSResource/policies/id/1", "<policy><general><frequency>Ongoing</frequency></general></policy>",
                       "application/xml");
    ASSERT_EQ(reply->status, 201);
    stored = *classic.object(ClassicKind::policies, 1);
    EXPECT_EQ(stored["general"]["name"], "A & B/C");
    EXPECT_EQ(stored["general"]["frequency"], "Ongoing");
    EXPECT_EQ(stored["scope"]["computer_groups"].size(), 1u);
    // The name "A & B/C" is percent-encoded, including its slash, so it fits in one path segment.
    reply = client.Get("/JSSResource/policies/name/A%20%26%20B%2FC");
    EXPECT_EQ(orlim::parseJson(reply->body)["policy"]["general"]["id"], 1);
    reply = client.Get("/JSSResource/policies/category/Sec");
    EXPECT_EQ(orlim::parseJson(reply->body)["policies"].size(), 1u);
}

TEST_F(FakeClassicCollectionsTest, RefusesWhatIsNotPlainWellFormedXml) {
    // The test expects each of these to be refused with 400: a bare '&', a raw control byte, a
    // reference to a control character, a DOCTYPE declaring an entity, an attribute, an unknown
    // element "nam", "yes" for a boolean, and a root element that is not policy.
    const char* bodies[] = {
        "<policy><general><name>A & B</name></general></policy>",
        "<policy><general><name>\x01</name></general></policy>",
        "<policy><general><name>&#1;</name></general></policy>",
        "<!DOCTYPE policy [<!ENTITY x \"y\">]><policy><general><name>&x;</name></general></policy>",
        "<policy><general><name a=\"1\">n</name></general></policy>",
        "<policy><general><nam>n</nam></general></policy>",
        "<policy><general><name>n</name><enabled>yes</enabled></general></policy>",
        "<os_x_configuration_profile><general><name>n</name></general></os_x_configuration_profile>",
    };
    for (const char* body : bodies) {
        EXPECT_EQ(post(body)->status, 400) << body;
    }
    // No refused body leaves anything stored.
    EXPECT_EQ(classic.size(ClassicKind::policies), 0u);
}

}  // namespace
}  // namespace velto::testing
