/*
 * Tests the script record's JSON coding, and the script service's list, search, read, update,
 * create and remove calls, against the fixture's fake collections. named and decodeScript build
 * records for the JSON cases. kScriptReply stands for a full server reply, and it is reused to
 * check that a read, change and write keeps the stored object's other members.
 */
#include <gtest/gtest.h>

#include "brevor/scripts/script_json.hpp"
#include "brevor/scripts/script_service.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

Script named(std::string id, std::string name) {
    Script script;
    script.id = std::move(id);
    script.name = std::move(name);
    return script;
}

Script decodeScript(const std::string& json) {
    return JsonCoding<Script>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// A script as the server returns it, with a member the record does not model.
constexpr const char* kScriptReply = R"({
  "id": "12", "name": "Install Rosetta", "info": "", "notes": "n", "priority": "AT_REBOOT",
  "categoryId": "-1", "categoryName": "NONE", "parameter4": "p4", "parameter11": "p11",
  "osRequirements": "14.x", "scriptContents": "#!/bin/sh\necho hi", "siteId": "-1"
})";

TEST(ScriptRecordJson, RoundTripsAServerReply) {
    // AT_REBOOT maps to atReboot, an absent parameter5 stays empty, and siteId is written on
    // encode, so decoding the encoding gives the same record.
    const Script script = decodeScript(kScriptReply);
    EXPECT_EQ(script.priority, Script::Priority::atReboot);
    EXPECT_EQ(script.parameter11, "p11");
    EXPECT_FALSE(script.parameter5);
    EXPECT_EQ(decodeScript(JsonCoding<Script>::encode(script).dump()), script);
    EXPECT_EQ(JsonCoding<Script>::encode(script)["siteId"], "-1");
    // An empty id is still written, but unset optional members are left out.
    EXPECT_EQ(JsonCoding<Script>::encode(named("", "only")), orlim::Json({{"id", ""}, {"name", "only"}}));
}

TEST(ScriptRecordJson, FailsOnStrictCases) {
    // Each of these throws: a lowercase priority, an empty priority, a numeric id, no name, and a
    // numeric parameter. A null priority instead reads as unset.
    const char* cases[] = {
        R"({"id":"1","name":"x","priority":"at_reboot"})",
        R"({"id":"1","name":"x","priority":""})",
        R"({"id":1,"name":"x"})",
        R"({"id":"1"})",
        R"({"id":"1","name":"x","parameter4":4})",
    };
    for (const char* json : cases) {
        EXPECT_THROW(decodeScript(json), orlim::JsonError) << json;
    }
    EXPECT_FALSE(decodeScript(R"({"id":"1","name":"x","priority":null})").priority);
}

class ScriptServiceTest : public ServiceTest {
protected:
    ScriptService service{client};
};

TEST_F(ScriptServiceTest, ListSendsItsQueryInTheServersOrder) {
    collections.add(Kind::scripts, orlim::Json{{"name", "a"}});
    // Query items go in the order page, page-size, filter, sort. A std::nullopt filter is left
    // out, but an empty string is sent as an empty filter.
    service.list(2, 50, std::nullopt, std::string("name:asc"));
    EXPECT_EQ(lastQuery(), (Query{{"page", "2"}, {"page-size", "50"}, {"sort", "name:asc"}}));
    auto page = service.list(0, 10, std::string(""), std::string("id:desc"));
    EXPECT_EQ(lastQuery(), (Query{{"page", "0"}, {"page-size", "10"}, {"filter", ""}, {"sort", "id:desc"}}));
    EXPECT_EQ(page.totalCount, 1);
}

TEST_F(ScriptServiceTest, SearchKeepsExactMatchesAndReadsEveryPageOfWildcardMatches) {
    for (int i = 0; i < 150; ++i) collections.add(Kind::scripts, orlim::Json{{"name", "Same " + std::to_string(i)}});
    collections.add(Kind::scripts, orlim::Json{{"name", "Same"}});
    collections.add(Kind::scripts, orlim::Json{{"name", "same"}});
    server.clearRequests();
    // The pattern is sent quoted in a name filter, and the server answers with 152 names over two
    // pages of 100. The service keeps only names equal to the query, so none survive.
    EXPECT_TRUE(service.search("Same*").empty());
    // Every page of the 152 wildcard matches is read, none of them named "Same*".
    const auto asked = apiRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].queryItems(), (Query{{"page", "0"}, {"page-size", "100"}, {"filter", "name==\"Same*\""}}));
    EXPECT_EQ(lastQuery(), (Query{{"page", "1"}, {"page-size", "100"}, {"filter", "name==\"Same*\""}}));
    // Only the exact name "same" is returned, not "Same", which the server also holds.
    auto found = service.search("same");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "same");
}

TEST_F(ScriptServiceTest, ReadModifyWriteKeepsMembersTheRecordDoesNotModel) {
    const std::string id = collections.add(Kind::scripts, orlim::parseJson(kScriptReply));
    Script script = service.get(id);
    script.notes = "changed";
    // The stored object keeps siteId with notes changed, and the body is sent as application/json.
    const Script stored = service.update(id, script);
    EXPECT_EQ(stored.notes, "changed");
    auto object = collections.object(Kind::scripts, id);
    EXPECT_EQ((*object)["siteId"], "-1");
    EXPECT_EQ((*object)["notes"], "changed");
    EXPECT_EQ(lastRequest().header("Content-Type"), "application/json");
}

TEST_F(ScriptServiceTest, UpdateRefusesABodyForAnotherObjectAndFillsAnEmptyId) {
    const std::string id = collections.add(Kind::scripts, orlim::Json{{"name", "a"}});
    server.clearRequests();
    // A body whose id names another script is refused before any request. An empty id is filled
    // with the path's id in the body that is sent.
    EXPECT_THROW(service.update(id, named("99", "a")), std::invalid_argument);
    EXPECT_TRUE(apiRequests().empty());
    EXPECT_EQ(service.update(id, named("", "b")).id, id);
    EXPECT_EQ(orlim::parseJson(lastRequest().body)["id"], id);
}

TEST_F(ScriptServiceTest, CreateAndDelete) {
    // Create replies carry no href here, yet create must still return the new id.
    collections.setCreateRepliesIncludeHref(false);
    Script script = named("", "new");
    script.priority = Script::Priority::after;
    const std::string id = service.create(script);
    // Priority after is stored as AFTER.
    EXPECT_EQ((*collections.object(Kind::scripts, id))["priority"], "AFTER");
    service.remove(id);
    // The DELETE carries no body and no Content-Type header, it empties the collection, and a
    // later get fails with 404.
    const auto removal = lastRequest();
    EXPECT_EQ(removal.method, "DELETE");
    EXPECT_TRUE(removal.body.empty());
    EXPECT_FALSE(removal.header("Content-Type"));
    EXPECT_EQ(collections.size(Kind::scripts), 0u);
    EXPECT_EQ(apiErrorOf([&] { service.get(id); }).statusCode(), 404);
}

}  // namespace
}  // namespace brevor::testing
