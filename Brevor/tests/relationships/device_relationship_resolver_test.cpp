/*
 * Exercises the device relationship resolver against fake Jamf group endpoints and fake classic
 * policy and profile collections. Before each test, the fixture fills these with 20 groups, 30
 * policies and 10 profiles whose scopes reach group 3 in counted and uncounted ways. The tests
 * cover finding the policies and profiles scoped to a group, classifying scope groups as smart or
 * static, listing group members, reading a policy's packages and scripts, naming extension
 * attributes and grouping distinct attribute values. Most of them check both the result and the
 * requests the server recorded, with sentTo counting requests by path prefix.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <orlim/cancellation.hpp>

#include "brevor/relationships/device_relationship_resolver.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace brevor::testing {
namespace {

using ClassicKind = velto::testing::FakeClassicCollections::Kind;
using velto::testing::Fault;
using velto::testing::FakeResponse;

// Each entry pairs an id with the name T followed by that id.
orlim::Json targets(const std::vector<std::int64_t>& ids) {
    orlim::Json list = orlim::Json::array();
    for (auto id : ids) list.push_back({{"id", id}, {"name", "T" + std::to_string(id)}});
    return list;
}

// A classic scope whose buildings and departments are always empty lists.
orlim::Json scope(bool all, const std::vector<std::int64_t>& computers, const std::vector<std::int64_t>& groups) {
    return orlim::Json{{"all_computers", all},
                       {"computers", targets(computers)},
                       {"computer_groups", targets(groups)},
                       {"buildings", orlim::Json::array()},
                       {"departments", orlim::Json::array()}};
}

// A classic policy body with one installed package and one script. The scope member is written
// only when one is given, so std::nullopt leaves the policy unscoped.
orlim::Json policy(const std::string& name, std::optional<orlim::Json> policyScope, std::int64_t id = 0) {
    orlim::Json object{{"general",
                        {{"id", id},
                         {"name", name},
                         {"enabled", true},
                         {"frequency", "Ongoing"},
                         {"trigger_checkin", true},
                         {"trigger_enrollment_complete", false},
                         {"trigger_login", false},
                         {"trigger_network_state_changed", false},
                         {"trigger_startup", false}}},
                       {"package_configuration", {{"packages", {{{"id", 1}, {"name", "pkg"}, {"action", "Install"}}}}}},
                       {"scripts", {{{"id", 2}, {"name", "run.sh"}}}}};
    if (policyScope) object["scope"] = *policyScope;
    return object;
}

// 20 groups (smart: odd ids, static: even), 30 policies and 10 profiles. The
// group under test, 3, is scoped by the policies 5, 10, ..., 30 and the
// profiles 2, 4, ..., 10; others reach its computers in ways that do not count.
class DeviceRelationshipResolverTest : public ServiceTest {
protected:
    velto::testing::FakeJamfGroups groups{server};
    velto::testing::FakeClassicCollections classic{server, &groups};
    DeviceRelationshipResolver resolver{client};

    // Odd i makes a smart group whose one member is computer 100 + i; even i makes a static group
    // assigned computer 200 + i. Group 3 is therefore smart and group 4 static, which the classify
    // test relies on.
    void SetUp() override {
        for (int i = 1; i <= 20; ++i) {
            const std::string name = "Group " + std::to_string(i);
            if (i % 2 == 1) {
                groups.addSmartGroup(orlim::Json{{"name", name}}, {100 + i});
            } else {
                groups.addStaticGroup(orlim::Json{{"name", name}, {"assignments", {std::to_string(200 + i)}}});
            }
        }
        for (int i = 1; i <= 30; ++i) {
            std::optional<orlim::Json> s;
            // i % 5 == 0 gives policies 5 to 30, the only ones listing group 3 among
            // computer_groups. i % 5 == 2 names 3 only as a computer id and under exclusions.
            if (i % 5 == 0) {
                s = scope(false, {}, {7, 3});
            } else if (i % 5 == 1) {
                s = scope(true, {}, {});  // all computers
            } else if (i % 5 == 2) {
                s = scope(false, {3}, {4});  // computer 3, not group 3
                (*s)["exclusions"] = {{"computer_groups", targets({3})}};
            } else if (i % 5 == 3) {
                s = std::nullopt;
            } else {
                s = scope(false, {}, {8});
            }
            classic.add(ClassicKind::policies, policy("Policy " + std::to_string(i), s));
        }
        for (int i = 1; i <= 10; ++i) {
            // Even profiles list group 3 as a computer group. Odd ones reach computer 3 and all
            // computers, but not group 3.
            orlim::Json profile{{"general", {{"name", "Profile " + std::to_string(i)}}},
                                {"scope", i % 2 == 0 ? scope(false, {}, {3}) : scope(true, {3}, {})}};
            classic.add(ClassicKind::osxConfigurationProfiles, profile);
        }
        // Seeding sent requests, so they are cleared and each test counts only its own.
        server.clearRequests();
    }

    std::size_t sentTo(const std::string& prefix) const {
        std::size_t count = 0;
        // rfind at position 0 matches only at the start, so this counts each request whose path
        // begins with prefix.
        for (const auto& r : apiRequests()) count += r.path().rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(DeviceRelationshipResolverTest, PoliciesAndProfilesScopedToAGroupByItsComputerGroupsOnly) {
    const auto result = resolver.policiesAndProfiles("3");
    std::vector<std::int64_t> policies, profiles;
    for (const auto& p : result.policies) policies.push_back(p.id);
    for (const auto& p : result.profiles) profiles.push_back(p.id);
    // Only the every-fifth policies and the even profiles come back, in ascending id order, and
    // nothing is flagged as read in part.
    EXPECT_EQ(policies, (std::vector<std::int64_t>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(profiles, (std::vector<std::int64_t>{2, 4, 6, 8, 10}));
    EXPECT_TRUE(result.policiesReadInPart.empty());
    // Two requests plus one for each of the 30 policies and 10 profiles, all of them GETs.
    EXPECT_EQ(apiRequests().size(), 2u + 30u + 10u);
    for (const auto& r : apiRequests()) EXPECT_EQ(r.method, "GET");

    server.clearRequests();
    // A leading plus and leading zeros still parse as 3. An empty, padded, trailing-letter,
    // out-of-range or doubly signed id yields empty results without sending any request.
    EXPECT_EQ(resolver.policiesAndProfiles("+003").policies.size(), 6u);
    for (const char* id : {"", " 3", "3a", "99999999999999999999", "+-3", "-"}) {
        server.clearRequests();
        const auto none = resolver.policiesAndProfiles(id);
        EXPECT_TRUE(none.policies.empty() && none.profiles.empty()) << id;
        EXPECT_TRUE(apiRequests().empty()) << id;
    }
}

TEST_F(DeviceRelationshipResolverTest, AScopeReadInPartIsReportedNotTakenForUnscoped) {
    // Policy 4's detail is replaced with a scope whose second group entry, id 3, has no name. The
    // policy is then reported as read in part, rather than being treated as unscoped, and the six
    // matches stay the same.
    server.route("GET", "/JSSResource/policies/id/4",
                 FakeResponse::json(orlim::Json{{"policy",
                                                 {{"general", policy("Policy 4", std::nullopt, 4)["general"]},
                                                  {"scope", {{"all_computers", false},
                                                             {"computers", orlim::Json::array()},
                                                             {"computer_groups", {{{"id", 8}, {"name", "G"}}, {{"id", 3}}}},
                                                             {"buildings", orlim::Json::array()},
                                                             {"departments", orlim::Json::array()}}}}}}
                                        .dump()));
    const auto result = resolver.policiesAndProfiles("3");
    ASSERT_EQ(result.policiesReadInPart.size(), 1u);
    EXPECT_EQ(result.policiesReadInPart[0].id, 4);
    EXPECT_EQ(result.policies.size(), 6u);
}

TEST_F(DeviceRelationshipResolverTest, OneFailedDetailFailsTheCallBeforeAnyProfileRequest) {
    // When policy 17's detail fails with 500, the error reaches the caller and no profile request
    // goes out. Profiles are read only after every policy detail has succeeded.
    server.addFault("GET", "/JSSResource/policies/id/17", Fault::withStatus(500));
    EXPECT_EQ(apiErrorOf([&] { resolver.policiesAndProfiles("3"); }).statusCode(), 500);
    EXPECT_EQ(sentTo("/JSSResource/osxconfigurationprofiles"), 0u);
}

TEST_F(DeviceRelationshipResolverTest, AtMostEightDetailsInFlight) {
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable changed;
        int inFlight = 0, most = 0;
    };
    // Shared and captured by value, so the counters stay alive for handler threads however long
    // they run.
    const auto state = std::make_shared<Arrivals>();
    server.routeMatching("GET", "/JSSResource/policies/id/([0-9]+)", [state](const velto::testing::RecordedRequest& r) {
        std::unique_lock lock(state->mutex);
        // most keeps the largest number of handlers that were running at once.
        state->most = std::max(state->most, ++state->inFlight);
        state->changed.notify_all();
        // Hold each answer until eight have been waiting at once, so a ninth would show; the bound
        // only turns a hang into a failure.
        state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state->most >= 8; });
        --state->inFlight;
        // Every answer is the same unscoped policy, so only the concurrency is measured.
        return FakeResponse::json(orlim::Json{{"policy", policy("P" + r.captures[0], std::nullopt, 1)}}.dump());
    });
    resolver.policiesAndProfiles("3");
    // Locked because handler threads change the counters under the same mutex.
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->most, 8);
}

// A failed classify stops its other lookups, and a request one of them had
// sent may reach the server after the call returned. So every fault below
// lies on a group that no earlier call looked up, which only its own step's
// lookup can take, and the check that nothing is sent comes before any call.
TEST_F(DeviceRelationshipResolverTest, ClassifyFailsOnAnyLookupFailureButNotFound) {
    // An empty list classifies to nothing and sends no request.
    EXPECT_TRUE(resolver.classify({}).empty());
    EXPECT_TRUE(apiRequests().empty());

    // Group 3 is smart and 4 static. Group 99 does not exist, which is not an error: it keeps its
    // given name and counts as not smart.
    const std::vector<PolicyScopeTarget> scopeGroups{{3, "Group 3"}, {4, "Group 4"}, {5, "Group 5"}, {99, "Gone"}};
    const auto classified = resolver.classify(scopeGroups);
    ASSERT_EQ(classified.size(), 4u);
    EXPECT_TRUE(classified[0].isSmart);
    EXPECT_FALSE(classified[1].isSmart);
    EXPECT_EQ(classified[1].id, "4");
    EXPECT_EQ(classified[3].name, "Gone");
    EXPECT_FALSE(classified[3].isSmart);
    // The static group 4 is looked up once on the v2 smart-group path.
    EXPECT_EQ(sentTo("/api/v2/computer-groups/smart-groups/4"), 1u);

    // A rate-limited fault carrying 7 fails the whole call as rateLimited, with retryAfter 7.0.
    server.addFault("GET", "/api/v3/computer-groups/smart-groups/4", Fault::rateLimited("7"));
    const APIError error = apiErrorOf([&] { resolver.classify(scopeGroups); });
    EXPECT_EQ(error.errorCase(), APIError::Case::rateLimited);
    EXPECT_EQ(error.retryAfter(), 7.0);
    const std::vector<PolicyScopeTarget> withAnotherGone{{3, "Group 3"}, {4, "Group 4"}, {5, "Group 5"}, {98, "Gone"}};
    // A 503 on the lookup of the absent group 98 fails the call, unlike the plain not-found for
    // 99.
    server.addFault("GET", "/api/v2/computer-groups/smart-groups/98", Fault::withStatus(503));
    EXPECT_EQ(apiErrorOf([&] { resolver.classify(withAnotherGone); }).statusCode(), 503);

    // A token that was stopped before the call makes classify throw orlim::Cancelled.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(resolver.classify(scopeGroups, stop.get_token()), orlim::Cancelled);
}

TEST_F(DeviceRelationshipResolverTest, GroupDevicesAreCappedAtAHundredWithTheFullCount) {
    std::vector<std::int64_t> members;
    for (int i = 0; i < 150; ++i) members.push_back(1000 + i);
    const std::string id = groups.addSmartGroup(orlim::Json{{"name", "Big"}}, members);
    // devices holds the first hundred members in order, ending with 1099, while totalCount still
    // reports all 150.
    const auto result = resolver.devicesInSmartGroup(id);
    EXPECT_EQ(result.totalCount, 150);
    ASSERT_EQ(result.devices.size(), 100u);
    EXPECT_EQ(result.devices[99].id, "1099");
    // Static group 4 lists its one assigned computer, 204. Policy 7 from SetUp yields its Install
    // package and the run.sh script.
    EXPECT_EQ(resolver.devicesInStaticGroup("4").devices, (std::vector<GroupMemberDevice>{{"204", "Mac 204"}}));
    const auto packages = resolver.packagesAndScripts(7);
    EXPECT_EQ(packages.packages[0].action, "Install");
    EXPECT_EQ(packages.scripts[0].name, "run.sh");
}

TEST_F(DeviceRelationshipResolverTest, PackagesAndScriptsSayWhenAListWasReadInPart) {
    struct Case {
        const char* lists;  // the policy's package and script members
        std::size_t packages;
        std::size_t scripts;
        bool packagesInPart;
        bool scriptsInPart;
    };
    // An entry that lacks its id or name, or holds the wrong type, is dropped, and it flags its
    // list as read in part while the valid entries stay. A scripts value of 7 flags the list with
    // nothing read. Null packages, or an absent member, give an empty list that is not flagged.
    const Case cases[] = {
        {R"("package_configuration":{"packages":[{"id":1,"name":"p"}]},"scripts":[{"id":2,"name":"s"}])", 1, 1, false,
         false},
        {R"("package_configuration":{"packages":null})", 0, 0, false, false},
        {R"("package_configuration":{"packages":[{"id":1,"name":"p"},{"name":"q"}]})", 1, 0, true, false},
        {R"("package_configuration":{"packages":{"id":"1","name":"p"}},"scripts":[{"id":2}])", 0, 0, true, true},
        {R"("scripts":[{"id":2,"name":"s"},{"id":3,"name":4}])", 0, 1, false, true},
        {R"("scripts":7)", 0, 0, false, true},
    };
    const std::string general = policy("P", std::nullopt, 77)["general"].dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lists);
        // Re-routed for each case, so policy 77's detail carries that case's lists after the same
        // general block.
        server.route("GET", "/JSSResource/policies/id/77",
                     FakeResponse::json(R"({"policy":{"general":)" + general + "," + c.lists + "}}"));
        const auto result = resolver.packagesAndScripts(77);
        EXPECT_EQ(result.packages.size(), c.packages);
        EXPECT_EQ(result.scripts.size(), c.scripts);
        EXPECT_EQ(result.packagesReadInPart, c.packagesInPart);
        EXPECT_EQ(result.scriptsReadInPart, c.scriptsInPart);
    }
}

TEST_F(DeviceRelationshipResolverTest, ExtensionAttributesNamedByCriteria) {
    for (const char* name : {"Battery", "battery", "Caf\xC3\xA9"}) {
        collections.add(Kind::extensionAttributes,
                        orlim::Json{{"name", name}, {"dataType", "STRING"}, {"enabled", true},
                                    {"inventoryDisplayType", "GENERAL"}, {"inputType", "TEXT"}});
    }
    auto criterion = [](std::string name) {
        return SmartGroupCriterion{std::move(name), 0, SmartGroupCriterion::AndOr::and_, "is", "x", std::nullopt, std::nullopt};
    };
    // Four criteria, one of them repeated and one naming no stored attribute, yield two
    // attributes, with Battery first, read from a single page of 100.
    const auto found = resolver.extensionAttributes({criterion("Battery"), criterion("Cafe\xCC\x81"),
                                                     criterion("Battery"), criterion("Serial Number")});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Battery");
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{{"page", "0"}, {"page-size", "100"}}));
    server.clearRequests();
    // No criteria means no lookup at all.
    EXPECT_TRUE(resolver.extensionAttributes({}).empty());
    EXPECT_TRUE(apiRequests().empty());
}

TEST_F(DeviceRelationshipResolverTest, DistinctValuesScanPagesOfTwoHundred) {
    const char* values[] = {"10", "9", "b", "Apple", ""};
    // The values cycle through five strings, so each value is shared by 90 of the 450 computers,
    // and computer 0 alone has no general name.
    for (int i = 0; i < 450; ++i) {
        orlim::Json computer{{"extensionAttributes",
                              {{{"name", "Other"}, {"values", {"x"}}},
                               {{"name", "Model"}, {"values", {values[i % 5]}}}}}};
        if (i != 0) computer["general"] = {{"name", "Mac " + std::to_string(i)}};
        collections.add(Kind::computers, computer);
    }
    const auto result = resolver.distinctValues("Model");
    // Both counts cover all 450 computers, including those whose value is empty.
    EXPECT_EQ(result.devicesScanned, 450);
    EXPECT_EQ(result.totalDevices, 450);
    std::vector<std::string> order;
    for (const auto& group : result.groups) order.push_back(group.value);
    // The empty value forms no group, and 9 sorts before 10, so runs of digits compare by number.
    EXPECT_EQ(order, (std::vector<std::string>{"9", "10", "Apple", "b"}));
    // groups[1] is value 10, which holds the unnamed computer 0 under a fallback name, and has 90
    // members.
    EXPECT_EQ(result.groups[1].devices[0].name, "Unnamed Device (1)");
    EXPECT_EQ(result.groups[1].devices.size(), 90u);
    // Three pages of 200 cover 450 computers, the last page holding 50. Each page asks only for
    // the general and extension attribute sections.
    EXPECT_EQ(apiRequests().size(), 3u);
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{
                               {"page", "2"}, {"page-size", "200"}, {"section", "GENERAL"},
                               {"section", "EXTENSION_ATTRIBUTES"}}));
}

}  // namespace
}  // namespace brevor::testing
