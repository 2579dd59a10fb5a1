/*
 * Tests how RunPanelContent turns a BackupRun into the text, rows and buttons of the run panel.
 * The pure tests build runs by hand with makeRun and feed BackupEvents through apply. They then
 * call RunPanelContent::of with a fixed locale and time zone and compare each field, while titleOf
 * is checked on its own across status and kind of run. Two model tests run a real backup and a
 * simulation through the run service and check the panel at the start and at the end.
 */
#include "veltomodel/run_panel_content.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "recording_file_opener.hpp"

namespace {

using namespace velto;
using RunKind = BackupRun::Status::Kind;
using Buttons = RunPanelContent::Buttons;

// Every section title is "Title " plus its ID, which the expected strings below rely on.
SectionDefinition section(const std::string& id) {
    SectionDefinition definition;
    definition.id = id;
    definition.title = "Title " + id;
    return definition;
}

// Every summary has a total of 3, which later shows up in detail strings.
SectionSummary summary(const std::string& id, SectionSummary::Status status = SectionSummary::Status::complete) {
    SectionSummary result;
    result.id = id;
    result.title = "Title " + id;
    result.status = status;
    result.counts.total = 3;
    return result;
}

// Lists one section per ID in the given order; that order later decides the order of rows.
BackupEvent started(const std::vector<std::string>& ids) {
    BackupEvent::Started event;
    event.backupID = "2026-12-14T130000Z";
    for (const auto& id : ids) event.sections.push_back(section(id));
    return event;
}

BackupManifest manifest(BackupManifest::Status status) {
    BackupManifest result;
    result.status = status;
    return result;
}

// Field order matters for the brace cases below: {true} is a simulation, {false, true} a late
// start, {false, false, true} a resumed run.
struct Flags {
    bool simulation = false;
    bool startedLate = false;
    bool resumed = false;
};

std::unique_ptr<BackupRun> makeRun(Flags flags, BackupRun::Status status) {
    // BackupRun takes startedLate before simulation, the reverse of Flags. The start is fixed at
    // 14:05 UTC, so every case expects the time 2:05 PM in en_US.
    auto run = std::make_unique<BackupRun>(orlim::Uuid::random(), flags.startedLate, flags.simulation,
                                           orlim::SysTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) +
                                               std::chrono::hours(14) + std::chrono::minutes(5));
    run->resumed.set(flags.resumed);
    run->status.set(std::move(status));
    return run;
}

