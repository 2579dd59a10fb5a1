/*
 * Tests how static groups are encoded to and decoded from JSON, and how StaticGroupService calls a
 * fake Jamf server. Each service test stores groups through FakeJamfGroups, which shares the
 * fixture's server, and then calls the service through the fixture's client. It checks the
 * assignments list that goes out on the wire, and which API paths and versions the service's
 * requests reach. It checks that a write lacking assignments is refused before any request is
 * sent. It also checks how search quotes the name, keeps only exact matches and reads the result
 * pages.
 */
#include <gtest/gtest.h>

#include "brevor/groups/static_group_json.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace brevor::testing {
namespace {

using Family = velto::testing::FakeJamfGroups::Family;

// A missing "assignments" key decodes to an empty optional, while [] decodes to a present, empty
// list. The two values compare unequal, and each encodes back the way it came: the key is left
// out, or it is written as an empty array.
TEST(StaticGroupRecordJson, AbsentAssignmentsDifferFromAnEmptyList) {
    const auto absent = decoded<StaticGroupDetail>(R"({"id":"1","name":"x","description":null})");
    const auto empty = decoded<StaticGroupDetail>(R"({"id":"1","name":"x","assignments":[]})");
    EXPECT_FALSE(absent.assignments);
    EXPECT_NE(absent, empty);
    EXPECT_FALSE(JsonCoding<StaticGroupDetail>::encode(absent).contains("assignments"));
    EXPECT_EQ(JsonCoding<StaticGroupDetail>::encode(empty)["assignments"], orlim::Json::array());
    // Decoding does not convert between types: a count given as the string "3", or an id given as
    // the number 1, throws instead of being coerced.
    EXPECT_THROW(decoded<StaticGroupSummary>(R"({"id":"1","name":"x","count":"3"})"), orlim::JsonError);
    EXPECT_THROW(decoded<StaticGroupSummary>(R"({"id":1,"name":"x","count":3})"), orlim::JsonError);
    // Both nullopt fields are left out of the encoding, but the braced, empty fourth argument is
    // still sent as an empty "assignments" array.
    EXPECT_EQ(JsonCoding<StaticGroupWrite>::encode(StaticGroupWrite("n", std::nullopt, std::nullopt, {})),
              orlim::Json({{"name", "n"}, {"assignments", orlim::Json::array()}}));
}

class StaticGroupServiceTest : public ServiceTest {
protected:
    // Seeds and serves group data on the fixture's fake server, so the service below reaches it
    // through the fixture's client.
    velto::testing::FakeJamfGroups groups{server};
    StaticGroupService service{client};
};

TEST_F(StaticGroupServiceTest, AnUpdateFromADetailWithoutAssignmentsIsRefused) {
    const std::string id = groups.addStaticGroup(orlim::Json{{"name", "Lab"}, {"assignments", {"3", "4"}}});
    // Replaces the fake's v3 detail reply with one that has no "assignments" key, although the
    // stored group has two members.
    server.route("GET", "/api/v3/computer-groups/static-groups/" + id,
                 velto::testing::FakeResponse::json(R"({"id":")" + id + R"(","name":"Lab"})"));
    // Built from a detail that lacked assignments, the write carries none, so a later update could
    // not state the membership.
    StaticGroupWrite write = StaticGroupWrite::fromDetail(service.get(id));
    write.description = "changed";
    // Clearing the log here means the check below sees only what update and create sent, and it
    // confirms both threw before any request.
    server.clearRequests();
    EXPECT_THROW(service.update(id, write), std::invalid_argument);
    EXPECT_THROW(service.create(write), std::invalid_argument);
    EXPECT_TRUE(apiRequests().empty());
    // The stored group still has its two members, so the refused update changed nothing on the
    // server.
    EXPECT_EQ((*groups.group(id))["assignments"].size(), 2u);
}

// fromDetail copies the members out of a full detail, so an update that changes only the
// description sends "3" and "4" back. Setting assignments to an empty vector then sends [] and
// clears the membership.
TEST_F(StaticGroupServiceTest, ReadModifyWriteKeepsTheMembershipAndAnEmptyListEmpties) {
    const std::string id = groups.addStaticGroup(orlim::Json{{"name", "Lab"}, {"assignments", {"3", "4"}}});
    StaticGroupWrite write = StaticGroupWrite::fromDetail(service.get(id));
    write.description = "changed";
    EXPECT_EQ(service.update(id, write).assignments, (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(service.members(id).size(), 2u);
    write.assignments = std::vector<std::string>{};
    EXPECT_EQ(service.update(id, write).assignments, std::vector<std::string>{});
    EXPECT_TRUE(service.members(id).empty());
}

// With the versions this fake serves, the expected request list fixes each route. One GET on the
// v3 collection comes before the create's POST on v2. get asks v3 and then v2, while update and
// remove go to v2 only.
TEST_F(StaticGroupServiceTest, OnlyV2ServedEveryOperationArrivesOnceOnV2) {
    groups.serveVersions(Family::static_, false, true);
    const auto created = service.create(StaticGroupWrite("New", std::string("d"), std::nullopt, {"9"}));
    service.get(created.id);
    service.update(created.id, StaticGroupWrite("New", std::nullopt, std::nullopt, {}));
    service.remove(created.id);
    std::vector<std::string> sent;
    for (const auto& r : apiRequests()) sent.push_back(r.method + " " + r.path());
    const std::string v2 = "/api/v2/computer-groups/static-groups";
    const std::string v3 = "/api/v3/computer-groups/static-groups";
    EXPECT_EQ(sent, (std::vector<std::string>{"GET " + v3, "POST " + v2, "GET " + v3 + "/" + created.id,
                                              "GET " + v2 + "/" + created.id, "PUT " + v2 + "/" + created.id,
                                              "DELETE " + v2 + "/" + created.id}));
    EXPECT_EQ(groups.size(Family::static_), 0u);
    // A second remove of the deleted group surfaces the server's 404, and the next line shows it
    // was also sent on v2.
    EXPECT_EQ(apiErrorOf([&] { service.remove(created.id); }).statusCode(), 404);
    EXPECT_EQ(lastRequest().path(), v2 + "/" + created.id);
}

// The fake holds two names that differ only in case. The filter sent wraps the name in double
// quotes and doubles the backslash, so Lab\1 goes out as "Lab\\1". Only the stored name spelled
// exactly as asked is returned.
TEST_F(StaticGroupServiceTest, SearchSendsTheQuotedNameAndKeepsExactMatches) {
    groups.addStaticGroup(orlim::Json{{"name", "Lab\\1"}});
    groups.addStaticGroup(orlim::Json{{"name", "lab\\1"}});
    const auto found = service.search("Lab\\1");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Lab\\1");
    EXPECT_EQ(lastRequest().queryValue("filter"), "name==\"Lab\\\\1\"");
}

// The star in "Lab*" also matches the 120 "Lab N" groups, so the exact name, added last, lies
// beyond the first page. The last request asks for page 1, which shows that reading stopped on the
// page where the name was found.
TEST_F(StaticGroupServiceTest, SearchReadsThePagesOfWildcardMatchesUntilTheName) {
    for (int i = 0; i < 120; ++i) groups.addStaticGroup(orlim::Json{{"name", "Lab " + std::to_string(i)}});
    const std::string id = groups.addStaticGroup(orlim::Json{{"name", "Lab*"}});
    // Drops the requests made while seeding, so that lastRequest below comes from the search.
    server.clearRequests();
    const auto found = service.search("Lab*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(lastRequest().queryValue("page"), "1");
}

}  // namespace
}  // namespace brevor::testing
