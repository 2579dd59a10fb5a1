// The runner against the fake Jamf Pro server: what each kind sends, what a
// dry run shows, names the server matches loosely, failures and the log.
#include "brevor/playbooks/playbook_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <orlim/cancellation.hpp>
#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>

#include "brevor/packages/package_json.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/groups/smart_group_json.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace brevor::testing {
namespace {

using velto::testing::Fault;
using velto::testing::FakeResponse;
using ClassicKind = velto::testing::FakeClassicCollections::Kind;
using Family = velto::testing::FakeJamfGroups::Family;
using AndOr = SmartGroupCriterion::AndOr;
using State = PlaybookResourceState;
using Lines = std::vector<std::string>;

// Sinks stay on the shared log for the whole program, so there is one, and
// each test that reads it clears it first.
class PlaybookLogSink final : public orlim::LogSink {
public:
    // The function-local static is built once, on the first call, and adds the sink to the shared
    // log at that moment. The shared_ptr it holds keeps the sink alive for the rest of the
    // program, so every test reads the same instance.
    static PlaybookLogSink& instance() {
        static std::shared_ptr<PlaybookLogSink> sink = [] {
            auto s = std::make_shared<PlaybookLogSink>();
            orlim::Log::shared().addSink(s);
            return s;
        }();
        return *sink;
    }
    void write(const orlim::LogEvent& event) override {
        std::lock_guard lock(m_mutex);
        // Only the "playbook" category is kept, so other log output cannot change the lines a test
        // expects.
        if (event.category == "playbook") m_lines.push_back(event.message);
    }
    // Returns a copy taken under the lock, so a caller never reads the vector while write appends
    // to it.
    Lines lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    Lines m_lines;
};

// Moves on by a fixed step each time it is read, so every duration is known.
class SteppingClock final : public orlim::Clock {
public:
    // Every read adds 1.5 s before returning. A resource timed by two reads therefore logs "in
    // 1.5s", and a run's start is always before its finish.
    orlim::SysTime now() const override {
        std::lock_guard lock(m_mutex);
        m_now += std::chrono::milliseconds(1500);
        return m_now;
    }

private:
    mutable std::mutex m_mutex;
    // Mutable because now() is const; the clock starts at the epoch.
    mutable orlim::SysTime m_now{};
};

// Operator and value are fixed at "is" and "yes", so two criteria differ only by field or join.
PlaybookSmartGroupCriterion criterion(std::string field, std::optional<AndOr> andOr = std::nullopt) {
    return PlaybookSmartGroupCriterion(std::move(field), "is", "yes", andOr);
}

PlaybookSmartGroup smartGroup(std::string name, std::optional<std::string> description,
                              std::optional<std::vector<PlaybookSmartGroupCriterion>> criteria) {
    return PlaybookSmartGroup(std::move(name), std::move(description), std::move(criteria));
}

// Takes the record by value and returns the copy with its state set; this works for any record
// kind with a public state field.
template <class Record>
Record withState(Record record, State state) {
    record.state = state;
    return record;
}

// One of each kind, with categories for those that have one.
std::vector<PlaybookResource> oneOfEach() {
    PlaybookComputerExtensionAttribute attribute("Battery Health", "Cycle count band");
    attribute.inputType = ComputerExtensionAttribute::InputType::popup;
    attribute.popupMenuChoices = std::vector<std::string>{"Good", "Fair", "Poor"};
    // The categories named are Apps (twice), Maintenance and Network, which is why a first run
    // leaves three categories on the server.
    return {
        smartGroup("Sonoma Macs", "Macs on 14", std::vector{criterion("OS"), criterion("Model", AndOr::or_)}),
        PlaybookPolicy("Install Office", true, "checkin", {}, {}, {}, {}, {}, {}, "Once per computer", "Apps"),
        PlaybookScript("Rename", "Sets the name", {}, Script::Priority::after, "Maintenance", {}, "#!/bin/sh\n"),
        PlaybookConfigurationProfile("Wi-Fi", "Office network", "Install Automatically", false, "computer", "Network",
                                     "<plist/>"),
        attribute,
        PlaybookPackage("Office", "Office.pkg", 10, "Apps", "The suite"),
    };
}

// The fake group and classic collections share the ServiceTest server, and the runner reads time
// from the stepping clock.
class PlaybookRunnerTest : public ServiceTest {
protected:
    velto::testing::FakeJamfGroups groups{server};
    velto::testing::FakeClassicCollections classic{server, &groups};
    SteppingClock clock;
    PlaybookRunner runner{client, clock};

