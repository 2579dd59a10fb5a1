// The section runner against the fake Jamf Pro server: every reader kind,
// paging, section and item failures, resume from the journal, bounded
// concurrency and cancellation.
#include "engine/section_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <orlim/cancellation.hpp>
#include <orlim/json.hpp>

#include "engine/backup_run_fixture.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "engine/listing_error.hpp"
#include "veltocore/catalog/section_catalog.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::Fault;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets a partial backup folder, a job and a context built on it. run() makes a runner
// from the catalogue definition and that context. index(), stored() and pagesAsked() read back
// what the runner wrote and what the fake server was asked.
class SectionRunnerTest : public testing::BackupRunFixture {
protected:
    SectionSummary run(const std::string& section, std::stop_token stop = {}) {
        // The catalogue lookup is dereferenced without a check, so callers pass only ids present
        // in the catalogue.
        SectionRunner runner(*SectionCatalog::definition(section), ctx);
        return runner.run(stop);
    }

    std::optional<SectionIndex> index(const std::string& section) const {
        return BackupRepository::loadIndex(work, section, [] { return std::nullopt; });
    }

    std::vector<std::string> ids(const SectionIndex& index) const {
        std::vector<std::string> ids;
        for (const auto& item : index.items) ids.push_back(item.id);
        return ids;
    }

    orlim::Json stored(const std::string& name) const { return orlim::parseJson(ctx.store.object(name)); }

    std::vector<std::string> pagesAsked(const std::string& path) const {
        std::vector<std::string> pages;
        // A request with no "page" query is recorded as "-", so a missing parameter shows in the
        // comparison instead of dropping out.
        for (const auto& request : server.requests("GET", path)) pages.push_back(request.queryValue("page").value_or("-"));
        return pages;
    }

    fs::path work = instanceFolder() / "backups" / "2025-01-01T000000Z.partial";
    BackupJob backupJob = job();
    // Members initialise in declaration order, so work and backupJob are ready before context()
    // receives them.
    RunContext ctx = context(backupJob, work);
};

// The fixture serves three policies. A complete run counts all three as new, indexes them in list
// order, stores each detail body under "classic", writes one journal entry per item and fetches
// the list only once.
TEST_F(SectionRunnerTest, ClassicListReadsEveryRecordStoresJournalsAndIndexesIt) {
    const SectionSummary summary = run("policies");

    EXPECT_EQ(summary.status, SectionSummary::Status::complete);
    EXPECT_FALSE(summary.message);
    EXPECT_EQ(summary.index, "sections/policies.json");
    EXPECT_EQ(summary.counts.total, 3);
    EXPECT_EQ(summary.counts.new_, 3);

    auto written = index("policies");
    ASSERT_TRUE(written);
    EXPECT_THAT(ids(*written), ElementsAre("1", "2", "3"));
    EXPECT_EQ(written->items[1].name, "policies 2");
    EXPECT_EQ(written->sources, (std::map<std::string, std::string>{{"list", "JSSResource/policies"},
                                                                   {"classic", "JSSResource/policies/id/{id}"}}));
    for (const auto& item : written->items) {
        const std::string served = client->get("JSSResource/policies/id/" + item.id, {}, {});
        // Compared as parsed JSON, so differences in formatting or key spacing between the stored
        // file and a fresh fetch do not matter.
        EXPECT_EQ(stored(item.objects.at("classic")), orlim::parseJson(served));
    }
    EXPECT_EQ(BackupJournal::read(work, [] { return std::nullopt; }).size(), 3u);
    EXPECT_EQ(countRequests("/JSSResource/policies"), 1u);
}

