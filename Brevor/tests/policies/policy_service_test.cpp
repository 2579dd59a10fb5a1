/*
 * Tests the policy records and the policy service: how a record decodes from JSON and re-encodes,
 * how a general write becomes an XML body, and how create, get, update, list and remove behave
 * against a fake server. Decoding tolerates odd list shapes in scope, packages and scripts, keeps
 * the entries it can read, and records per list whether anything was dropped. That completeness
 * survives an encode and decode round trip through optional mark keys. An incomplete scope refuses
 * to become a scope write, so it can never be sent back. The service tests use the fixture's
 * server, client and request log.
 */
#include <gtest/gtest.h>

#include "brevor/policies/policy_json.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/services/classic_xml_text.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_classic_collections.hpp"

namespace brevor::testing {
namespace {

using ClassicKind = velto::testing::FakeClassicCollections::Kind;
using velto::testing::FakeResponse;

// Builds a policy whose general block is fixed and appends the caller's fragment after it, so the
// fragment must be empty or start with a comma. With an empty fragment the policy has no scope,
// packages or scripts.
PolicyDetail decodedDetail(const std::string& scopeAndMore) {
    // The raw string closes general; the fragment follows, then "}}" closes policy and the root
    // object.
    const std::string json = R"({"policy":{"general":{"id":1,"name":"p","enabled":true,"frequency":"Ongoing",
        "trigger_checkin":false,"trigger_enrollment_complete":false,"trigger_login":false,
        "trigger_network_state_changed":false,"trigger_startup":false})" +
                             scopeAndMore + "}}";
    return JsonCoding<PolicyDetail>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// The groups text is spliced raw, so it can be an object, null or a number as well as an array;
// computers defaults to an empty array.
std::string scopeWith(const std::string& groups, const std::string& computers = R"("computers":[])") {
    return R"(,"scope":{"all_computers":false,)" + computers + R"(,"computer_groups":)" + groups +
           R"(,"buildings":[],"departments":[]})";
}

TEST(PolicyRecordJson, ScopeListsKeepWhatReadsAndSayWhatWasLost) {
    struct Case {
        std::string scope;
        std::vector<std::int64_t> groupIds;
        bool complete;
    };
    // Traced by row: a full array keeps both ids; a lone object counts as a one-item list; an
    // entry without a name is dropped and marks the scope incomplete; a string id is dropped; null
    // reads as an empty, complete list; a number gives an empty, incomplete list.
    const Case cases[] = {
        {scopeWith(R"([{"id":4,"name":"A"},{"id":5,"name":"B"}])"), {4, 5}, true},
        {scopeWith(R"({"id":4,"name":"A"})"), {4}, true},
        {scopeWith(R"([{"id":4,"name":"A"},{"id":5}])"), {4}, false},
        {scopeWith(R"([{"id":"4","name":"A"}])"), {}, false},
        {scopeWith(R"({"id":4})"), {}, false},
        {scopeWith("null"), {}, true},
        {scopeWith("7"), {}, false},
    };
    for (const auto& c : cases) {
        const PolicyDetail detail = decodedDetail(c.scope);
        ASSERT_TRUE(detail.scope) << c.scope;
        std::vector<std::int64_t> ids;
        for (const auto& group : detail.scope->computerGroups) ids.push_back(group.id);
        EXPECT_EQ(ids, c.groupIds) << c.scope;
        EXPECT_EQ(detail.scope->readCompletely, c.complete) << c.scope;
        // Only a complete scope turns into a write; any dropped entry makes scopeWrite throw
        // rather than send a shortened list.
        if (c.complete) {
            EXPECT_EQ(detail.scope->scopeWrite().computerGroupIds, c.groupIds);
        } else {
            EXPECT_THROW(detail.scope->scopeWrite(), IncompleteScopeError) << c.scope;
        }
    }
    // The list contents are lenient, but the keys are not: a scope without "computers" or
    // "all_computers", or a package_configuration without "packages", is a decode error.
    const char* failing[] = {
        R"(,"scope":{"all_computers":false,"computer_groups":[],"buildings":[],"departments":[]})",
        R"(,"scope":{"computers":[],"computer_groups":[],"buildings":[],"departments":[]})",
        R"(,"package_configuration":{})",
    };
    for (const char* json : failing) EXPECT_THROW(decodedDetail(json), orlim::JsonError) << json;
}

TEST(PolicyRecordJson, PackagesAndScriptsAreLenientAndWrittenOnlyWhenPresent) {
    // A null packages list reads as empty and complete, and a single script object reads as a
    // one-item list with no priority.
    PolicyDetail detail = decodedDetail(R"(,"package_configuration":{"packages":null},"scripts":{"id":3,"name":"s"})");
    EXPECT_TRUE(detail.packages.empty());
    EXPECT_TRUE(detail.packagesReadCompletely);
    ASSERT_EQ(detail.scripts.size(), 1u);
    EXPECT_FALSE(detail.scripts[0].priority);
    // The entry with no id is dropped, leaving one package and clearing packagesReadCompletely.
    detail = decodedDetail(R"(,"package_configuration":{"packages":[{"id":1,"name":"p"},{"name":"q"}]})");
    EXPECT_EQ(detail.packages.size(), 1u);
    EXPECT_FALSE(detail.packagesReadCompletely);
    detail = decodedDetail(R"(,"package_configuration":{"packages":[]},"scripts":[])");
    const orlim::Json encoded = JsonCoding<PolicyDetail>::encode(detail);
    // Empty lists and an absent trigger_other are left out of the encoding, yet the round trip
    // below still compares equal, so an omitted key and an empty list decode alike.
    EXPECT_FALSE(encoded["policy"].contains("package_configuration"));
    EXPECT_FALSE(encoded["policy"].contains("scripts"));
    EXPECT_FALSE(encoded["policy"]["general"].contains("trigger_other"));
    EXPECT_EQ(JsonCoding<PolicyDetail>::decode(orlim::JsonReader(encoded)), detail);
    // The policy list envelope is strict: a string id fails the whole decode instead of being
    // skipped.
    EXPECT_THROW(JsonCoding<PolicyListEnvelope>::decode(orlim::JsonReader(orlim::parseJson(
                     R"({"policies":[{"id":"5","name":"x"}]})"))),
                 orlim::JsonError);
}

// What a record read in part says of itself, and the keys that say it.
struct PartialLists {
    // Each flag defaults to true, meaning the list was read whole; a case sets false for each list
    // it expects to be incomplete.
    bool scope = true;
    bool packages = true;
    bool scripts = true;
};
// The scope's mark sits inside the scope object; the other two sit on the policy object.
const char* const kMarkKeys[] = {"read_completely", "packages_read_completely", "scripts_read_completely"};

// Gives false for any value that is not an object, so it can be called on a scope that is absent.
bool hasMark(const orlim::Json& object) {
    for (const char* key : kMarkKeys) {
        if (object.is_object() && object.contains(key)) return true;
    }
    return false;
}

// Each case is decoded, checked, encoded, decoded again and encoded again. The point is that a
// mark key appears exactly when its list was incomplete and that the flags come back unchanged.
TEST(PolicyRecordJson, ListsReadInPartStayMarkedThroughTheRoundTrip) {
    struct Case {
        std::string json;
        PartialLists complete;
    };
    const Case cases[] = {
        {scopeWith(R"([{"id":4,"name":"A"}])") +
             R"(,"package_configuration":{"packages":[{"id":1,"name":"p"}]},"scripts":[{"id":2,"name":"s"}])",
         {}},
        {"", {}},
        {scopeWith(R"([{"id":4,"name":"A"},{"id":5}])"), {false, true, true}},
        {scopeWith(R"({"id":4})"), {false, true, true}},
        {scopeWith("7"), {false, true, true}},
        {scopeWith("[]", R"("computers":[{"name":"no id"}])"), {false, true, true}},
        {R"(,"package_configuration":{"packages":[{"id":1,"name":"p"},{"name":"q"}]})", {true, false, true}},
        {R"(,"package_configuration":{"packages":[{"name":"q"}]})", {true, false, true}},
        {R"(,"scripts":[{"id":"3","name":"s"}])", {true, true, false}},
        {R"(,"scripts":"none")", {true, true, false}},
        {scopeWith(R"([{"id":4}])") + R"(,"package_configuration":{"packages":7},"scripts":[{"id":2}])",
         {false, false, false}},
        // A mark can take completeness away, never give it.
        {R"(,"scope":{"all_computers":false,"computers":[],"computer_groups":[{"id":5}],"buildings":[],
             "departments":[],"read_completely":true},"scripts_read_completely":true)",
         {false, true, true}},
        {R"(,"scope":{"all_computers":true,"computers":[],"computer_groups":[],"buildings":[],"departments":[],
             "read_completely":false},"packages_read_completely":false,"scripts_read_completely":null)",
         {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const PolicyDetail detail = decodedDetail(c.json);
        // An absent scope counts as complete; the empty-fragment case relies on this.
        EXPECT_EQ(!detail.scope || detail.scope->readCompletely, c.complete.scope);
        EXPECT_EQ(detail.packagesReadCompletely, c.complete.packages);
        EXPECT_EQ(detail.scriptsReadCompletely, c.complete.scripts);

        const orlim::Json encoded = JsonCoding<PolicyDetail>::encode(detail);
        const orlim::Json& policy = encoded.at("policy");
        EXPECT_EQ(policy.contains("packages_read_completely"), !c.complete.packages);
        EXPECT_EQ(policy.contains("scripts_read_completely"), !c.complete.scripts);
        // A policy without a scope has nowhere to carry the scope mark, so the check only applies
        // when scope was encoded.
        if (policy.contains("scope")) {
            EXPECT_EQ(policy["scope"].contains("read_completely"), !c.complete.scope);
        }

        const PolicyDetail reread = JsonCoding<PolicyDetail>::decode(orlim::JsonReader(encoded));
        EXPECT_EQ(reread, detail);
        EXPECT_EQ(reread.packagesReadCompletely, c.complete.packages);
        EXPECT_EQ(reread.scriptsReadCompletely, c.complete.scripts);
        if (reread.scope) {
            EXPECT_EQ(reread.scope->readCompletely, c.complete.scope);
            // Incompleteness must survive the round trip, so a re-read scope still refuses to be
            // written.
            if (!c.complete.scope) {
                EXPECT_THROW(reread.scope->scopeWrite(), IncompleteScopeError);
            }
        }
        // Encoding the re-read record gives the same JSON, so the marks neither double up nor
        // vanish.
        EXPECT_EQ(JsonCoding<PolicyDetail>::encode(reread), encoded);
    }
    // A record read whole encodes with none of the marks, as the server sent it.
    const PolicyDetail whole = decodedDetail(cases[0].json);
    const orlim::Json encoded = JsonCoding<PolicyDetail>::encode(whole);
    EXPECT_FALSE(hasMark(encoded["policy"]));
    EXPECT_FALSE(hasMark(encoded["policy"]["scope"]));
    // Both sides are printed with the same layout, so only content is compared: the group keeps id
    // and name, and no mark or extra key appears.
    EXPECT_EQ(orlim::writeJson(encoded["policy"]["scope"], orlim::JsonLayout::Pretty),
              orlim::writeJson(orlim::parseJson(R"({"all_computers":false,"buildings":[],"computer_groups":
                  [{"id":4,"name":"A"}],"computers":[],"departments":[]})"),
                               orlim::JsonLayout::Pretty));
    // A mark that is neither a boolean nor null is a decode error rather than being ignored.
    EXPECT_THROW(decodedDetail(R"(,"scripts_read_completely":"no")"), orlim::JsonError);
}