    // Wraps the resources in a playbook named "Demo" with no other fields set.
    PlaybookRunResult run(std::vector<PlaybookResource> resources, bool dryRun = false) {
        return runner.run(Playbook("Demo", std::nullopt, std::nullopt, std::move(resources)), dryRun);
    }
    // Gives one outcome word per entry, in declaration order.
    static Lines outcomes(const PlaybookRunResult& result) {
        Lines out;
        for (const auto& entry : result.entries) out.push_back(entry.outcome.inWords());
        return out;
    }
    // Method and raw path of each request, in order.
    Lines sent() const {
        Lines out;
        for (const auto& r : apiRequests()) out.push_back(r.method + " " + r.path());
        return out;
    }
    // Keeps every request that is not a GET, so an empty result means nothing was written.
    Lines writes() const {
        Lines out;
        for (const auto& line : sent()) {
            if (!line.starts_with("GET ")) out.push_back(line);
        }
        return out;
    }
    // How many objects of every collection the server holds.
    std::vector<std::size_t> sizes() const {
        // The order is smart groups, policies, profiles, scripts, extension attributes, packages,
        // categories; tests compare whole vectors in this order.
        return {groups.size(Family::smart),       classic.size(ClassicKind::policies),
                classic.size(ClassicKind::osxConfigurationProfiles), collections.size(Kind::scripts),
                collections.size(Kind::extensionAttributes),        collections.size(Kind::packages),
                collections.size(Kind::categories)};
    }
};

// A first run creates one of each kind plus the three categories.
TEST_F(PlaybookRunnerTest, AFirstRunCreatesAndARerunLooksEachKindUpOnceAndChangesNothing) {
    const auto first = run(oneOfEach());
    EXPECT_EQ(outcomes(first), Lines(6, "created"));
    EXPECT_EQ(first.summary(), "6 created");
    EXPECT_TRUE(first.succeeded());
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 3}));
    const auto policy = classic.object(ClassicKind::policies, 1);
    EXPECT_EQ((*policy)["general"]["trigger_checkin"], true);
    EXPECT_EQ((*policy)["general"]["category"]["name"], "Apps");

    // Smart groups are listed and then read by id. Policies and profiles are fetched by name, with
    // the space percent-encoded. Scripts, attributes and packages are listed, and the category
    // list is read once, just before packages.
    const Lines lookups{
        "GET /api/v3/computer-groups/smart-groups",  "GET /api/v3/computer-groups/smart-groups/1",
        "GET /JSSResource/policies/name/Install%20Office", "GET /api/v1/scripts",
        "GET /JSSResource/osxconfigurationprofiles/name/Wi-Fi", "GET /api/v1/computer-extension-attributes",
        "GET /api/v1/categories",                     "GET /api/v1/packages",
    };
    // A real rerun and a dry rerun must send exactly the same reads and report the same outcomes.
    for (bool dryRun : {false, true}) {
        server.clearRequests();
        const auto again = run(oneOfEach(), dryRun);
        EXPECT_EQ(outcomes(again), Lines(6, "unchanged")) << dryRun;
        EXPECT_EQ(again.summary(), "6 unchanged");
        EXPECT_EQ(sent(), lookups) << dryRun;
    }
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 3}));
}

