/*
 * Tests smart group JSON coding, and how SmartGroupService chooses between the v3 and v2
 * computer-groups endpoints. The fake groups server can serve either version per family, and
 * sent() shows which paths were hit and in what order. A read that meets a 404 on v3 is repeated
 * on v2, request by request. A write first learns the version once through a GET of the v3
 * collection and then goes to that version only. What a write learns serves every service over the
 * same client for that family. Group members come from the classic /JSSResource record, which is
 * decoded strictly.
 */
#include <gtest/gtest.h>

#include "brevor/groups/classic_group_members.hpp"
#include "brevor/groups/smart_group_json.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace brevor::testing {
namespace {

using Family = velto::testing::FakeJamfGroups::Family;
using velto::testing::FakeResponse;
using Query = std::vector<std::pair<std::string, std::string>>;

// Decoding is strict: a wrong-case andOr, a string priority or a string openingParen all throw. A
// null openingParen reads as absent and is left out on encode, leaving five members, while false
// stays a distinct value.
TEST(SmartGroupRecordJson, ReadsStrictlyAndWritesOnlyWhatIsSet) {
    const auto criterion =
        decoded<SmartGroupCriterion>(R"({"name":"OS","priority":2,"andOr":"or","searchType":"is","value":"14",
                                         "openingParen":null})");
    EXPECT_EQ(criterion.andOr, SmartGroupCriterion::AndOr::or_);
    EXPECT_FALSE(criterion.openingParen);
    EXPECT_EQ(JsonCoding<SmartGroupCriterion>::encode(criterion).size(), 5u);
    SmartGroupCriterion withFalse = criterion;
    withFalse.openingParen = false;
    EXPECT_NE(withFalse, criterion);

    const char* failing[] = {
        R"({"name":"OS","priority":2,"andOr":"Or","searchType":"is","value":"14"})",
        R"({"name":"OS","priority":"2","andOr":"or","searchType":"is","value":"14"})",
        R"({"name":"OS","priority":2,"andOr":"or","searchType":"is","value":"14","openingParen":"true"})",
    };
    for (const char* json : failing) EXPECT_THROW(decoded<SmartGroupCriterion>(json), orlim::JsonError) << json;
    // Criteria are required. An id given as a number fails, as do members given as strings.
    EXPECT_THROW(decoded<SmartGroupDetail>(R"({"name":"x"})"), orlim::JsonError);
    EXPECT_THROW(decoded<SmartGroupDetail>(R"({"id":12,"name":"x","criteria":[]})"), orlim::JsonError);
    EXPECT_THROW(decoded<SmartGroupMembership>(R"({"members":["3"]})"), orlim::JsonError);
    const auto detail = decoded<SmartGroupDetail>(R"({"name":"x","criteria":[]})");
    EXPECT_FALSE(detail.id);
    // An absent id is left out on encode.
    EXPECT_EQ(JsonCoding<SmartGroupDetail>::encode(detail), orlim::Json({{"name", "x"}, {"criteria", orlim::Json::array()}}));
}

class SmartGroupServiceTest : public ServiceTest {
protected:
    velto::testing::FakeJamfGroups groups{server};
    SmartGroupService service{client};

    // Sets closingParen to true and leaves openingParen unset, which the create body below
    // reflects.
    static SmartGroupCriterion criterion(std::string name) {
        return SmartGroupCriterion{std::move(name), 0, SmartGroupCriterion::AndOr::and_, "is", "x", std::nullopt, true};
    }

    // Method and path of each request, in order.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& r : apiRequests()) out.push_back(r.method + " " + r.path());
        return out;
    }
};

