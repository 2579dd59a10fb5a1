// The device sections against the fake Jamf Pro server: the paged inventory
// listings, reuse of unchanged devices from the parent backup by their
// inventory markers, Classic API records, the mobile-device fallback listing
// and the placeholders of a simulation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <orlim/json.hpp>

#include "engine/backup_run_fixture.hpp"
#include "archive/backup_journal.hpp"
#include "engine/listing_error.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "engine/section_runner.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::Fault;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// ID of the parent backup. Tests pass it as the parent so the runner finds the index that
// backUpParent wrote.
constexpr const char* kParent = "2025-01-01T000000Z";

// Runs one catalog section at a time through SectionRunner. It uses a published parent folder and
// a .partial work folder, both under the instance's backups folder.
class DeviceSectionsTest : public testing::BackupRunFixture {
protected:
    // A new RunContext is built on every call. parent names the backup to compare with, and reuse
    // lets unchanged devices be taken from that backup.
    SectionSummary run(const std::string& section, const BackupJob& job, const fs::path& folder,
                       std::optional<std::string> parent = std::nullopt, bool reuse = true) {
        RunContext ctx = context(job, folder, std::move(parent), reuse);
        return SectionRunner(*SectionCatalog::definition(section), ctx).run({});
    }

    // The parent backup's index, written where a published backup keeps it.
    void backUpParent(const std::string& section, const BackupJob& job) {
        // Writes with no parent into the published folder, then clears the recorded requests so
        // later counts see only the run under test.
        run(section, job, parentFolder);
        server.clearRequests();
    }

    // Returns nullopt when no index was written. The loader's callback supplies no value.
    std::optional<SectionIndex> index(const std::string& section, const fs::path& folder) const {
        return BackupRepository::loadIndex(folder, section, [] { return std::nullopt; });
    }

    const IndexItem& item(const SectionIndex& index, const std::string& id) const {
        for (const auto& item : index.items) {
            if (item.id == id) return item;
        }
        // Throws out_of_range naming the missing id, so the test fails instead of reading a bad
        // reference.
        throw std::out_of_range("no item " + id);
    }

    // The device record paths requested, without the listing.
    std::vector<std::string> recordRequests() const {
        // Drops the three listing forms by matching them with their '?', so record paths such as
        // computers-inventory-detail/3 are kept.
        std::vector<std::string> paths;
        for (const auto& target : apiRequests()) {
            if (target.find("computers-inventory?") == std::string::npos && target.find("mobile-devices?") == std::string::npos &&
                target.find("mobile-devices/detail?") == std::string::npos) {
                paths.push_back(target);
            }
        }
        return paths;
    }

    fs::path parentFolder = instanceFolder() / "backups" / kParent;
    fs::path work = instanceFolder() / "backups" / "2025-02-01T000000Z.partial";
};

TEST_F(DeviceSectionsTest, AFirstRunReadsEveryDevicesRecordsAndKeepsItsMarker) {
    const SectionSummary summary = run("computers", job(), work);

    EXPECT_EQ(summary.status, SectionSummary::Status::complete);
    auto listing = server.requests("GET", "/api/v1/computers-inventory");
    ASSERT_EQ(listing.size(), 1u);
    // A single page request covers all five devices: page 0 of 500, GENERAL section only, sorted
    // by ascending id.
    EXPECT_EQ(listing[0].queryItems(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"page", "0"}, {"page-size", "500"}, {"section", "GENERAL"}, {"sort", "id:asc"}}));
    auto written = index("computers", work);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->items.size(), 5u);
    const IndexItem& third = item(*written, "3");
    EXPECT_EQ(third.name, "Mac-000003");
    // The marker comes from the listing and is kept on the item so a later run can compare it.
    EXPECT_EQ(third.marker, data.marker("computers", "3"));
    EXPECT_EQ(third.objects.size(), 2u);
    RunContext ctx = context(job(), work);
    // Stored objects are compared with fresh reads as parsed JSON, so formatting differences do
    // not count.
    EXPECT_EQ(orlim::parseJson(ctx.store.object(third.objects.at("pro"))),
              orlim::parseJson(client->get("api/v1/computers-inventory-detail/3", {}, {})));
    EXPECT_EQ(orlim::parseJson(ctx.store.object(third.objects.at("classic"))),
              orlim::parseJson(client->get("JSSResource/computers/id/3", {}, {})));
    EXPECT_EQ(written->sources, (std::map<std::string, std::string>{
                                    {"list", "api/v1/computers-inventory"},
                                    {"pro", "api/v1/computers-inventory-detail/{id}"},
                                    {"classic", "JSSResource/computers/id/{id}"}}));
    // Each device's detail record is read exactly once.
    EXPECT_EQ(countRequests("/api/v1/computers-inventory-detail/5"), 1u);
}

