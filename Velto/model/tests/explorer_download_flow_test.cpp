// The package download of the detail pane against the fake Jamf Pro server:
// a backup made without package files, then the file fetched through the
// app model with progress, cancel and the failure texts.
#include "veltomodel/explorer_download_flow.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <orlim/byte_count.hpp>
#include <veltocore/catalog/section_catalog.hpp>
#include <veltocore/reading/object_exporter.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::DownloadFault;
using velto::testing::FakePackageRoutes;
using velto::testing::FakeResponse;
using velto::testing::ModelFixture;
using Outcome = ExplorerDownloadFlow::Outcome;
using orlim::Json;
namespace fs = std::filesystem;

// Serves as both the package file's item id in the backup and the destination file name.
constexpr const char* kFile = "Package-1.pkg";

// Reads the whole file in binary mode, so the comparison with the served content is byte for byte.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names are sorted, so the expectations do not depend on directory order.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ExplorerDownloadFlowTest : public ModelFixture {
protected:
    // Every section except packages, package files and distribution points is switched off.
    // DownloadFiles is false, so the backup records the package file without its content. The
    // fixture then looks for a NotInBackup export to download.
    void SetUp() override {
        std::string disabled;
        for (const SectionDefinition& section : SectionCatalog::all()) {
            if (section.id != "packages" && section.id != "packageFiles" && section.id != "distributionPoints") {
                // The ids are joined with commas and no leading comma, e.g. "a,b".
                disabled += (disabled.empty() ? "" : ",") + section.id;
            }
        }
        setUser("DisabledSections", disabled);
        setUser("DownloadFiles", false);
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
        m_instance = model().instanceService().instances->at(0);
        model().runService().startBackup(m_instance, false, false);
        auto run = model().runService().run(m_instance.id);
        runToEnd(run);
        // The message is printed with the failure, so a backup that did not finish shows why.
        ASSERT_EQ(run->status->kind, BackupRun::Status::Kind::finished) << run->status->message;
        const fs::path folder = backupRoot() / m_instance.descriptor().slug;
        m_reader = std::make_shared<BackupReader>(*BackupReader::open(BackupRepository(folder),
                                                                      run->status->manifest->backupID, "en_US"));
        for (const ObjectExport& offer : ObjectExporter::exports(row(), *m_reader)) {
            // Only the content kind is checked. If several exports are NotInBackup, the last one
            // is kept.
            if (std::holds_alternative<ObjectExport::NotInBackup>(offer.content)) m_offer = offer;
        }
        ASSERT_TRUE(m_offer);
        fs::create_directories(m_destination.parent_path());
        // The placeholder "old" lets the failure tests check that the destination was left
        // unchanged.
        std::ofstream(m_destination) << "old";
    }

    BackupReader::Entry row() const {
        // Searches the packageFiles entries for kFile. A miss records a non-fatal failure and
        // returns an empty entry.
        for (const BackupReader::Entry& entry : m_reader->entries("packageFiles")) {
            if (entry.item.id == kFile) return entry;
        }
        ADD_FAILURE() << "no row for " << kFile;
        return {};
    }
    FakePackageRoutes& packages() { return *m_data.packageRoutes(); }
    std::string dpPath() const {
        // Removing the server's base URL from the distribution point URL gives the request path
        // the fake server sees. The path is used both to add faults and to look for requests.
        return m_data.distributionPointURL().substr(m_server.baseUrl().size()) + "/Packages/" + kFile;
    }

    // Runs one download to its end and returns how it ended.
    Outcome download(ExplorerDownloadFlow& flow) {
        std::optional<Outcome> outcome;
        // start must accept the offer. The callback stores how the download ended, and the main
        // thread runs until that arrives.
        EXPECT_TRUE(flow.start(*m_offer, m_destination, [&](Outcome o) { outcome = std::move(o); }));
        m_main.runUntil([&] { return outcome.has_value(); });
        EXPECT_FALSE(flow.isRunning());
        return *outcome;
    }
    std::unique_ptr<ExplorerDownloadFlow> flow() {
        return std::make_unique<ExplorerDownloadFlow>(model(), m_main, m_instance.descriptor().slug, m_reader);
    }
    // The destination still holds the placeholder, and no partial file lies beside it.
    void expectOldFileOnly() {
        EXPECT_EQ(contents(m_destination), "old");
        EXPECT_EQ(names(m_destination.parent_path()), (std::vector<std::string>{kFile}));
    }

    InstanceConfig m_instance;
    std::shared_ptr<BackupReader> m_reader;
    std::optional<ObjectExport> m_offer;
    fs::path m_destination = m_temp / "Downloads" / kFile;
};