TEST(PolicyGeneralWriteXml, WritesTheExactBytes) {
    // The positional fields are name, enabled, the five triggers, triggerOther, frequency and
    // category name. The ampersand in the name must come out as "&amp;", and the unset
    // triggerOther writes no element.
    PolicyGeneralWrite patch{"Patch & Reboot", true, true, false, false, false, false,
                             std::nullopt, std::string("Once per computer"), std::string("Security")};
    EXPECT_EQ(patch.xmlData(std::nullopt),
              "<policy><general><name>Patch &amp; Reboot</name><enabled>true</enabled><trigger_checkin>true"
              "</trigger_checkin><trigger_enrollment_complete>false</trigger_enrollment_complete><trigger_login>"
              "false</trigger_login><trigger_network_state_changed>false</trigger_network_state_changed>"
              "<trigger_startup>false</trigger_startup><frequency>Once per computer</frequency><category><name>"
              "Security</name></category></general></policy>");
    // A default write has every flag false and no optional elements.
    PolicyGeneralWrite inventory;
    inventory.name = "Inventory";
    EXPECT_EQ(inventory.xmlData(std::nullopt),
              "<policy><general><name>Inventory</name><enabled>false</enabled><trigger_checkin>false"
              "</trigger_checkin><trigger_enrollment_complete>false</trigger_enrollment_complete><trigger_login>"
              "false</trigger_login><trigger_network_state_changed>false</trigger_network_state_changed>"
              "<trigger_startup>false</trigger_startup></general></policy>");
    // An empty string is not the same as absent: it writes an empty trigger_other element.
    inventory.triggerOther = "";
    ClassicAPIScopeWrite scope{false, {}, {7}, {}, {}};
    const std::string body = inventory.xmlData(scope);
    EXPECT_NE(body.find("</trigger_startup><trigger_other></trigger_other></general><scope>"), std::string::npos);
    // The scope follows general inside policy; an empty departments list may be written either as
    // a pair or as a self-closing tag.
    EXPECT_TRUE(body.ends_with("</departments></scope></policy>") || body.ends_with("<departments/></scope></policy>"));
}