TEST_F(SectionRunnerTest, ClassicListEntriesAreFoundWhereverTheReplyKeepsThem) {
    struct Case {
        const char* body;
        const char* key;
        std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    };
    // classicEntries returns (id, optional name) pairs. When the key is absent it uses the reply's
    // only member, or descends into an object to its single array. Numeric ids and names become
    // strings, as in "42" and "3". Elements that are not objects, or whose id is null, boolean or
    // an array, are dropped. With two arrays and no matching key, or a root that is not an object,
    // the result is empty.
    const Case cases[] = {
        {R"({"policies":[{"id":1,"name":"A"},{"id":"7"}]})", "policies", {{"1", "A"}, {"7", std::nullopt}}},
        // Another key, but the reply's only member.
        {R"({"policy_list":[{"id":42,"name":3}]})", "policies", {{"42", "3"}}},
        // An object holding one array among scalars.
        {R"({"printers":{"size":2,"printer":[{"id":5,"name":"P"}]}})", "printers", {{"5", "P"}}},
        // Elements without a usable id are skipped.
        {R"({"sites":[{"name":"x"},{"id":null},{"id":true},{"id":[1]},3,{"id":9}]})", "sites", {{"9", std::nullopt}}},
        {R"({"a":[{"id":1}],"b":[{"id":2}]})", "c", {}},
        {R"([{"id":1}])", "sites", {}},
        {R"("text")", "sites", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SectionRunner::classicEntries(c.body, c.key), c.expected) << c.body;
    }
    // Malformed JSON raises the parser's error instead of yielding an empty list.
    EXPECT_THROW(SectionRunner::classicEntries("{not json", "x"), orlim::JsonError);
}