TEST_F(DeviceSectionsTest, OnlyDevicesWithANewMarkerAreReadAgain) {
    backUpParent("computers", job());
    data.touch("computers", "2");
    data.change("computers", "3");
    data.remove("computers", "5");
    data.add("computers", 1);

    const SectionSummary summary = run("computers", job(), work, kParent);

    // Devices 2, 3 and the added device 6 are read, each with both records. Devices 1 and 4 are
    // not read.
    EXPECT_THAT(recordRequests(), UnorderedElementsAre("/api/v1/computers-inventory-detail/2",
                                                       "/JSSResource/computers/id/2",
                                                       "/api/v1/computers-inventory-detail/3",
                                                       "/JSSResource/computers/id/3",
                                                       "/api/v1/computers-inventory-detail/6",
                                                       "/JSSResource/computers/id/6"));
    auto written = index("computers", work);
    EXPECT_EQ(item(*written, "1").change, IndexItem::Change::unchanged);
    const auto parent = index("computers", parentFolder);
    const IndexItem& kept = item(*parent, "1");
    // Device 1 carries the parent's objects and marker unchanged.
    EXPECT_EQ(item(*written, "1").objects, kept.objects);
    EXPECT_EQ(item(*written, "1").marker, kept.marker);
    EXPECT_EQ(item(*written, "2").change, IndexItem::Change::changed);
    EXPECT_EQ(item(*written, "3").change, IndexItem::Change::changed);
    EXPECT_EQ(item(*written, "6").change, IndexItem::Change::new_);
    EXPECT_EQ(written->removed, (std::vector<RemovedItem>{RemovedItem{"5", "Mac-000005"}}));
    // Five items: one new (6), two changed (2 and 3), two unchanged (1 and 4), one removed (5) and
    // no failures.
    EXPECT_EQ(summary.counts, (ChangeCounts{5, 1, 2, 2, 1, 0}));
}

TEST_F(DeviceSectionsTest, OnlyDevicesReadAreJournalledAndAResumeTakesTheOthersOverAgain) {
    backUpParent("computers", job());
    data.change("computers", "3");
    run("computers", job(), work, kParent);
    const auto first = index("computers", work);
    ASSERT_TRUE(first);

    std::map<std::string, IndexItem> journalled;
    // Gathers this section's journal entries, keyed by item id.
    for (auto& entry : BackupJournal::read(work, [] { return std::nullopt; })) {
        if (entry.section == "computers") journalled.emplace(entry.item.id, std::move(entry.item));
    }
    // Only device 3, the one actually read, is journalled; reused devices are not.
    EXPECT_THAT(journalled, ElementsAre(::testing::Key("3")));

    // A resumed attempt: the journalled device is taken as it was, the
    // others from the parent again, and nothing is read.
    server.clearRequests();
    const fs::path again = instanceFolder() / "backups" / "2025-02-02T000000Z.partial";
    RunContext ctx = context(job(), again, kParent);
    // Seeds the resumed run's journal with the computers entries gathered above.
    ctx.journaled["computers"] = journalled;
    SectionRunner(*SectionCatalog::definition("computers"), ctx).run({});
    EXPECT_THAT(recordRequests(), ::testing::IsEmpty());
    // The resumed index matches the first run's items exactly.
    EXPECT_EQ(index("computers", again)->items, first->items);
}