TEST_F(ExplorerDownloadFlowTest, SuccessReplacesTheDestinationAndLeavesNoPartialFile) {
    auto flowUnderTest = flow();
    const auto& missing = std::get<ObjectExport::NotInBackup>(m_offer->content);
    ASSERT_TRUE(missing.size);
    // The check is allowed, and its text includes the package size formatted by formatByteCount.
    const ExplorerDownloadFlow::Check check = flowUnderTest->check(*m_offer);
    EXPECT_TRUE(check.allowed);
    EXPECT_EQ(check.text, std::string(kFile) + " (" + orlim::formatByteCount(*missing.size) +
                              ") is not in this backup \u2014 package files were switched off, not reachable, or "
                              "failed. Velto can download it now from the distribution point (read-only) and save "
                              "it where you choose. It is not added to the backup.");

    std::vector<ExplorerDownloadFlow::Progress> shown;
    // Only non-empty progress values are recorded, so the list holds the steps shown while the
    // download ran.
    flowUnderTest->progress.observe([&](const auto& p) { if (p) shown.push_back(*p); });
    const Outcome outcome = download(*flowUnderTest);
    EXPECT_EQ(outcome.kind, Outcome::Kind::succeeded);
    EXPECT_EQ(outcome.destination, m_destination);
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_EQ(contents(m_destination), packages().content(kFile));
    // The download folder holds only the destination, so no partial file was left behind.
    EXPECT_EQ(names(m_destination.parent_path()), (std::vector<std::string>{kFile}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().headline(), std::string("Downloading ") + kFile);
    // The first step starts at 0 bytes and already carries the expected size. No step exceeds that
    // size, and progress is empty again at the end.
    EXPECT_EQ(shown.front().bytes, 0);
    EXPECT_EQ(shown.front().expected, missing.size);
    for (const auto& step : shown) EXPECT_LE(step.bytes, *missing.size);
    EXPECT_FALSE(flowUnderTest->progress->has_value());
}

TEST_F(ExplorerDownloadFlowTest, CancelMidTransferLeavesNothingAndNoError) {
    // The file's first bytes arrive, then the server holds the rest back
    // until the test lets it go. The server's thread may still be leaving the
    // wait when the test ends, so what it touches is shared, not on the stack.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::string bytes;
    };
    auto gate = std::make_shared<Gate>();
    gate->bytes = packages().content(kFile);
    const auto producer = [gate](std::uint64_t offset, std::uint64_t length) {
        // Bytes below offset 4096 are served at once. A request starting at 4096 or later blocks
        // until the test sets release.
        if (offset >= 4096) {
            std::unique_lock lock(gate->mutex);
            gate->released.wait(lock, [&] { return gate->release; });
        }
        // Below 4096 the length is cut off at 4096, so the first reply ends exactly there: offset
        // 1000 with length 8192 returns 3096 bytes.
        return gate->bytes.substr(offset,
                                  std::min<std::uint64_t>(length, offset < 4096 ? 4096 - offset : length));
    };
    packages().putOnCloud({kFile});
    m_server.route("GET", std::string(FakePackageRoutes::kStoragePath) + kFile,
                   FakeResponse::generated(gate->bytes.size(), producer), false);
    // The destination is removed first, so after the cancel the folder must be completely empty.
    fs::remove(m_destination);

    auto flowUnderTest = flow();
    std::optional<Outcome> outcome;
    ASSERT_TRUE(flowUnderTest->start(*m_offer, m_destination, [&](Outcome o) { outcome = std::move(o); }));
    // The test waits until some bytes have arrived, so the cancel lands in the middle of the
    // transfer.
    m_main.runUntil([&] { return flowUnderTest->progress->has_value() && flowUnderTest->progress->value().bytes > 0; });
    flowUnderTest->cancel();
    // cancel() marks the progress as cancelling straight away, before any outcome arrives.
    EXPECT_TRUE(flowUnderTest->progress->value().cancelling);
    m_main.runUntil([&] { return outcome.has_value(); });
    {
        std::lock_guard lock(gate->mutex);
        // Release happens only after the outcome, so the server's blocked request can end. The
        // shared gate keeps the data alive for it.
        gate->release = true;
    }
    gate->released.notify_all();
    EXPECT_EQ(outcome->kind, Outcome::Kind::cancelled);
    EXPECT_TRUE(outcome->message.empty());
    EXPECT_FALSE(flowUnderTest->progress->has_value());
    EXPECT_TRUE(names(m_destination.parent_path()).empty());
    // Not one request to the distribution point after the cancel.
    for (const auto& request : m_server.requests()) EXPECT_NE(request.path(), dpPath());
    settle();
}