class PolicyServiceTest : public ServiceTest {
protected:
    // The fake collections serve the Classic endpoints on the fixture's server, which is where the
    // service's client sends its requests.
    velto::testing::FakeClassicCollections classic{server};
    PolicyService service{client};

    // Sets only the name; every other field keeps its default.
    static PolicyGeneralWrite named(std::string name) {
        PolicyGeneralWrite write;
        write.name = std::move(name);
        return write;
    }
};

TEST_F(PolicyServiceTest, TextRoundTripsByteExactOrIsRefusedBeforeSending) {
    struct Case {
        std::string value;
        bool refused;
    };
    // Markup characters, entity text, the CDATA end sequence, carriage returns and tabs must come
    // back byte for byte after create and get; the three rows marked true must be refused.
    const Case cases[] = {
        {"& < > \" '", false}, {"&amp;", false},   {"]]>", false},          {"a\rb", false},
        {"a\r\nb", false},     {"\tx\t", false},   {"caf\xC3\xA9", false},  {"a\x01" "b", true},
        {"caf\xE9", true},     {"\xEF\xBF\xBF", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Clearing first makes the empty request check below apply to this case alone.
        server.clearRequests();
        // The counter gives each policy a unique name, since every case creates a new one.
        PolicyGeneralWrite write = named("Policy " + std::to_string(++index));
        write.triggerOther = c.value;
        write.frequency = c.value;
        write.categoryName = c.value;
        if (c.refused) {
            try {
                service.create(write, std::nullopt);
                ADD_FAILURE() << "sent " << c.value;
            } catch (const XMLTextError& error) {
                // triggerOther is the field reported, although frequency and category hold the
                // same bad value.
                EXPECT_EQ(error.field(), "triggerOther");
            }
            EXPECT_TRUE(apiRequests().empty());
            continue;
        }
        const std::int64_t id = service.create(write, std::nullopt);
        const PolicyDetail read = service.get(id);
        EXPECT_EQ(read.general.triggerOther, c.value);
        EXPECT_EQ(read.general.frequency, c.value);
        ASSERT_TRUE(read.general.category);
        EXPECT_EQ(read.general.category->name, c.value);
    }
}

TEST_F(PolicyServiceTest, CreateAcceptsOnlyAPositiveFirstId) {
    struct Case {
        std::string reply;
        std::optional<std::int64_t> id;
    };
    // Only the first id counts (8, not 9). Zero, a negative number, an empty value, a leading
    // space, a value above the int64 maximum, a missing tag and an empty body are all rejected.
    const Case cases[] = {
        {"<policy><id>57</id></policy>", 57},
        {"<policy><id>8</id><id>9</id></policy>", 8},
        {"<policy><id>0</id></policy>", std::nullopt},
        {"<policy><id>-3</id></policy>", std::nullopt},
        {"<policy><id></id></policy>", std::nullopt},
        {"<policy><id> 5</id></policy>", std::nullopt},
        {"<policy><id>12345678901234567890</id></policy>", std::nullopt},
        {"<policy></policy>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The route replaces the POST reply on each pass, so every case sees its own reply text.
        server.route("POST", "/JSSResource/policies/id/0", FakeResponse::text(c.reply, 201, "text/xml"));
        if (c.id) {
            EXPECT_EQ(service.create(named("x"), std::nullopt), *c.id) << c.reply;
        } else {
            // The server took the POST: the policy exists though its id is unknown.
            const PartiallyAppliedError partial = partiallyAppliedOf([&] { service.create(named("x"), std::nullopt); });
            EXPECT_EQ(partial.objectId(), "") << c.reply;
            EXPECT_TRUE(std::string_view(partial.what()).starts_with(
                "The new policy was created, but its id could not be read from the reply: "))
                << partial.what();
            const APIError error = causeOf(partial);
            EXPECT_EQ(error.errorCase(), APIError::Case::decodingFailed) << c.reply;
            EXPECT_EQ(error.underlying(), "Could not find <id> in policy create response") << c.reply;
        }
    }
}

TEST_F(PolicyServiceTest, UpdateMergesGeneralReplacesScopeAndRefusesAScopeReadInPart) {
    // The policy is created with a scope so the update can be seen to replace it instead of
    // merging it.
    const std::int64_t id = service.create(named("Base"), ClassicAPIScopeWrite{false, {1}, {2, 3}, {}, {}});
    PolicyGeneralWrite change = named("Base");
    change.frequency = "Ongoing";
    service.updateGeneral(id, change, ClassicAPIScopeWrite{true, {}, {4}, {}, {}});
    EXPECT_EQ(lastRequest().header("Content-Type"), "application/xml");
    PolicyDetail read = service.get(id);
    EXPECT_EQ(read.general.frequency, "Ongoing");
    EXPECT_TRUE(read.scope->allComputers);
    // The scope now holds only what the update sent: computer 1 and groups 2 and 3 are gone.
    EXPECT_EQ(read.scope->scopeWrite(), (ClassicAPIScopeWrite{true, {}, {4}, {}, {}}));

    // The server lists a group the record cannot read: the scope is not sent back.
    auto stored = *classic.object(ClassicKind::policies, id);
    server.route("GET", "/JSSResource/policies/id/" + std::to_string(id),
                 FakeResponse::json(R"({"policy":{"general":)" + stored["general"].dump() +
                                    R"(,"scope":{"all_computers":false,"computers":[],"computer_groups":[{"id":4,
                                    "name":"G"},{"id":9}],"buildings":[],"departments":[]}}})"));
    read = service.get(id);
    server.clearRequests();
    // scopeWrite throws while the argument is evaluated, so updateGeneral is never called. The
    // empty request log confirms that nothing left after the GET.
    EXPECT_THROW(service.updateGeneral(id, change, read.scope->scopeWrite()), IncompleteScopeError);
    EXPECT_TRUE(apiRequests().empty());
}