TEST_F(DeviceSectionsTest, ReuseNeedsEveryRecordTheRunWantsStillInTheStore) {
    BackupOptions proOnly = backupOptions();
    proOnly.includeClassicDeviceRecords = false;
    backUpParent("computers", job(proOnly));
    // Classic records switched on: every parent item lacks one.
    run("computers", job(), work, kParent);
    // Ten requests: five devices times two records. No parent item has the classic record this run
    // wants, so none is reused.
    EXPECT_EQ(recordRequests().size(), 10u);

    // One device's stored record gone: that device alone is read again.
    server.clearRequests();
    RunContext ctx = context(job(proOnly), work);
    const auto parent = index("computers", parentFolder);
    const std::string name = item(*parent, "4").objects.at("pro");
    // Deletes the stored file behind device 4's pro object; the index entry still names it.
    fs::remove(ctx.store.objectURL(name));
    run("computers", job(proOnly), instanceFolder() / "backups" / "third.partial", kParent);
    // Only device 4 is read again, and only its pro record, because this run also leaves classic
    // records out.
    EXPECT_THAT(recordRequests(), ElementsAre("/api/v1/computers-inventory-detail/4"));
}

TEST_F(DeviceSectionsTest, EveryDeviceIsReadWhenReuseIsOff) {
    backUpParent("computers", job());
    BackupOptions force = backupOptions();
    // forceFullDeviceRefresh reads every device even though all markers match.
    force.forceFullDeviceRefresh = true;
    run("computers", job(force), work, kParent);
    EXPECT_EQ(recordRequests().size(), 10u);

    server.clearRequests();
    // A parent sealed differently from this run.
    run("computers", job(), instanceFolder() / "backups" / "third.partial", kParent, false);
    // With reuse passed as false, all ten records are read again.
    EXPECT_EQ(recordRequests().size(), 10u);
}

TEST_F(DeviceSectionsTest, ASimulationRecordsPlaceholdersWithoutReadingDevices) {
    backUpParent("computers", job());
    data.touch("computers", "2");
    // The listing is replaced. Device 1 keeps its parent marker. Device 2 has a new name and its
    // touched marker. Device 9 has no reportDate.
    server.route("GET", "/api/v1/computers-inventory", [this](const testing::RecordedRequest&) {
        return FakeResponse::json(R"({"totalCount":2,"results":[{"id":"1","general":{"name":"Mac-000001","reportDate":")" +
                                  data.marker("computers", "1") +
                                  R"("}},{"id":"2","general":{"name":"Renamed","reportDate":")" +
                                  data.marker("computers", "2") + R"("}},{"id":"9","general":{"name":"No marker"}}]})");
    });
    BackupJob simulation = job();
    simulation.simulationDirectory = dir / "simulation";

    run("computers", simulation, dir / "simulation" / "2025-02-01T000000Z", kParent);

    // A simulation reads no device records at all.
    EXPECT_TRUE(recordRequests().empty());
    auto written = index("computers", dir / "simulation" / "2025-02-01T000000Z");
    ASSERT_TRUE(written);
    EXPECT_EQ(item(*written, "1").change, IndexItem::Change::unchanged);
    EXPECT_EQ(item(*written, "2").objects,
              (std::map<std::string, std::string>{{"pro", "unread:" + data.marker("computers", "2")}}));
    EXPECT_EQ(item(*written, "2").name, "Renamed");
    EXPECT_EQ(item(*written, "2").change, IndexItem::Change::changed);
    // Without a marker the placeholder ends in "-", and an id absent from the parent is new.
    EXPECT_EQ(item(*written, "9").objects, (std::map<std::string, std::string>{{"pro", "unread:-"}}));
    EXPECT_EQ(item(*written, "9").change, IndexItem::Change::new_);
}

