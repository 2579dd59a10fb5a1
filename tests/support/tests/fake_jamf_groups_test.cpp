// The fake server's computer groups: versions served per family, smart
// membership and the Classic group record.
#include <httplib.h>

#include <gtest/gtest.h>

#include "testsupport/fake_jamf_groups.hpp"
#include "sign_in.hpp"

namespace velto::testing {
namespace {

using Family = FakeJamfGroups::Family;

// Members are built in declaration order, so `server` exists before `groups` and `client` take it
// or its port; each test gets a fresh set.
class FakeJamfGroupsTest : public ::testing::Test {
protected:
    FakeJamfServer server;
    FakeJamfGroups groups{server};
    httplib::Client client{"127.0.0.1", server.port()};

    void SetUp() override {
        // ASSERT_NO_FATAL_FAILURE ends SetUp when signIn's own ASSERT fails, so no test body runs
        // without a bearer token.
        ASSERT_NO_FATAL_FAILURE(signIn(client, server));
    }

    int status(const std::string& path) {
        auto reply = client.Get(path);
        // -1 stands for "no reply at all", so a transport failure cannot be mistaken for any HTTP
        // status.
        return reply ? reply->status : -1;
    }
};

TEST_F(FakeJamfGroupsTest, AnUnservedVersionAnswersAsNoRouteDoes) {
    const std::string smart = groups.addSmartGroup(orlim::Json{{"name", "Smart"}});
    // After this the smart family answers on v2 but not on v3, as the next two expectations check;
    // static groups still answer on v3.
    groups.serveVersions(Family::smart, false, true);
    EXPECT_EQ(status("/api/v3/computer-groups/smart-groups/" + smart), 404);
    EXPECT_EQ(status("/api/v2/computer-groups/smart-groups/" + smart), 200);
    EXPECT_EQ(status("/api/v3/computer-groups/static-groups"), 200);
    EXPECT_EQ(status("/api/v2/computer-groups/static-groups/" + smart), 404);
    // A create on the unserved version gets the same 404 and leaves the count at one, so an
    // unserved route neither answers nor writes.
    auto created = client.Post("/api/v3/computer-groups/smart-groups", R"({"name":"x","criteria":[]})",
                               "application/json");
    EXPECT_EQ(created->status, 404);
    EXPECT_EQ(groups.size(Family::smart), 1u);
}

TEST_F(FakeJamfGroupsTest, ClassicRecordFollowsAssignmentsAndMembership) {
    groups.setComputerName(7, "Seven");
    // Members 7 and 8, but only 7 has a name, so the Classic record shows a name for 7 and is
    // checked only by id for 8.
    const std::string smart = groups.addSmartGroup(orlim::Json{{"name", "Smart"}}, {7, 8});
    // Assignments are strings here, while the Classic record reports ids as numbers (5 below).
    const std::string fixed = groups.addStaticGroup(orlim::Json{{"name", "Static"}, {"assignments", {"3"}}});
    auto reply = client.Get("/JSSResource/computergroups/id/" + smart);
    auto computers = orlim::parseJson(reply->body)["computer_group"]["computers"];
    ASSERT_EQ(computers.size(), 2u);
    EXPECT_EQ(computers[0]["name"], "Seven");
    EXPECT_EQ(computers[1]["id"], 8);
    // The PUT replaces the assignments outright, so afterwards the second computer in the Classic
    // record is 5.
    auto update = client.Put("/api/v3/computer-groups/static-groups/" + fixed,
                             R"({"name":"Static","assignments":["4","5"]})", "application/json");
    EXPECT_EQ(update->status, 200);
    reply = client.Get("/JSSResource/computergroups/id/" + fixed);
    EXPECT_EQ(orlim::parseJson(reply->body)["computer_group"]["computers"][1]["id"], 5);
    reply = client.Get("/api/v2/computer-groups/smart-group-membership/" + smart);
    EXPECT_EQ(orlim::parseJson(reply->body)["members"], orlim::Json({7, 8}));
    // An id that names no group gets 404 on the Classic path.
    EXPECT_EQ(status("/JSSResource/computergroups/id/99"), 404);
}

}  // namespace
}  // namespace velto::testing