// Only v2 serves smart groups, so a list tries v3, gets a 404 and repeats on v2 with the same
// query. A membership read likewise takes two requests.
TEST_F(SmartGroupServiceTest, OnlyV2ServedReadsFallBackPerRequestAndWritesGoOnce) {
    groups.serveVersions(Family::smart, false, true);
    const std::string id = groups.addSmartGroup(orlim::Json{{"name", "Existing"}}, {4, 4, 2});

    service.list(0, 50, std::string(""));
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups",
                                                "GET /api/v2/computer-groups/smart-groups"}));
    EXPECT_EQ(apiRequests()[0].queryItems(), apiRequests()[1].queryItems());
    EXPECT_EQ(lastQuery(), (Query{{"page", "0"}, {"page-size", "50"}, {"filter", ""}}));

    server.clearRequests();
    EXPECT_EQ(service.membership(id), (std::vector<std::int64_t>{4, 4, 2}));
    EXPECT_EQ(sent().size(), 2u);

    // A service over a fresh client knows nothing: it asks the v3 collection
    // once, then writes on v2 only.
    SmartGroupService fresh(std::make_shared<APIClient>(server.baseUrl(), tokens, session, uploads.path()));
    server.clearRequests();
    const auto created = fresh.create("New", std::nullopt, std::nullopt, {criterion("EA")});
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups",
                                                "POST /api/v2/computer-groups/smart-groups"}));
    EXPECT_EQ(orlim::parseJson(lastRequest().body),
              orlim::parseJson(R"({"name":"New","criteria":[{"name":"EA","priority":0,"andOr":"and",
                                   "searchType":"is","value":"x","closingParen":true}]})"));
    server.clearRequests();
    fresh.update(created.id, "Renamed", std::string("d"), std::nullopt, {});
    fresh.remove(created.id);
    EXPECT_EQ(sent(), (std::vector<std::string>{"PUT /api/v2/computer-groups/smart-groups/" + created.id,
                                                "DELETE /api/v2/computer-groups/smart-groups/" + created.id}));
    // Creating and then removing a group leaves only the original one.
    EXPECT_EQ(groups.size(Family::smart), 1u);
}

// Once the list has shown that v3 works, a 404 from a v3 write is returned as it is and never
// repeated on v2.
TEST_F(SmartGroupServiceTest, AWriteToAMissingGroupIsNeverRepeatedOnV2) {
    service.list(0, 1);  // learns v3
    server.clearRequests();
    EXPECT_EQ(apiErrorOf([&] { service.remove("77"); }).statusCode(), 404);
    EXPECT_EQ(apiErrorOf([&] { service.update("77", "x", std::nullopt, std::nullopt, {}); }).statusCode(), 404);
    EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/v3/computer-groups/smart-groups/77",
                                                "PUT /api/v3/computer-groups/smart-groups/77"}));
}

// A v2 fallback on a membership read does not set the family's version: create still probes v3 and
// posts there.
TEST_F(SmartGroupServiceTest, AMembershipReadOnV2DoesNotSendLaterWritesToV2) {
    // v3 serves the groups, but membership only on v2.
    const std::string id = groups.addSmartGroup(orlim::Json{{"name", "Existing"}}, {4});
    server.route("GET", "/api/v3/computer-groups/smart-group-membership/" + id,
                 FakeResponse::json(R"({"httpStatus":404,"errors":[]})", 404));
    EXPECT_EQ(service.membership(id), (std::vector<std::int64_t>{4}));
    server.clearRequests();
    const auto created = service.create("New", std::nullopt, std::nullopt, {});
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups",
                                                "POST /api/v3/computer-groups/smart-groups"}));
    EXPECT_TRUE(groups.group(created.id));
}

TEST_F(SmartGroupServiceTest, WhatOneServiceLearntServesTheNextOverTheSameClient) {
    groups.serveVersions(Family::static_, false, true);
    const std::string id = groups.addSmartGroup(orlim::Json{{"name", "Existing"}});
    SmartGroupService(client).list(0, 1);  // learns v3 for smart groups
    server.clearRequests();
    // A tool call makes its service anew: it still knows, and probes nothing.
    SmartGroupService(client).update(id, "Renamed", std::nullopt, std::nullopt, {});
    SmartGroupService(client).remove(id);
    // What one family learnt says nothing of the other.
    StaticGroupService statics(client);
    // Static groups probe their own v3 collection once. The second StaticGroupService reuses that
    // result and posts straight to v2.
    statics.create(StaticGroupWrite{"Lab", std::nullopt, std::nullopt, {}});
    StaticGroupService(client).create(StaticGroupWrite{"Lab 2", std::nullopt, std::nullopt, {}});
    EXPECT_EQ(sent(), (std::vector<std::string>{"PUT /api/v3/computer-groups/smart-groups/" + id,
                                                "DELETE /api/v3/computer-groups/smart-groups/" + id,
                                                "GET /api/v3/computer-groups/static-groups",
                                                "POST /api/v2/computer-groups/static-groups",
                                                "POST /api/v2/computer-groups/static-groups"}));
}