TEST_F(PolicyServiceTest, NamesAndCategoriesAreOneSegment) {
    PolicyGeneralWrite write = named("A/B ?");
    write.categoryName = "R&D/x";
    const std::int64_t id = service.create(write, std::nullopt);
    // The slash, space and question mark are percent-encoded into one path segment instead of
    // splitting the path or starting a query.
    EXPECT_EQ(service.get(std::string_view("A/B ?")).general.id, id);
    EXPECT_EQ(lastRequest().path(), "/JSSResource/policies/name/A%2FB%20%3F");
    // Listing by a category that holds "&" and "/" finds the policy, so the category is encoded
    // the same way.
    EXPECT_EQ(service.list(std::string_view("R&D/x")), (std::vector<PolicySummary>{{id, "A/B ?"}}));
    EXPECT_EQ(service.list().size(), 1u);
    service.remove(id);
    // The DELETE carries no body, so it sends no Content-Type.
    EXPECT_FALSE(lastRequest().header("Content-Type"));
    // After removal the service reports the server's 404 as an API error, and the full list is
    // empty.
    EXPECT_EQ(apiErrorOf([&] { service.get(id); }).statusCode(), 404);
    EXPECT_TRUE(service.list().empty());
}

}  // namespace
}  // namespace brevor::testing
