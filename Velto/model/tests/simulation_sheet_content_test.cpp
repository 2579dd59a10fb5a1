/*
 * Tests SimulationSheetContent::of, which turns the outcome of a simulated backup into the sheet's
 * headline, symbol, tone, description, figures and the sections that need attention. Most tests
 * build an outcome by hand with section() and outcome(); the last runs a real simulation through
 * the model and opens its report through a recording opener, so the calls can be checked without
 * opening anything. Locale and time zone are passed in, so dates and numbers come out the same on
 * any machine.
 */
#include "veltomodel/simulation_sheet_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "recording_file_opener.hpp"

namespace {

using namespace velto;
using Status = SectionSummary::Status;
using Figures = std::vector<std::pair<std::string, std::string>>;

// Every section counts 4 objects, all unchanged, so only status and the removed count differ
// between cases; removed feeds the sheet's Removed total.
SectionSummary section(const std::string& id, Status status, std::int64_t removed = 0) {
    SectionSummary summary;
    summary.id = id;
    summary.title = "Title " + id;
    summary.status = status;
    summary.counts.total = 4;
    summary.counts.unchanged = 4;
    summary.counts.removed = removed;
    return summary;
}

// Fixed figures for the sheet: a 75-second span, 1,500,000 bytes to download and set totals.
// parent is the backup id compared against; none means there was no backup yet.
BackupRun::SimulationOutcome outcome(std::vector<SectionSummary> sections,
                                     std::optional<std::string> parent = std::nullopt) {
    BackupRun::SimulationOutcome result;
    result.manifest.instance.name = "Acme";
    result.manifest.parentBackupID = std::move(parent);
    result.manifest.sections = std::move(sections);
    result.manifest.startedAt = orlim::SysTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14));
    result.manifest.finishedAt = result.manifest.startedAt + std::chrono::seconds(75);
    result.manifest.totals.objects = 1234;
    result.manifest.totals.newOrChangedObjects = 5;
    result.manifest.totals.requests = 2048;
    result.bytesToDownload = 1'500'000;
    return result;
}