// A 404 on get also tries v2, which makes two requests, while 400, 403 and 500 stop at the first
// request. A rate-limited probe fails the write with rateLimited, and nothing further is sent.
TEST_F(SmartGroupServiceTest, ReadsFallBackOnlyOn404) {
    EXPECT_EQ(apiErrorOf([&] { service.get("77"); }).statusCode(), 404);
    EXPECT_EQ(sent().size(), 2u);
    for (int status : {400, 403, 500}) {
        server.clearRequests();
        server.addFault("GET", "/api/v3/computer-groups/smart-groups/1", velto::testing::Fault::withStatus(status));
        EXPECT_EQ(apiErrorOf([&] { service.get("1"); }).statusCode(), status);
        EXPECT_EQ(sent().size(), 1u) << status;
    }
    server.clearRequests();
    server.addFault("GET", "/api/v3/computer-groups/smart-groups", velto::testing::Fault::rateLimited("3"));
    SmartGroupService fresh(client);
    EXPECT_EQ(apiErrorOf([&] { fresh.create("x", std::nullopt, std::nullopt, {}); }).errorCase(),
              APIError::Case::rateLimited);
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups"}));
}

TEST_F(SmartGroupServiceTest, SearchAndMembersThroughTheClassicRecord) {
    // Search compares names exactly, so A"B is not found. membershipCount reflects the single
    // stored member.
    const std::string id = groups.addSmartGroup(orlim::Json{{"name", "a\"b"}}, {12});
    groups.addSmartGroup(orlim::Json{{"name", "A\"B"}});
    const auto found = service.search("a\"b");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].membershipCount, 1);
    server.clearRequests();
    // members reads only the classic record, where the fake names the computer Mac 12.
    EXPECT_EQ(service.members(id), (std::vector<GroupMemberDevice>{{"12", "Mac 12"}}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /JSSResource/computergroups/id/" + id}));
}

TEST_F(SmartGroupServiceTest, ClassicMembersDecodeStrictly) {
    struct Case {
        const char* reply;
        std::size_t members;  // SIZE_MAX: decodingFailed
    };
    // Extra member keys and duplicate entries are accepted, and a negative numeric id comes back
    // as its decimal text. A null record, a string id or a missing name fails decoding.
    const Case cases[] = {
        {R"({"computer_group":{"computers":[]}})", 0},
        {R"({"computer_group":{"id":1,"computers":[{"id":-5,"name":"a","x":1},{"id":-5,"name":"a"}]}})", 2},
        {R"({"computer_group":null})", SIZE_MAX},
        {R"({"computer_group":{"computers":[{"id":"5","name":"a"}]}})", SIZE_MAX},
        {R"({"computer_group":{"computers":[{"id":5}]}})", SIZE_MAX},
    };
    for (const auto& c : cases) {
        server.route("GET", "/JSSResource/computergroups/id/9", FakeResponse::json(c.reply));
        if (c.members == SIZE_MAX) {
            EXPECT_EQ(apiErrorOf([&] { classicGroupMembers(*client, "9"); }).errorCase(),
                      APIError::Case::decodingFailed)
                << c.reply;
        } else {
            const auto members = classicGroupMembers(*client, "9");
            EXPECT_EQ(members.size(), c.members) << c.reply;
            if (!members.empty()) {
                EXPECT_EQ(members[0].id, "-5");
            }
        }
    }
}

}  // namespace
}  // namespace brevor::testing