TEST_F(PlaybookRunnerTest, ADryRunSendsOnlyReadsAndShowsWhatTheRealRunThenDoes) {
    // Seeds the server so the target below meets resources that already exist, ones that differ
    // and ones that are missing.
    run({smartGroup("Sonoma Macs", "old", std::nullopt), PlaybookPolicy("Old policy"),
         PlaybookPackage("Office 2", "Office2.pkg", 10), PlaybookConfigurationProfile("Old profile")});
    const std::vector<PlaybookResource> target{
        smartGroup("Sonoma Macs", "new", std::nullopt),
        withState(PlaybookPolicy("Old policy"), State::absent),
        withState(PlaybookConfigurationProfile("Old profile"), State::absent),
        PlaybookScript("New script", {}, {}, {}, "Fresh"),
        // A category no server holds yet: looked up, never created, in a dry run.
        PlaybookPackage("Office", "Office.pkg", 10, "Fresh"),
        PlaybookPackage("Office 2", "Office2.pkg", 10, "Fresh"),
        withState(PlaybookComputerExtensionAttribute("Never there"), State::absent),
    };
    // In target order: the group's description changes, the two existing absent records go, the
    // script and the first package are new, and Office 2 gains a category. The absent attribute
    // was never there, so it stays unchanged.
    const Lines expected{"updated", "deleted", "deleted", "created", "created", "updated", "unchanged"};
    const auto before = sizes();

    server.clearRequests();
    const auto dry = run(target, true);
    EXPECT_EQ(outcomes(dry), expected);
    EXPECT_EQ(writes(), Lines{});
    EXPECT_EQ(sizes(), before);
    // "Fresh" is never posted in a dry run, and the category list is read twice.
    EXPECT_EQ(server.requests("GET", "/api/v1/categories").size(), 2u);

    server.clearRequests();
    // The real run must report exactly what the dry run showed. A third run then finds nothing
    // left to change.
    const auto real = run(target);
    EXPECT_EQ(outcomes(real), expected);
    EXPECT_FALSE(writes().empty());
    EXPECT_EQ(outcomes(run(target)), Lines({"unchanged", "unchanged", "unchanged", "unchanged", "unchanged",
                                             "unchanged", "unchanged"}));
}

TEST_F(PlaybookRunnerTest, NamesTheServerMatchesLooselyAreFoundRatherThanDuplicated) {
    // Decoys the server's filter also returns: a wildcard match and a name in other letter case.
    collections.add(Kind::packages,
                    JsonCoding<Package>::encode(PlaybookPackage("Office 2021", "o.pkg", 1).toPackage("-1")));
    // The decoy script name differs from the playbook's script only in letter case.
    collections.add(Kind::scripts, JsonCoding<Script>::encode(PlaybookScript("c:\\temp\\run \"all\"").toScript()));
    // Precomposed on the server, decomposed in the playbook.
    run({PlaybookComputerExtensionAttribute("Caf\u00e9 level"), PlaybookPackage("Office*", "o.pkg", 1, "Caf\u00e9")});
    // The group, policy, script and profile names carry quotes, backslashes, slashes and asterisks
    // that a path or a server filter could treat specially.
    const std::vector<PlaybookResource> awkward{
        smartGroup("Macs \"Sonoma\" \\ all", {}, std::nullopt),
        PlaybookPolicy("Deploy A/B \"now\""),
        PlaybookScript("C:\\Temp\\run \"all\""),
        PlaybookConfigurationProfile("Wi-Fi / 5 GHz *"),
        PlaybookComputerExtensionAttribute("Cafe\u0301 level"),
        PlaybookPackage("Office*", "o.pkg", 1, "Cafe\u0301"),
    };
    // Names that differ only in letter case count as different, so a second script is created. The
    // decomposed names match their precomposed seeds and stay unchanged.
    EXPECT_EQ(outcomes(run(awkward)), Lines({"created", "created", "created", "created", "unchanged", "unchanged"}));
    const auto afterFirst = sizes();
    // Two scripts and two packages include the decoys; the single category is the one seeded as
    // "Café".
    EXPECT_EQ(afterFirst, (std::vector<std::size_t>{1, 1, 1, 2, 1, 2, 1}));
    EXPECT_EQ(outcomes(run(awkward)), Lines(6, "unchanged"));
    EXPECT_EQ(sizes(), afterFirst);
    // The wildcard decoy keeps its own name, so the runner never mistook it for "Office*".
    EXPECT_EQ(collections.object(Kind::packages, "1")->at("packageName"), "Office 2021");
}