TEST(SimulationSheetContentTest, AWarningLeadsWithNotPermittedThenFailedSections) {
    // Removed sums the sections, 1 + 2 + 0 + 3 = 6. A failed or not-permitted section makes the
    // result a warning; needsAttention lists notPermitted before failed whatever their input
    // order, and leaves out partial and complete.
    const auto content = SimulationSheetContent::of(
        outcome({section("f", Status::failed, 1), section("ok", Status::complete, 2),
                 section("np", Status::notPermitted), section("p", Status::partial, 3)},
                "2026-12-01T093015Z"),
        "en_US", "UTC");
    EXPECT_FALSE(content.wouldSucceed);
    EXPECT_EQ(content.headline, "A backup would finish with warnings");
    EXPECT_EQ(content.symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(content.tone, SectionLine::Tone::orange);
    // The parent id is read as a moment and shown in the given locale and time zone, with a narrow
    // no-break space before AM.
    EXPECT_EQ(content.description,
              "Simulation of Acme: Jamf Pro was read and compared with the backup of Dec 1, 2026, 9:30\u202fAM. "
              "Nothing was written to the backup folder and no files were downloaded.");
    // 1,500,000 bytes reads as 1.5 MB and 75 seconds as 1m 15s; the other figures are the totals
    // as plain digits.
    EXPECT_EQ(content.figures, (Figures{{"Objects", "1234"},
                                        {"New or changed", "5"},
                                        {"Removed", "6"},
                                        {"Files to download", "1.5 MB"},
                                        {"API requests used", "2048"},
                                        {"Duration", "1m 15s"}}));
    ASSERT_EQ(content.needsAttention.size(), 2u);
    EXPECT_EQ(content.needsAttention[0].id, "np");
    EXPECT_EQ(content.needsAttention[1].id, "f");
}

TEST(SimulationSheetContentTest, PartialAndMissingSectionsStillSucceed) {
    // Partial, not-available and disabled sections still count as success and need no attention;
    // with no parent the description says there was nothing to compare with, and an exact hour
    // reads as 1h.
    auto made = outcome({section("p", Status::partial), section("na", Status::notAvailable),
                         section("off", Status::disabled)});
    made.manifest.finishedAt = made.manifest.startedAt + std::chrono::hours(1);
    const auto content = SimulationSheetContent::of(made, "en_US", "UTC");
    EXPECT_TRUE(content.wouldSucceed);
    EXPECT_EQ(content.headline, "A backup would succeed");
    EXPECT_EQ(content.symbol, "checkmark.seal.fill");
    EXPECT_EQ(content.tone, SectionLine::Tone::green);
    EXPECT_TRUE(content.needsAttention.empty());
    EXPECT_NE(content.description.find("compared with nothing (there is no backup yet)."), std::string::npos);
    EXPECT_EQ(content.figures.back(), (std::pair<std::string, std::string>{"Duration", "1h"}));
}

TEST(SimulationSheetContentTest, AParentThatIsNoMomentIsShownAsItIs) {
    // A trailing character stops the id parsing as a moment, so it is shown as given rather than
    // dropped or reformatted.
    const auto content = SimulationSheetContent::of(outcome({}, "2026-12-01T093015Zx"), "en_US", "UTC");
    EXPECT_NE(content.description.find("compared with the backup of 2026-12-01T093015Zx."), std::string::npos);
}

TEST(SimulationSheetContentTest, ReportButtonsFollowTheWrittenReports) {
    // hasReport and hasSecurityReport each follow only their own path: setting the security report
    // alone leaves hasReport false.
    auto made = outcome({});
    EXPECT_FALSE(SimulationSheetContent::of(made).hasReport);
    EXPECT_FALSE(SimulationSheetContent::of(made).hasSecurityReport);
    made.securityReport = "/tmp/s.pdf";
    EXPECT_FALSE(SimulationSheetContent::of(made).hasReport);
    EXPECT_TRUE(SimulationSheetContent::of(made).hasSecurityReport);
}

class SimulationSheetContentModelTest : public velto::testing::ModelFixture {};

TEST_F(SimulationSheetContentModelTest, ARealSimulationGivesItsFiguresAndOpensItsReports) {
    forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
    auto opener = std::make_shared<velto::testing::RecordingFileOpener>();
    // Assigning m_opener routes file opening to the recorder, so the test can see what would have
    // been opened or shown.
    m_opener = opener;
    const InstanceConfig config = model().instanceService().instances->at(0);
    model().runService().startBackup(config, false, true);
    runToEnd(model().runService().run(config.id));
    ASSERT_TRUE(model().runService().presentedSimulation.get());
    // The sheet is built from what the run service presents; the fake server's data gives a
    // nonzero object count and, with no earlier backup, nothing to compare with.
    const BackupRun::SimulationOutcome shown = *model().runService().presentedSimulation.get();
    const auto content = SimulationSheetContent::of(shown, "en_US", "UTC");
    EXPECT_TRUE(content.wouldSucceed);
    EXPECT_EQ(content.figures[0], (std::pair<std::string, std::string>{
                                      "Objects", std::to_string(shown.manifest.totals.objects)}));
    EXPECT_GT(shown.manifest.totals.objects, 0);
    EXPECT_NE(content.description.find("nothing (there is no backup yet)"), std::string::npos);
    ASSERT_TRUE(content.hasReport);
    ASSERT_TRUE(content.hasSecurityReport);
    EXPECT_TRUE(std::filesystem::is_regular_file(*shown.report));

    // openFile records one path and showItems one list of paths, each as passed in.
    model().reportService().openFile(*shown.report);
    model().reportService().showItems({*shown.report});
    EXPECT_EQ(opener->opened, (std::vector<std::string>{shown.report->string()}));
    ASSERT_EQ(opener->shown.size(), 1u);
    EXPECT_EQ(opener->shown[0], (std::vector<std::filesystem::path>{*shown.report}));
}

}  // namespace