// Pages hold 200 items. With totalCount, 450 needs pages 0, 1 and 2; 200 needs page 0 only; and 0
// still asks page 0. Without a total, the runner stops at a page shorter than 200. So 150 stops
// after page 0. A count of 200 fills page 0, so page 1 is asked and comes back empty. A count of
// 401 gives 200, 200 and 1 over pages 0 to 2.
TEST_F(SectionRunnerTest, ProListsAreReadPageByPageUntilTheTotalOrAShortPage) {
    struct Case {
        const char* section;
        std::int64_t count;
        std::vector<std::string> pages;
    };
    // scripts answers with totalCount; Jamf Connect profiles without.
    const Case cases[] = {
        {"scripts", 450, {"0", "1", "2"}},
        {"scripts", 200, {"0"}},
        {"scripts", 0, {"0"}},
        {"jamfConnectProfiles", 200, {"0", "1"}},
        {"jamfConnectProfiles", 150, {"0"}},
        {"jamfConnectProfiles", 401, {"0", "1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.count));
        // Existing records are removed first, so after add() each case holds exactly c.count
        // records.
        for (const auto& id : data.ids(c.section)) data.remove(c.section, id);
        data.add(c.section, c.count);
        server.clearRequests();
        // Catalogue paths carry no leading slash while recorded requests do. Hence the "/" prefix
        // here and substr(1) when comparing with the index sources.
        const std::string path = "/" + std::get<SectionDefinition::Pro>(SectionCatalog::definition(c.section)->kind).path;

        const SectionSummary summary = run(c.section);

        EXPECT_EQ(summary.status, SectionSummary::Status::complete);
        EXPECT_EQ(pagesAsked(path), c.pages);
        EXPECT_EQ(server.requests("GET", path).front().queryValue("page-size"), "200");
        auto written = index(c.section);
        ASSERT_TRUE(written);
        EXPECT_EQ(static_cast<std::int64_t>(written->items.size()), c.count);
        EXPECT_EQ(written->sources, (std::map<std::string, std::string>{{"pro", path.substr(1)}}));
    }
}

// A Pro listing that replies with a bare array is read in a single request, and each element is
// stored as it appeared in the list.
TEST_F(SectionRunnerTest, ArrayRepliesAndListElementsAreStoredAsTheyWereListed) {
    run("patchSoftwareTitles");
    auto written = index("patchSoftwareTitles");
    ASSERT_TRUE(written);
    EXPECT_THAT(ids(*written), ElementsAre("1", "2", "3"));
    EXPECT_EQ(countRequests("/api/v2/patch-software-title-configurations"), 1u);
    const auto listed = orlim::parseJson(client->get("api/v2/patch-software-title-configurations", {}, {}));
    EXPECT_EQ(stored(written->items[2].objects.at("pro")), listed[2]);

    // jcdsFiles are keyed by their file name; packages are named by packageName.
    run("jcdsFiles");
    run("packages");
    // jcdsFiles ids must match the dataset's ids in the same order.
    EXPECT_EQ(ids(*index("jcdsFiles")), data.ids("jcdsFiles"));
    EXPECT_EQ(index("packages")->items[0].name, "packages 1");
}

// Each settings section becomes a single item with the id "settings". Neither the Pro run nor the
// classic run adds a journal entry, so the journal is still empty after both.
TEST_F(SectionRunnerTest, SettingsObjectsBecomeOneSettingsItemThatIsNotJournalled) {
    const SectionSummary pro = run("ssoSettings");
    const SectionSummary classic = run("smtpServer");

    EXPECT_EQ(pro.status, SectionSummary::Status::complete);
    auto proIndex = index("ssoSettings");
    ASSERT_EQ(proIndex->items.size(), 1u);
    EXPECT_EQ(proIndex->items[0].id, "settings");
    EXPECT_EQ(proIndex->items[0].name, "Single sign-on settings");
    EXPECT_EQ(proIndex->sources, (std::map<std::string, std::string>{{"pro", "api/v3/sso"}}));
    EXPECT_EQ(stored(proIndex->items[0].objects.at("pro")), orlim::parseJson(client->get("api/v3/sso", {}, {})));

    EXPECT_EQ(classic.counts.total, 1);
    auto classicIndex = index("smtpServer");
    EXPECT_EQ(classicIndex->sources, (std::map<std::string, std::string>{{"classic", "JSSResource/smtpserver"}}));
    EXPECT_TRUE(classicIndex->items[0].objects.contains("classic"));
    EXPECT_TRUE(BackupJournal::read(work, [] { return std::nullopt; }).empty());
}

// Adding one account group makes four groups. Users come first, and the "user:" and "group:"
// prefixes keep equal numeric ids of the two kinds apart, so items[4] is "group:2". The classic
// source records both detail routes in one pattern.
TEST_F(SectionRunnerTest, AccountsListUsersBeforeGroupsWithPrefixedIds) {
    data.add(testing::FakeJamfDataset::kAccountGroups, 1);
    run("accounts");
    auto written = index("accounts");
    ASSERT_TRUE(written);
    EXPECT_THAT(ids(*written), ElementsAre("user:1", "user:2", "user:3", "group:1", "group:2", "group:3", "group:4"));
    EXPECT_EQ(written->items[4].name, "group2");
    EXPECT_EQ(countRequests("/JSSResource/accounts/groupid/4"), 1u);
    EXPECT_EQ(written->sources.at("classic"), "JSSResource/accounts/userid|groupid/{id}");
}

// Because blueprints has a detail path, each listed id is fetched once more, and the stored object
// is that detail body rather than the listed element.
TEST_F(SectionRunnerTest, ListedItemsWithADetailPathAreReadAgainFromIt) {
    run("blueprints");
    auto written = index("blueprints");
    ASSERT_TRUE(written);
    ASSERT_EQ(written->items.size(), 3u);
    const std::string id = written->items[0].id;
    EXPECT_EQ(countRequests("/api/blueprints/" + id), 1u);
    EXPECT_EQ(stored(written->items[0].objects.at("pro")), orlim::parseJson(client->get("api/blueprints/" + id, {}, {})));
    EXPECT_EQ(written->sources.at("detail"), "api/blueprints/{id}");
}

// Page 0 holds "a" and an element with no id; page 1 holds an empty id, which is treated as
// missing. Numbering uses the position in the whole listing (0, 1, 2), so the page-1 element
// becomes item-2 and not item-0.
TEST_F(SectionRunnerTest, ElementsWithoutAnIdAreNumberedByTheirPlaceInTheWholeList) {
    server.route("GET", "/api/v1/scripts", [](const testing::RecordedRequest& request) {
        const std::string page = request.queryValue("page").value_or("0");
        if (page == "0") return FakeResponse::json(R"({"totalCount":3,"results":[{"id":"a"},{"name":"x"}]})");
        return FakeResponse::json(R"({"totalCount":3,"results":[{"id":""}]})");
    });
    run("scripts");
    EXPECT_THAT(ids(*index("scripts")), ElementsAre("a", "item-1", "item-2"));
}

// A failed listing sets the section's status. 403 gives notPermitted, quoting the catalogue
// privilege. 404 gives notAvailable. 500 gives failed, with the status code in the message. In
// each case nothing is counted and no index file is written.
TEST_F(SectionRunnerTest, RefusedMissingAndBrokenListingsBecomeTheSectionsStatus) {
    struct Case {
        const char* section;
        int status;
        SectionSummary::Status expected;
        std::string message;
    };
    const Case cases[] = {
        {"accounts", 403, SectionSummary::Status::notPermitted,
         "Not permitted (HTTP 403). Add \"Read Accounts\" to the API role."},
        {"computerGroups", 403, SectionSummary::Status::notPermitted,
         "Not permitted (HTTP 403). Add \"Read Smart Computer Groups, Read Static Computer Groups\" to the API role."},
        {"scripts", 404, SectionSummary::Status::notAvailable, "Not available on this Jamf Pro version (HTTP 404)."},
        {"smtpServer", 404, SectionSummary::Status::notAvailable, "Not available on this Jamf Pro version (HTTP 404)."},
        {"teacherApp", 500, SectionSummary::Status::failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        data.setSectionStatus(c.section, c.status);
        const SectionSummary summary = run(c.section);
        EXPECT_EQ(summary.status, c.expected);
        // For the failed case, only the presence of the status code is checked, not the full
        // message text.
        if (c.message.empty()) {
            EXPECT_THAT(summary.message.value_or(""), HasSubstr("500"));
        } else {
            EXPECT_EQ(summary.message, c.message);
        }
        EXPECT_EQ(summary.counts, ChangeCounts());
        EXPECT_FALSE(summary.index);
        EXPECT_FALSE(fs::exists(work / "sections" / (std::string(c.section) + ".json")));
    }
}

// Failed object reads do not fail the section. They are recorded in list order with the name taken
// from the listing, 404 is reported as a deletion during the run, and only the one read that
// succeeded is journalled.
TEST_F(SectionRunnerTest, UnreadableObjectsBecomeItemErrorsAndTheSectionPartial) {
    server.addFault("GET", "/JSSResource/policies/id/2", Fault::withStatus(404));
    server.addFault("GET", "/JSSResource/policies/id/3", Fault::withStatus(403));

    const SectionSummary summary = run("policies");

    EXPECT_EQ(summary.status, SectionSummary::Status::partial);
    EXPECT_EQ(summary.message, "2 object(s) could not be read");
    EXPECT_EQ(summary.counts.failed, 2);
    auto written = index("policies");
    EXPECT_THAT(ids(*written), ElementsAre("1"));
    ASSERT_EQ(written->errors.size(), 2u);
    EXPECT_EQ(written->errors[0], (ItemError{"2", "policies 2", "Deleted while the backup ran (HTTP 404)"}));
    EXPECT_EQ(written->errors[1], (ItemError{"3", "policies 3", "Not permitted (HTTP 403)"}));
    EXPECT_EQ(BackupJournal::read(work, [] { return std::nullopt; }).size(), 1u);
}

// The HTML error page is reduced to its visible text on one line after the status code.
TEST_F(SectionRunnerTest, AnItemErrorQuotesTheTextOfTheServersPageOnOneLine) {
    const std::string page = "<!DOCTYPE html>\n<html><body>\n<h1>Internal Server Error</h1>\n</body></html>\n";
    server.addFault("GET", "/JSSResource/policies/id/2", Fault::withStatus(500, 1, page));

    run("policies");

    auto written = index("policies");
    ASSERT_EQ(written->errors.size(), 1u);
    EXPECT_EQ(written->errors[0].message, "Jamf Pro API request failed (500): Internal Server Error");
}

// The server answers every page with page 0. The runner notices the repeat at page 1 and fails, so
// only pages 0 and 1 are requested.
TEST_F(SectionRunnerTest, AServerThatIgnoresThePageFailsTheSectionOnceAPageRepeats) {
    data.add("scripts", 400);
    data.setRepeatsFirstPage("scripts", true);

    const SectionSummary summary = run("scripts");

    EXPECT_EQ(summary.status, SectionSummary::Status::failed);
    EXPECT_EQ(summary.message, ListingError::repeatedPage("api/v1/scripts", 1).what());
    EXPECT_EQ(pagesAsked("/api/v1/scripts"), (std::vector<std::string>{"0", "1"}));
}

// Each page carries one distinct id and the total is never reached. The runner makes exactly
// kMaxPages requests and then fails the section.
TEST_F(SectionRunnerTest, AListingThatNeverEndsIsGivenUpAtThePageCap) {
    // A total that is never reached, and every page different.
    server.route("GET", "/api/v1/scripts", [](const testing::RecordedRequest& request) {
        return FakeResponse::json(R"({"totalCount":1000000000,"results":[{"id":")" +
                                  request.queryValue("page").value_or("") + R"("}]})");
    });

    const SectionSummary summary = run("scripts");

    EXPECT_EQ(summary.status, SectionSummary::Status::failed);
    EXPECT_EQ(summary.message, ListingError::tooManyPages("api/v1/scripts", SectionRunner::kMaxPages).what());
    EXPECT_EQ(static_cast<std::int64_t>(countRequests("/api/v1/scripts")), SectionRunner::kMaxPages);
}