TEST(RunPanelContentTest, TitleByStatusAndKindOfRun) {
    using Status = BackupRun::Status;
    struct Case {
        Flags flags;
        Status status;
        std::string title;
    };
    // While running, resumed wins over a late start and a simulation wins over both. Connecting,
    // paused and skipped read the same for a simulation, while finished, failed and cancelled
    // switch to simulation wording.
    const Case cases[] = {
        {{}, Status::of(RunKind::connecting), "Connecting…"},
        {{true}, Status::of(RunKind::connecting), "Connecting…"},
        {{}, Status::of(RunKind::running), "Backing up…"},
        {{false, true}, Status::of(RunKind::running), "Scheduled backup (started late)…"},
        {{false, false, true}, Status::of(RunKind::running), "Continuing interrupted backup…"},
        {{false, true, true}, Status::of(RunKind::running), "Continuing interrupted backup…"},
        {{true, true, true}, Status::of(RunKind::running), "Simulating — reading and comparing, nothing is written…"},
        {{}, Status::of(RunKind::paused), "Paused"},
        {{true}, Status::of(RunKind::paused), "Paused"},
        {{}, Status::finished(manifest(BackupManifest::Status::complete)), "Backup complete"},
        {{}, Status::finished(manifest(BackupManifest::Status::completeWithWarnings)),
         "Backup complete with warnings"},
        {{true}, Status::finished(manifest(BackupManifest::Status::completeWithWarnings)), "Simulation finished"},
        {{}, Status::failed("boom"), "Backup failed"},
        {{true}, Status::failed("boom"), "Simulation failed"},
        {{}, Status::skipped("too soon"), "Scheduled backup skipped"},
        {{true}, Status::skipped("too soon"), "Scheduled backup skipped"},
        {{}, Status::of(RunKind::cancelled), "Stopped — the next backup continues from here"},
        {{true}, Status::of(RunKind::cancelled), "Simulation stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(RunPanelContent::titleOf(*makeRun(c.flags, c.status)), c.title);
    }
}

TEST(RunPanelContentTest, RowsFollowTheRunsState) {
    using Status = BackupRun::Status;
    struct Case {
        std::string name;
        Flags flags;
        Status status;
        std::function<void(BackupRun&)> prepare;
        std::function<void(const RunPanelContent&)> check;
    };
    const std::vector<Case> cases = {
        {"before the first section: the bar alone", {}, Status::of(RunKind::connecting), [](BackupRun&) {},
         [](const RunPanelContent& c) {
             // Before any section event only the bar shows, at fraction 0, with no current
             // section, files line, sections title, note or buttons.
             EXPECT_TRUE(c.showsProgress);
             EXPECT_EQ(c.fraction, 0);
             EXPECT_FALSE(c.currentSection);
             EXPECT_FALSE(c.files);
             EXPECT_TRUE(c.sectionsTitle.empty());
             EXPECT_FALSE(c.lastNote);
             EXPECT_EQ(c.buttons, Buttons::none);
         }},
        {"current section with its progress", {}, Status::of(RunKind::running),
         [](BackupRun& run) {
             run.apply(started({"a", "b"}));
             run.apply(BackupEvent::SectionFinished{summary("a")});
             run.apply(BackupEvent::SectionStarted{section("b")});
             run.apply(BackupEvent::SectionProgress{"b", 3, 10});
         },
         [](const RunPanelContent& c) {
             // One of two sections is done and the current one is at 3 of 10, so (1 + 3/10) / 2 =
             // 0.65. Only finished sections get rows, and the title counts them against all
             // started sections.
             EXPECT_DOUBLE_EQ(c.fraction, 0.65);
             EXPECT_EQ(c.currentSection, "Title b — 3 of 10");
             EXPECT_EQ(c.sectionsTitle, "Sections (1 of 2)");
             ASSERT_EQ(c.sections.size(), 1u);
             EXPECT_EQ(c.sections[0].title, "Title a");
         }},
        {"current section without a progress entry", {}, Status::of(RunKind::running),
         [](BackupRun& run) { run.apply(BackupEvent::SectionStarted{section("b")}); },
         [](const RunPanelContent& c) { EXPECT_EQ(c.currentSection, "Title b"); }},
        {"current section with a total of 0", {}, Status::of(RunKind::paused),
         [](BackupRun& run) {
             run.apply(BackupEvent::SectionStarted{section("b")});
             run.apply(BackupEvent::SectionProgress{"b", 0, 0});
         },
         [](const RunPanelContent& c) {
             // Paused keeps the current section, but a total of 0 drops the "x of y" part instead
             // of showing 0 of 0.
             EXPECT_EQ(c.title, "Paused");
             EXPECT_EQ(c.currentSection, "Title b");
         }},
        {"files line", {}, Status::of(RunKind::running),
         [](BackupRun& run) {
             // 3,000,000 and 1,500,000 bytes print as 3 MB and 1.5 MB, so sizes are in decimal
             // megabytes.
             run.apply(BackupEvent::BytesExpected{3'000'000});
             run.apply(BackupEvent::BytesTransferred{1'500'000});
         },
         [](const RunPanelContent& c) { EXPECT_EQ(c.files, "Files: 1.5 MB of 3 MB"); }},
        {"more bytes than expected: both sizes are the transferred ones", {}, Status::of(RunKind::running),
         [](BackupRun& run) {
             // 2,000,000 bytes transferred against 1,000 expected: the expected size is replaced
             // by the transferred one, giving 2 MB of 2 MB.
             run.apply(BackupEvent::BytesExpected{1'000});
             run.apply(BackupEvent::BytesTransferred{2'000'000});
         },
         [](const RunPanelContent& c) { EXPECT_EQ(c.files, "Files: 2 MB of 2 MB"); }},
        {"a skipped run gives its reason", {}, Status::skipped("Too soon."), [](BackupRun&) {},
         [](const RunPanelContent& c) {
             // A skipped run hides progress and gives its reason, with no failure text.
             EXPECT_FALSE(c.showsProgress);
             EXPECT_EQ(c.skipReason, "Too soon.");
             EXPECT_FALSE(c.failure);
         }},
        {"a failed backup keeps its data", {}, Status::failed("Server said no"),
         [](BackupRun& run) { run.keptFetchedData.set(true); },
         [](const RunPanelContent& c) {
             // The kept-data note needs keptFetchedData. The next two cases show it absent when
             // nothing was fetched, and for a simulation even when data was fetched.
             EXPECT_FALSE(c.showsProgress);
             EXPECT_EQ(c.failure, "Server said no");
             EXPECT_TRUE(c.keptDataNote);
         }},
        {"a backup that failed before it read anything promises nothing", {}, Status::failed("Server said no"),
         [](BackupRun&) {},
         [](const RunPanelContent& c) {
             EXPECT_EQ(c.failure, "Server said no");
             EXPECT_FALSE(c.keptDataNote);
         }},
        {"a failed simulation has no kept-data note", {true}, Status::failed("Server said no"),
         [](BackupRun& run) { run.keptFetchedData.set(true); },
         [](const RunPanelContent& c) {
             EXPECT_EQ(c.failure, "Server said no");
             EXPECT_FALSE(c.keptDataNote);
         }},
        {"a disabled section counts but has no line", {}, Status::of(RunKind::cancelled),
         [](BackupRun& run) {
             // Sections finish in the order b, c, a, yet the rows come out as a then c, following
             // the Started order. The disabled b counts in 3 of 3 but gets no row, a failed
             // section's detail reads "failed", and a cancelled run hides progress.
             run.apply(started({"a", "b", "c"}));
             run.apply(BackupEvent::SectionFinished{summary("b", SectionSummary::Status::disabled)});
             run.apply(BackupEvent::SectionFinished{summary("c", SectionSummary::Status::failed)});
             run.apply(BackupEvent::SectionFinished{summary("a")});
         },
         [](const RunPanelContent& c) {
             EXPECT_FALSE(c.showsProgress);
             EXPECT_EQ(c.sectionsTitle, "Sections (3 of 3)");
             ASSERT_EQ(c.sections.size(), 2u);
             EXPECT_EQ(c.sections[0].id, "a");
             EXPECT_EQ(c.sections[1].id, "c");
             EXPECT_EQ(c.sections[1].detail, "failed");
         }},
        {"only the newest note", {}, Status::of(RunKind::running),
         [](BackupRun& run) {
             // Five notes are applied; only the fifth is kept as lastNote.
             for (int i = 1; i <= 5; ++i) run.apply(BackupEvent::Note{"note " + std::to_string(i)});
         },
         [](const RunPanelContent& c) { EXPECT_EQ(c.lastNote, "note 5"); }},
        {"a finished backup without reports has no buttons", {},
         Status::finished(manifest(BackupManifest::Status::complete)), [](BackupRun&) {},
         [](const RunPanelContent& c) { EXPECT_EQ(c.buttons, Buttons::none); }},
        {"a finished backup with reports", {}, Status::finished(manifest(BackupManifest::Status::complete)),
         [](BackupRun& run) { run.reportsReady.set(true); },
         [](const RunPanelContent& c) { EXPECT_EQ(c.buttons, Buttons::reports); }},
        {"a finished simulation shows its result", {true}, Status::finished(manifest(BackupManifest::Status::complete)),
         [](BackupRun& run) {
             // A simulation outcome turns the reports button into showResult even with
             // reportsReady set. The next case shows that a cancelled run offers no buttons
             // despite reportsReady.
             run.reportsReady.set(true);
             run.simulation.set(BackupRun::SimulationOutcome{});
         },
         [](const RunPanelContent& c) { EXPECT_EQ(c.buttons, Buttons::showResult); }},
        {"a cancelled run offers nothing", {}, Status::of(RunKind::cancelled),
         [](BackupRun& run) { run.reportsReady.set(true); },
         [](const RunPanelContent& c) { EXPECT_EQ(c.buttons, Buttons::none); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = makeRun(c.flags, c.status);
        c.prepare(*run);
        const RunPanelContent content = RunPanelContent::of(*run, "en_US", "UTC");
        EXPECT_EQ(content.time, "2:05\u202fPM");
        c.check(content);
    }
}

class RunPanelContentModelTest : public velto::testing::ModelFixture {
protected:
    InstanceConfig managedInstance() {
        forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
        return model().instanceService().instances->at(0);
    }
};

TEST_F(RunPanelContentModelTest, ABackupEndsWithItsSectionsAndReportButtons) {
    const InstanceConfig config = managedInstance();
    model().runService().startBackup(config, false, false);
    auto run = model().runService().run(config.id);
    // Taken right after startBackup, before runToEnd, when the run is still connecting.
    const RunPanelContent first = RunPanelContent::of(*run, "en_US", "UTC");
    EXPECT_EQ(first.title, "Connecting…");
    EXPECT_TRUE(first.showsProgress);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    const RunPanelContent content = RunPanelContent::of(*run, "en_US", "UTC");
    EXPECT_EQ(content.title, "Backup complete");
    EXPECT_FALSE(content.showsProgress);
    // Two sections of the catalogue are switched on; the others count as off.
    EXPECT_EQ(content.sectionsTitle, "Sections (" + std::to_string(run->summaries->size()) + " of " +
                                         std::to_string(run->sections->size()) + ")");
    // Only the switched-on sections get rows, and the first is shown complete with all 3 items
    // new.
    ASSERT_EQ(content.sections.size(), 2u);
    EXPECT_EQ(content.sections[0].symbol, "checkmark.circle");
    EXPECT_EQ(content.sections[0].detail, "3 · +3 new");
    EXPECT_EQ(content.buttons, Buttons::reports);
}

// A simulation ends with the simulation title and the showResult button instead of report buttons.
TEST_F(RunPanelContentModelTest, ASimulationEndsWithItsResultButton) {
    const InstanceConfig config = managedInstance();
    model().runService().startBackup(config, false, true);
    auto run = model().runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    const RunPanelContent content = RunPanelContent::of(*run, "en_US", "UTC");
    EXPECT_EQ(content.title, "Simulation finished");
    EXPECT_EQ(content.buttons, Buttons::showResult);
}

}  // namespace