TEST_F(PlaybookRunnerTest, AMissingPolicyOrProfileIsCreatedAndAnyOtherLookupErrorFailsIt) {
    const auto result = run({PlaybookPolicy("Inventory"), PlaybookConfigurationProfile("Wi-Fi"),
                             withState(PlaybookPolicy("Gone"), State::absent)});
    // A not-found name lookup means create for a present record. For an absent one it means
    // nothing to do, and no DELETE is sent.
    EXPECT_EQ(outcomes(result), Lines({"created", "created", "unchanged"}));
    EXPECT_EQ(server.requests("DELETE", "/JSSResource/policies/id/1").size(), 0u);

    // Any other lookup error, here 500 and 403, fails its resource with the server's status and
    // message, and nothing is written.
    server.addFault("GET", "/JSSResource/policies/name/Other", Fault::withStatus(500, 1, "boom"));
    server.addFault("GET", "/JSSResource/osxconfigurationprofiles/name/Other",
                    Fault::withStatus(403, 1, "no privilege"));
    server.clearRequests();
    const auto failing =
        run({PlaybookPolicy("Other"), withState(PlaybookConfigurationProfile("Other"), State::absent)});
    EXPECT_EQ(outcomes(failing), Lines({"failed (\"Jamf Pro API request failed (500): boom\")",
                                        "failed (\"Jamf Pro API request failed (403): no privilege\")"}));
    EXPECT_EQ(writes(), Lines{});
}

TEST_F(PlaybookRunnerTest, APolicyGoneBeforeItsUpdateIsCreatedAnew) {
    run({PlaybookPolicy("Inventory"), PlaybookConfigurationProfile("Wi-Fi", "a")});
    // The PUT to the existing policy answers 404, and the category list read also answers 404.
    server.addFault("PUT", "/JSSResource/policies/id/1", Fault::withStatus(404, 1, "gone"));
    server.addFault("GET", "/api/v1/categories", Fault::withStatus(404, 1, "gone"));
    for (const char* root : {"/JSSResource/policies/id/0", "/JSSResource/osxconfigurationprofiles/id/0"}) {
        // The fake needs a route for creation posts to id 0 that answers 201 with the new id in
        // XML.
        server.route("POST", root, FakeResponse::text("<x><id>9</id></x>", 201, "text/xml"));
    }
    server.clearRequests();
    const auto result =
        run({PlaybookPolicy("Inventory", true), PlaybookConfigurationProfile("Wi-Fi", "b", {}, {}, {}, "Net")});
    EXPECT_EQ(outcomes(result), Lines({"created", "created"}));
    // The 404 on the PUT is followed by a POST that creates the policy. The category read's 404 is
    // followed by a POST creating "Net" before the profile is posted.
    EXPECT_EQ(writes(), Lines({"PUT /JSSResource/policies/id/1", "POST /JSSResource/policies/id/0",
                               "POST /api/v1/categories", "POST /JSSResource/osxconfigurationprofiles/id/0"}));
}

TEST_F(PlaybookRunnerTest, AFailedResourceIsRecordedAndTheRunGoesOn) {
    server.addFault("GET", "/api/v1/scripts", Fault::withStatus(500, 1, "boom"));
    const auto result = run({PlaybookPolicy("First"), PlaybookScript("Broken"),
                             withState(PlaybookPackage("Absent", "a.pkg", 1), State::absent), PlaybookPolicy("Last")});
    // The failed script lookup is recorded and the run goes on. The absent package does not exist,
    // so it is unchanged, and Last is still created.
    EXPECT_EQ(result.summary(), "2 created, 1 unchanged, 1 failed");
    EXPECT_FALSE(result.succeeded());
    ASSERT_EQ(result.entries.size(), 4u);
    // An entry holds the type label, the name and the outcome with the server's message.
    EXPECT_EQ(result.entries[1],
              (PlaybookRunResult::Entry{"Script", "Broken",
                                        PlaybookRunResult::ResourceOutcome::failed(
                                            "Jamf Pro API request failed (500): boom")}));
    EXPECT_EQ(result.entries[3].typeLabel, "Policy");
    EXPECT_EQ(classic.size(ClassicKind::policies), 2u);

    // A name no request path can carry fails its resource alone.
    EXPECT_EQ(outcomes(run({PlaybookPolicy(".."), PlaybookPolicy("Last")})).back(), "unchanged");
}