// The first run's journal is grouped and passed into a second run's context. That run asks only
// for the listing, reuses all three items, journals nothing new and ends its progress at 3 of 3.
TEST_F(SectionRunnerTest, AResumedRunTakesJournalledItemsOverWithoutReadingThem) {
    run("policies");
    const auto journal = BackupJournal::read(work, [] { return std::nullopt; });
    server.clearRequests();
    fs::path second = instanceFolder() / "backups" / "2025-01-02T000000Z.partial";
    RunContext resumed = context(backupJob, second);
    resumed.journaled = BackupEngine::groupJournal(journal);

    SectionSummary summary = SectionRunner(*SectionCatalog::definition("policies"), resumed).run({});

    EXPECT_EQ(summary.counts.total, 3);
    EXPECT_EQ(apiRequests(), (std::vector<std::string>{"/JSSResource/policies"}));
    EXPECT_TRUE(BackupJournal::read(second, [] { return std::nullopt; }).empty());
    const auto progress = events.all<BackupEvent::SectionProgress>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (BackupEvent::SectionProgress{"policies", 3, 3}));
}

// A repeated id keeps its first occurrence ("first") in first-seen order, and the repeat is not
// recorded as an error.
TEST_F(SectionRunnerTest, AnIdListedTwiceKeepsItsFirstItemWithoutAnError) {
    server.route("GET", "/JSSResource/policies", FakeResponse::json(
        R"({"policies":[{"id":2,"name":"first"},{"id":1},{"id":2,"name":"second"}]})"));
    run("policies");
    auto written = index("policies");
    EXPECT_THAT(ids(*written), ElementsAre("2", "1"));
    EXPECT_EQ(written->items[0].name, "first");
    EXPECT_TRUE(written->errors.empty());
}