TEST_F(ExplorerDownloadFlowTest, EverySourceFailingGivesOneLineEach) {
    // Both sources answer 404. The message has one line per source, the cloud first, and the old
    // file stays.
    packages().setCloudReply(kFile, FakeResponse::json("{}", 404));
    packages().addDownloadFault(dpPath(), DownloadFault::withStatus(404, -1));
    auto flowUnderTest = flow();
    const Outcome outcome = download(*flowUnderTest);
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(outcome.message,
              "Download failed:\n"
              "cloud distribution point: Jamf Pro API request failed (404): {}\n"
              "distribution point distributionPoints 1: File not found on the distribution point (HTTP 404)");
    expectOldFileOnly();
}

TEST_F(ExplorerDownloadFlowTest, AWrongDigestIsRefusedOnEverySource) {
    packages().putOnCloud({kFile});
    // Both sources serve wrong bytes, and each is refused on the hash check.
    packages().addDownloadFault(std::string(FakePackageRoutes::kStoragePath) + kFile, DownloadFault::wrongBytes(-1));
    packages().addDownloadFault(dpPath(), DownloadFault::wrongBytes(-1));
    auto flowUnderTest = flow();
    const Outcome outcome = download(*flowUnderTest);
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(outcome.message,
              "Download failed:\n"
              "cloud distribution point: Content differs from the hash Jamf Pro records for this package\n"
              "distribution point distributionPoints 1: Content differs from the hash Jamf Pro records for this "
              "package");
    expectOldFileOnly();
}

TEST_F(ExplorerDownloadFlowTest, WhereBackupsAreOffNothingIsAskedOfTheServer) {
    auto flowUnderTest = flow();
    // Backups are switched off after the flow was created, and the recorded requests are cleared.
    // Any request seen later was made by check or start.
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}, {"AllowBackups", false}});
    model().instanceService().reload();
    settle();
    m_server.clearRequests();

    const ExplorerDownloadFlow::Check check = flowUnderTest->check(*m_offer);
    EXPECT_FALSE(check.allowed);
    EXPECT_EQ(check.text,
              std::string(kFile) + " is not in this backup, and this Mac is not allowed to read from Jamf Pro.");
    // Switched off after the confirmation: the start ends cancelled, silently.
    const Outcome outcome = download(*flowUnderTest);
    EXPECT_EQ(outcome.kind, Outcome::Kind::cancelled);
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_TRUE(m_server.requests().empty());
    expectOldFileOnly();
}

TEST_F(ExplorerDownloadFlowTest, AnInstanceNotSetUpHereIsRefused) {
    // This slug is not among the configured instances. check refuses, and start returns false
    // without ever calling its callback.
    ExplorerDownloadFlow download(model(), m_main, "other.example.com", m_reader);
    const ExplorerDownloadFlow::Check check = download.check(*m_offer);
    EXPECT_FALSE(check.allowed);
    EXPECT_EQ(check.text, std::string(kFile) +
                              " is not in this backup. To download it from Jamf Pro, set this instance up on this "
                              "Mac first.");
    EXPECT_FALSE(download.start(*m_offer, m_destination, [](Outcome) { FAIL(); }));
    EXPECT_FALSE(download.isRunning());
    expectOldFileOnly();
}

TEST(ExplorerDownloadFlowTexts, QuestionProgressAndSuggestedName) {
    const ObjectExport unsized{"Package file (not in this backup)", "a.pkg", ObjectExport::NotInBackup{"a.pkg", {}}};
    EXPECT_TRUE(ExplorerDownloadFlow::question(unsized).starts_with("a.pkg is not in this backup \u2014 "));
    // suggestedName turns the slashes into dashes: "../../etc/x.pkg" becomes "..-..-etc-x.pkg".
    const ObjectExport hostile{"Package file (not in this backup)", "../../etc/x.pkg",
                               ObjectExport::NotInBackup{"../../etc/x.pkg", 3}};
    EXPECT_EQ(ExplorerDownloadFlow::suggestedName(hostile), "..-..-etc-x.pkg");

    struct Case {
        std::int64_t bytes;
        std::optional<std::int64_t> expected;
        bool determinate;
        double fraction;
        std::string caption;
    };
    // A missing or zero expected size makes progress indeterminate with fraction 0. 500 of 1000
    // gives 0.5, and 3000 of 1000 is capped at 1.0.
    const std::vector<Case> cases{
        {0, std::nullopt, false, 0, "Zero KB"},
        {500, 0, false, 0, "500 bytes of Zero KB"},
        {500, 1000, true, 0.5, "500 bytes of 1 KB"},
        {3000, 1000, true, 1.0, "3 KB of 1 KB"},
    };
    for (const Case& c : cases) {
        const ExplorerDownloadFlow::Progress progress{"a.pkg", c.bytes, c.expected, false};
        EXPECT_EQ(progress.determinate(), c.determinate) << c.caption;
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction) << c.caption;
        EXPECT_EQ(progress.caption(), c.caption);
    }
}

}  // namespace