TEST_F(DeviceSectionsTest, ListingsAreReadPageByPageUntilTheTotalAShortPageOrARepeat) {
    // Pages of `sizes` devices, numbered on from page to page, with or
    // without a total; `repeat` sends page 0 for every page.
    struct Case {
        // Number of devices on each page; a page number past the end gives an empty page.
        std::vector<int> sizes;
        // Whether each reply carries totalCount, which is the sum of all sizes.
        bool withTotal;
        bool repeat;
        // Expected number of indexed items, then the page numbers expected to be requested, then
        // the expected failure message if any.
        std::size_t items;
        std::vector<std::string> pages;
        std::optional<std::string> failure;
    };
    const std::string path = "api/v1/computers-inventory";
    // Stopping rules: (1) the total of 1120 is reached after 500 + 500 + 120; (2) with no total,
    // the empty third page ends at 1000; (3) the short 499-item page stops before page 2, giving
    // 999; (4) a repeated page 0 at page 1 fails with repeatedPage.
    const std::vector<Case> cases{
        {{500, 500, 120}, true, false, 1120, {"0", "1", "2"}, std::nullopt},
        {{500, 500, 0}, false, false, 1000, {"0", "1", "2"}, std::nullopt},
        {{500, 499, 500}, false, false, 999, {"0", "1"}, std::nullopt},
        {{500, 500}, true, true, 0, {"0", "1"}, ListingError::repeatedPage(path, 1).what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        server.route("GET", "/" + path, [&c](const testing::RecordedRequest& request) {
            // first is the sum of the earlier pages' sizes, so ids carry on across pages. For
            // example, page 1 of {500, 500, 120} starts at id 501.
            const std::size_t page = c.repeat ? 0 : std::stoul(request.queryValue("page").value_or("0"));
            int total = 0, first = 0;
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                if (i < page) first += c.sizes[i];
                total += c.sizes[i];
            }
            orlim::Json results = orlim::Json::array();
            for (int i = 0; page < c.sizes.size() && i < c.sizes[page]; ++i) {
                const std::string id = std::to_string(first + i + 1);
                results.push_back({{"id", id}, {"general", {{"name", "Mac " + id}, {"reportDate", "r" + id}}}});
            }
            orlim::Json reply{{"results", results}};
            if (c.withTotal) reply["totalCount"] = total;
            return FakeResponse::json(reply.dump());
        });
        server.clearRequests();
        BackupJob simulation = job();
        simulation.simulationDirectory = dir / "simulation";
        const fs::path folder = dir / "simulation" / "2025-02-01T000000Z";
        // Removed before each case so the new index does not mix with the previous case's files.
        fs::remove_all(folder);

        const SectionSummary summary = run("computers", simulation, folder);

        std::vector<std::string> pages;
        for (const auto& request : server.requests("GET", "/" + path)) pages.push_back(*request.queryValue("page"));
        EXPECT_EQ(pages, c.pages);
        if (c.failure) {
            EXPECT_EQ(summary.status, SectionSummary::Status::failed);
            EXPECT_EQ(summary.message, *c.failure);
            continue;
        }
        auto written = index("computers", folder);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->items.size(), c.items);
        // The last item carries the highest id, with its name and marker, so every page was taken
        // in order.
        EXPECT_EQ(written->items.back().id, std::to_string(c.items));
        EXPECT_EQ(written->items.back().name, "Mac " + std::to_string(c.items));
        EXPECT_EQ(written->items.back().marker, "r" + std::to_string(c.items));
    }
}