// Server ids are percent-encoded into one path segment: slashes become %2F and a bare ".." becomes
// %2E%2E, so neither can reach another route. Both reads fail, which leaves the section partial.
TEST_F(SectionRunnerTest, IdsFromTheServerStayOneSegmentOfTheRequestPath) {
    server.route("GET", "/JSSResource/policies",
                 FakeResponse::json(R"({"policies":[{"id":"../../../api/v1/auth"},{"id":".."}]})"));
    const SectionSummary summary = run("policies");

    EXPECT_EQ(summary.status, SectionSummary::Status::partial);
    EXPECT_EQ(countRequests("/api/v1/auth"), 0u);
    EXPECT_EQ(countRequests("/JSSResource/policies/id/..%2F..%2F..%2Fapi%2Fv1%2Fauth"), 1u);
    EXPECT_EQ(countRequests("/JSSResource/policies/id/%2E%2E"), 1u);
}

TEST_F(SectionRunnerTest, ReadsNoMoreObjectsAtOnceThanTheRunAllows) {
    constexpr int kObjects = 40;
    data.add("policies", kObjects - 3);
    // Each read is held until as many are in flight as the run allows, or
    // as the runner has workers if it has more, or as are left: a runner
    // that keeps its bound fills it at once, and one that reads more at once
    // has them all in flight together. The limiter is opened wide, so that
    // only the runner's own bound holds reads back.
    std::mutex mutex;
    std::condition_variable arrivals;
    // Set under the lock for each width. The handler reads the pool's size, so the required
    // in-flight count is the larger of allowed and the pool size.
    const WorkerPool* workers = nullptr;
    int allowed = 1;
    int inFlight = 0;
    int answered = 0;
    int most = 0;
    bool stalled = false;
    server.routeMatching("GET", "/JSSResource/policies/id/(\\d+)", [&](const testing::RecordedRequest&) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++inFlight);
        arrivals.notify_all();
        const auto filled = [&] {
            const int width = std::max(allowed, static_cast<int>(workers->size()));
            // Filled once in-flight reaches the width or the number of reads still unanswered. For
            // example, with 3 objects left and a width of 5, three in flight is enough.
            return stalled || inFlight >= std::min(width, kObjects - answered);
        };
        // Only a runner that never fills its width waits this long.
        if (!arrivals.wait_for(lock, std::chrono::seconds(10), filled)) stalled = true;
        --inFlight;
        ++answered;
        arrivals.notify_all();
        return FakeResponse::json(R"({"policy":{}})");
    });
    // A width of 0 is expected to behave as 1, because allowed is set to max(width, 1).
    for (int width : {0, 2, 5}) {
        SCOPED_TRACE(width);
        WorkerPool pool;
        {
            std::lock_guard lock(mutex);
            workers = &pool;
            allowed = std::max(width, 1);
            answered = 0;
            most = 0;
        }
        BackupOptions options = backupOptions();
        options.maxConcurrentRequests = width;
        BackupJob narrow = job(options);
        RunContext narrowContext = context(narrow, work);
        narrowContext.pipeline = std::make_shared<RequestPipeline>(
            narrow.client, std::make_shared<RequestLimiter>(kObjects, 0), std::make_shared<PauseGate>(),
            narrow.retryPolicy, narrowContext.audit, [](const std::string&) {});
        SectionSummary summary = SectionRunner(*SectionCatalog::definition("policies"), narrowContext, &pool).run({});
        EXPECT_EQ(summary.counts.total, kObjects);
        std::lock_guard lock(mutex);
        // The peak must equal the allowed width exactly: a lower peak means the bound was never
        // filled, a higher one means it was exceeded.
        EXPECT_EQ(most, allowed);
        EXPECT_FALSE(stalled);
    }
    // Progress every 25 objects and at the end.
    std::vector<std::int64_t> done;
    for (const auto& p : events.all<BackupEvent::SectionProgress>()) done.push_back(p.done);
    // Each run of 40 objects reports 25, 40 and 40, so the three widths produce nine events.
    EXPECT_EQ(done, (std::vector<std::int64_t>{25, 40, 40, 25, 40, 40, 25, 40, 40}));
}