// Quotes in the playbook name appear as they are, without escaping. A dry run still logs
// "created", and a failed resource logs its message before its duration.
TEST_F(PlaybookRunnerTest, TheRunLogsItsStartEachResourceAndItsEnd) {
    PlaybookLogSink::instance().clear();
    server.addFault("GET", "/JSSResource/policies/name/Broken", Fault::withStatus(500, 1, "boom"));
    const auto result = runner.run(
        Playbook("Nightly \"ops\"", std::nullopt, std::nullopt, {PlaybookScript("Rename"), PlaybookPolicy("Broken")}),
        true);
    EXPECT_EQ(PlaybookLogSink::instance().lines(),
              Lines({"playbook \"Nightly \"ops\"\" starting: 2 resources, dryRun=true",
                     "[1/2] Script \"Rename\": created in 1.5s",
                     "[2/2] Policy \"Broken\": failed (\"Jamf Pro API request failed (500): boom\") in 1.5s",
                     "playbook \"Nightly \"ops\"\" finished: 2 resources"}));
    EXPECT_LT(result.startedAt, result.finishedAt);

    PlaybookLogSink::instance().clear();
    server.clearRequests();
    const auto empty = run({});
    // An empty playbook logs only the start and end lines, sends no request and counts as a
    // success.
    EXPECT_EQ(PlaybookLogSink::instance().lines(), Lines({"playbook \"Demo\" starting: 0 resources, dryRun=false",
                                                         "playbook \"Demo\" finished: 0 resources"}));
    EXPECT_TRUE(empty.succeeded());
    EXPECT_EQ(empty.summary(), "No resources declared");
    EXPECT_LE(empty.startedAt, empty.finishedAt);
    EXPECT_EQ(sent(), Lines{});
}

TEST_F(PlaybookRunnerTest, AStopBetweenResourcesEndsTheRunBeforeTheNext) {
    std::stop_source stop;
    // The handler asks for a stop while it answers the first lookup with a not-found page. Copies
    // of the captured stop_source share one stop state, so the token passed to run sees the
    // request.
    server.route("GET", "/JSSResource/policies/name/First", [stop](const velto::testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::text("<html>Not Found</html>", 404, "text/html");
    });
    const Playbook playbook("Demo", std::nullopt, std::nullopt,
                            {withState(PlaybookPolicy("First"), State::absent), PlaybookPolicy("Second")});
    // The runner checks for a stop between resources and throws orlim::Cancelled, so Second's
    // lookup is never sent.
    EXPECT_THROW(runner.run(playbook, false, stop.get_token()), orlim::Cancelled);
    // Waits until the server has finished handling requests, so sent() sees everything that went
    // out.
    EXPECT_TRUE(server.waitIdle());
    EXPECT_EQ(sent(), Lines{"GET /JSSResource/policies/name/First"});
}