TEST_F(DeviceSectionsTest, MobileDevicesFallBackToThePlainListingWhereTheDetailedOneIsMissing) {
    // Makes the detailed mobile-device listing unavailable, so the section must fall back to the
    // plain listing.
    data.setMobileDetailListing(false);
    run("mobileDevices", job(), work);

    auto fallback = server.requests("GET", "/api/v2/mobile-devices");
    ASSERT_EQ(fallback.size(), 1u);
    // The fallback listing asks only for paging, with no section or sort parameters.
    EXPECT_EQ(fallback[0].queryItems(),
              (std::vector<std::pair<std::string, std::string>>{{"page", "0"}, {"page-size", "500"}}));
    auto written = index("mobileDevices", work);
    ASSERT_EQ(written->items.size(), 4u);
    EXPECT_EQ(item(*written, "2").name, "iPad-000002");
    // The plain listing gives no marker, so a later run cannot reuse these devices by marker.
    EXPECT_FALSE(item(*written, "2").marker);
    EXPECT_EQ(written->sources.at("list"), "api/v2/mobile-devices");
    EXPECT_EQ(written->sources.at("pro"), "api/v2/mobile-devices/{id}/detail");
    EXPECT_EQ(countRequests("/api/v2/mobile-devices/3/detail"), 1u);
    EXPECT_EQ(countRequests("/JSSResource/mobiledevices/id/3"), 1u);
}

TEST_F(DeviceSectionsTest, AClassicRecordThatIsRefusedOrGoneIsLeftOutWithoutAnError) {
    server.addFault("GET", "/JSSResource/mobiledevices/id/1", Fault::withStatus(404));
    server.addFault("GET", "/JSSResource/mobiledevices/id/2", Fault::withStatus(403));
    server.addFault("GET", "/api/v2/mobile-devices/3/detail", Fault::withStatus(404));

    const SectionSummary summary = run("mobileDevices", job(), work);

    auto written = index("mobileDevices", work);
    // A 404 or a 403 on a classic record just leaves classic out of the item; the pro record is
    // still kept.
    EXPECT_EQ(item(*written, "1").objects.count("classic"), 0u);
    EXPECT_EQ(item(*written, "2").objects.count("classic"), 0u);
    EXPECT_EQ(item(*written, "2").objects.count("pro"), 1u);
    EXPECT_EQ(item(*written, "4").objects.size(), 2u);
    // The only error is the missing pro detail of device 3. That single error makes the section
    // partial.
    ASSERT_EQ(written->errors.size(), 1u);
    EXPECT_EQ(written->errors[0].message, "Deleted while the backup ran (HTTP 404)");
    EXPECT_EQ(summary.status, SectionSummary::Status::partial);
}

TEST_F(DeviceSectionsTest, AListingThatIsNotAListGivesAnEmptySection) {
    backUpParent("computers", job());
    // The reply is a JSON object with no results array.
    server.route("GET", "/api/v1/computers-inventory", FakeResponse::json(R"({"message":"maintenance"})"));

    const SectionSummary summary = run("computers", job(), work, kParent);

    // The section still completes, with no items or sources, and all five parent devices are
    // listed as removed.
    EXPECT_EQ(summary.status, SectionSummary::Status::complete);
    auto written = index("computers", work);
    EXPECT_TRUE(written->items.empty());
    EXPECT_TRUE(written->sources.empty());
    EXPECT_EQ(written->removed.size(), 5u);
}

TEST_F(DeviceSectionsTest, ARefusedListingNamesTheDevicePrivilege) {
    data.setSectionStatus("computers", 403);
    data.setSectionStatus("mobileDevices", 404);
    // The 403 message names the API role privilege the section needs.
    EXPECT_EQ(run("computers", job(), work).message, "Not permitted (HTTP 403). Add \"Read Computers\" to the API role.");
    // Both listings of mobile devices are missing.
    const SectionSummary mobile = run("mobileDevices", job(), work);
    EXPECT_EQ(mobile.status, SectionSummary::Status::notAvailable);
    // The plain listing is asked once, after the detailed one failed, before the section reports
    // notAvailable.
    EXPECT_EQ(countRequests("/api/v2/mobile-devices"), 1u);
}

}  // namespace
}  // namespace velto