// With 5000 requests allowed, each read waits until min(kMaxWorkers, remaining) reads are in
// flight. The pool must still end at or under kMaxWorkers threads.
TEST_F(SectionRunnerTest, AHugeRequestLimitNeverMakesAThreadPerSlot) {
    constexpr int kObjects = 150;
    data.add("policies", kObjects - 3);
    // Reads are held until the runner's bound is in flight, so a runner
    // without one starts a thread for every object before any returns.
    std::mutex mutex;
    std::condition_variable arrivals;
    int inFlight = 0;
    int answered = 0;
    server.routeMatching("GET", "/JSSResource/policies/id/(\\d+)", [&](const testing::RecordedRequest&) {
        std::unique_lock lock(mutex);
        ++inFlight;
        arrivals.notify_all();
        arrivals.wait_for(lock, std::chrono::seconds(10),
                          [&] { return inFlight >= std::min(SectionRunner::kMaxWorkers, kObjects - answered); });
        --inFlight;
        ++answered;
        return FakeResponse::json(R"({"policy":{}})");
    });
    BackupOptions options = backupOptions();
    options.maxConcurrentRequests = 5000;
    BackupJob wide = job(options);
    RunContext wideContext = context(wide, work);
    WorkerPool pool;
    SectionSummary summary = SectionRunner(*SectionCatalog::definition("policies"), wideContext, &pool).run({});
    EXPECT_EQ(summary.counts.total, kObjects);
    EXPECT_LE(pool.size(), static_cast<std::size_t>(SectionRunner::kMaxWorkers));
}

// The handler for object 5 requests a stop. The run then throws Cancelled, the server drains its
// work, and no index file is written.
TEST_F(SectionRunnerTest, ACancelledReadEndsTheSectionWithoutAnIndex) {
    data.add("policies", 20);
    std::stop_source stop;
    server.route("GET", "/JSSResource/policies/id/5", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{}})");
    });

    EXPECT_THROW(run("policies", stop.get_token()), orlim::Cancelled);
    EXPECT_TRUE(server.waitIdle());
    EXPECT_FALSE(fs::exists(work / "sections" / "policies.json"));
    // 20 added records plus the fixture's three make 23, so the journal must hold fewer entries
    // than that.
    EXPECT_LT(BackupJournal::read(work, [] { return std::nullopt; }).size(), 23u);
}

}  // namespace
}  // namespace velto