// Undeclared criteria are the server's: a playbook that names a group only
// for its description must not empty it (an empty group matches every Mac).
TEST_F(PlaybookRunnerTest, UndeclaredCriteriaAreNeitherComparedNorWrittenAndOnlyAnEmptyListClearsThem) {
    const auto kept = JsonCoding<SmartGroupCriterion>::encode(
        SmartGroupCriterion{"OS", 0, AndOr::and_, "is", "14", std::nullopt, std::nullopt});
    const std::string id =
        groups.addSmartGroup(orlim::Json{{"name", "Pilot"}, {"description", "old"}, {"siteId", "3"},
                                         {"criteria", orlim::Json::array({kept})}});

    // Declaring only the description changes that field alone: the criteria and siteId stay as the
    // server had them, and a rerun is unchanged.
    EXPECT_EQ(outcomes(run({smartGroup("Pilot", "new", std::nullopt)})), Lines{"updated"});
    EXPECT_EQ(groups.group(id)->at("criteria"), orlim::Json::array({kept}));
    EXPECT_EQ(groups.group(id)->at("description"), "new");
    EXPECT_EQ(groups.group(id)->at("siteId"), "3");
    EXPECT_EQ(outcomes(run({smartGroup("Pilot", "new", std::nullopt)})), Lines{"unchanged"});

    // An absent parenthesis on the server is a false one in the playbook.
    PlaybookSmartGroupCriterion same("OS", "is", "14", std::nullopt, false, false);
    EXPECT_EQ(outcomes(run({smartGroup("Pilot", "new", std::vector{same})})), Lines{"unchanged"});

    // Only an explicitly empty criteria list is written, and it clears the server's criteria.
    EXPECT_EQ(outcomes(run({smartGroup("Pilot", "new", std::vector<PlaybookSmartGroupCriterion>{})})),
              Lines{"updated"});
    EXPECT_EQ(groups.group(id)->at("criteria"), orlim::Json::array());
}

// The script carries a parameter and a field no playbook knows. The package carries a checksum and
// a size. An update must leave all of these as stored while changing info and priority.
TEST_F(PlaybookRunnerTest, AnUpdateKeepsWhatAPlaybookCannotDeclare) {
    Script script = PlaybookScript("Rename", "old").toScript();
    script.parameter4 = "Computer name";
    orlim::Json scriptJson = JsonCoding<Script>::encode(script);
    scriptJson["futureField"] = "kept";
    const std::string scriptId = collections.add(Kind::scripts, scriptJson);
    Package package = PlaybookPackage("Office", "Office.pkg", 10).toPackage("-1");
    package.sha256 = "ab12";
    package.size = "1024";
    const std::string packageId = collections.add(Kind::packages, JsonCoding<Package>::encode(package));

    EXPECT_EQ(outcomes(run({PlaybookScript("Rename", "new"), PlaybookPackage("Office", "Office.pkg", 11)})),
              Lines({"updated", "updated"}));
    const auto storedScript = *collections.object(Kind::scripts, scriptId);
    EXPECT_EQ(storedScript["info"], "new");
    EXPECT_EQ(storedScript["parameter4"], "Computer name");
    EXPECT_EQ(storedScript["futureField"], "kept");
    const auto storedPackage = *collections.object(Kind::packages, packageId);
    EXPECT_EQ(storedPackage["priority"], 11);
    EXPECT_EQ(storedPackage["sha256"], "ab12");
    EXPECT_EQ(storedPackage["size"], "1024");
}

// Each case applies `before` to an empty server, then `after`.
TEST(PlaybookRunnerComparison, WhatCountsAsADifference) {
    // Every case gets its own fake server, token manager and HTTP session, so no state passes
    // between cases. The seeding run must report one creation before the second run is judged.
    struct Case {
        const char* what;
        PlaybookResource before;
        PlaybookResource after;
        const char* outcome;
    };
    PlaybookComputerExtensionAttribute typed("EA");
    typed.dataType = ComputerExtensionAttribute::DataType::string;
    PlaybookPolicy checkinFlag("P");
    checkinFlag.triggerCheckin = true;
    // Some cases show an undeclared setting left alone (frequency, profile settings). Others show
    // it compared as a default: enabled is false for a policy but true for an attribute, the data
    // type is STRING, package flags are false and a missing package category is -1. A trigger word
    // and the matching flag count as the same.
    const Case cases[] = {
        {"empty info is no info", PlaybookScript("S"), PlaybookScript("S", ""), "unchanged"},
        {"another script priority", PlaybookScript("S", {}, {}, Script::Priority::before), PlaybookScript("S"),
         "updated"},
        {"a category the script lacks", PlaybookScript("S"), PlaybookScript("S", {}, {}, {}, "Apps"), "updated"},
        {"a profile declaring only its name", PlaybookConfigurationProfile("C", "d", "Make Available in Self Service"),
         PlaybookConfigurationProfile("C"), "unchanged"},
        {"a declared profile setting", PlaybookConfigurationProfile("C", "d"), PlaybookConfigurationProfile("C", "e"),
         "updated"},
        {"an undeclared enabled is false", PlaybookPolicy("P", true), PlaybookPolicy("P"), "updated"},
        {"a category the policy lacks", PlaybookPolicy("P"), PlaybookPolicy("P", {}, {}, {}, {}, {}, {}, {}, {}, {},
                                                                               "Apps"),
         "updated"},
        {"trigger word and flag alike", PlaybookPolicy("P", {}, "CHECKIN"), checkinFlag, "unchanged"},
        {"an undeclared frequency", PlaybookPolicy("P", {}, {}, {}, {}, {}, {}, {}, {}, "Ongoing"), PlaybookPolicy("P"),
         "unchanged"},
        {"an undeclared data type is STRING", typed, PlaybookComputerExtensionAttribute("EA"), "unchanged"},
        {"an undeclared enabled attribute is enabled",
         PlaybookComputerExtensionAttribute("EA", {}, {}, false), PlaybookComputerExtensionAttribute("EA"), "updated"},
        {"no package category is -1", PlaybookPackage("K", "a.pkg", 1), PlaybookPackage("K", "b.pkg", 1), "unchanged"},
        {"an undeclared package flag is false", PlaybookPackage("K", "a.pkg", 1, {}, {}, {}, {}, true),
         PlaybookPackage("K", "a.pkg", 1), "updated"},
        {"names in another letter case", PlaybookScript("Rename"), PlaybookScript("rename"), "created"},
        {"an empty description is none", smartGroup("G", "", std::nullopt), smartGroup("G", std::nullopt, std::nullopt),
         "unchanged"},
        {"another join", smartGroup("G", {}, std::vector{criterion("A"), criterion("B")}),
         smartGroup("G", {}, std::vector{criterion("A"), criterion("B", AndOr::or_)}), "updated"},
    };
    for (const auto& c : cases) {
        velto::testing::FakeJamfServer server;
        velto::testing::FakeJamfCollections collections(server);
        velto::testing::FakeJamfGroups groups(server);
        velto::testing::FakeClassicCollections classic(server, &groups);
        velto::testing::TempDir uploads;
        auto session = std::make_shared<orlim::CurlHttpSession>();
        auto tokens = std::make_shared<OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                          [&] { return server.clientSecret(); });
        const PlaybookRunner runner(std::make_shared<APIClient>(server.baseUrl(), tokens, session, uploads.path()));
        const auto seeded = runner.run(Playbook("Before", std::nullopt, std::nullopt, {c.before}), false);
        ASSERT_EQ(seeded.summary(), "1 created") << c.what;
        const auto result = runner.run(Playbook("After", std::nullopt, std::nullopt, {c.after}), false);
        EXPECT_EQ(result.entries.at(0).outcome.inWords(), c.outcome) << c.what;
    }
}

// The summary counts in a fixed order, updated then deleted then failed, whatever order the
// entries come in. Failures with different messages are counted together even though the outcomes
// compare unequal, and an empty result counts as a success.
TEST(PlaybookRunResultSummary, CountsInAFixedOrderAndEveryFailureTogether) {
    using Outcome = PlaybookRunResult::ResourceOutcome;
    PlaybookRunResult result;
    EXPECT_EQ(result.summary(), "No resources declared");
    EXPECT_TRUE(result.succeeded());
    for (const Outcome& outcome :
         {Outcome::failed("a"), Outcome::deleted(), Outcome::failed("b"), Outcome::updated()}) {
        result.entries.push_back({"Policy", "p", outcome});
    }
    EXPECT_EQ(result.summary(), "1 updated, 1 deleted, 2 failed");
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(Outcome::failed("a"), Outcome::failed("b"));
}

}  // namespace
}  // namespace brevor::testing
