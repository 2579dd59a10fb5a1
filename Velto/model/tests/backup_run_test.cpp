/*
 * Tests BackupRun, which folds backup events into observable fields through apply() and derives a
 * progress fraction from them. One table-driven test starts each case on a fresh run with a chosen
 * status, applies the events and checks the result. Further tests cover the 200-note cap, clearing
 * trailing retry notices with clearRetryLine, and observers being notified only when a value
 * really changes.
 */
#include "veltomodel/backup_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <veltocore/catalog/section_catalog.hpp>

namespace {

using velto::BackupEvent;
using velto::BackupRun;
using velto::SectionDefinition;
using velto::SectionSummary;
using RunKind = BackupRun::Status::Kind;

// The title is set equal to the id, so the tables need only a single string per section.
SectionDefinition section(const std::string& id) {
    SectionDefinition definition;
    definition.id = id;
    definition.title = id;
    return definition;
}

SectionSummary summary(const std::string& id) {
    SectionSummary result;
    result.id = id;
    result.title = id;
    return result;
}

// backupID and parentBackupID are fixed values. There is one section per id, and resumed defaults
// to false.
BackupEvent started(std::vector<std::string> ids, bool resumed = false) {
    BackupEvent::Started event;
    event.backupID = "2026-12-14T130000Z";
    event.resumed = resumed;
    event.parentBackupID = "parent";
    for (const auto& id : ids) event.sections.push_back(section(id));
    return event;
}

// One row: the starting status, the events, and what the run holds after them.
struct Case {
    std::string name;
    RunKind initial;
    std::vector<BackupEvent> events;
    // Runs after all of the case's events have been applied to the run.
    std::function<void(const BackupRun&)> check;
};

TEST(BackupRunTest, ApplyAndFractionOverTheEvents) {
    std::vector<BackupEvent> manyNotes;
    // Notes n1 to n201 are 201 notes, one more than the 200 kept.
    for (int i = 1; i <= 201; ++i) manyNotes.push_back(BackupEvent::Note{"n" + std::to_string(i)});
    velto::BackupRepository::CleanupResult removed;
    removed.removedBackups = {"a", "b"};
    // 1,500,000 bytes appears in the note as "freed 1.5 MB", and the two removed IDs appear as "2
    // old backup(s)".
    removed.bytesFreed = 1500000;

    // For the cases without their own check, in "a total of 0" one of two sections is finished,
    // giving 0.5, and b's 5/0 adds nothing. In "never above 1" the finished a, the unlisted b and
    // c at 1/1 would exceed the single section, yet the fraction reads exactly 1.
    const std::vector<Case> cases = {
        {"no sections: fraction 0", RunKind::connecting, {BackupEvent::SectionProgress{"x", 1, 2}},
         [](const BackupRun& run) { EXPECT_EQ(run.fraction(), 0); }},
        {"started sets fields and runs", RunKind::connecting, {started({"a", "b"}, true)},
         [](const BackupRun& run) {
             // Started moves a connecting run to running and copies backupID, resumed and the
             // section list. No progress has been counted yet.
             EXPECT_EQ(run.status->kind, RunKind::running);
             EXPECT_EQ(run.backupID.get(), "2026-12-14T130000Z");
             EXPECT_TRUE(run.resumed.get());
             ASSERT_EQ(run.sections->size(), 2u);
             EXPECT_EQ(run.fraction(), 0);
         }},
        {"started while paused stays paused", RunKind::paused, {started({"a"})},
         [](const BackupRun& run) {
             // A paused run stays paused after Started, while backupID and sections are still
             // taken from the event.
             EXPECT_EQ(run.status->kind, RunKind::paused);
             EXPECT_EQ(run.backupID.get(), "2026-12-14T130000Z");
             EXPECT_EQ(run.sections->size(), 1u);
         }},
        {"current section's share", RunKind::connecting,
         {started({"a", "b", "c", "d"}), BackupEvent::SectionStarted{section("a")},
          BackupEvent::SectionFinished{summary("a")}, BackupEvent::SectionStarted{section("b")},
          BackupEvent::SectionProgress{"b", 1, 2}},
         [](const BackupRun& run) {
             // With four sections, a finished counts 1 and b at 1 of 2 adds 0.5: 1.5 / 4 = 0.375.
             EXPECT_DOUBLE_EQ(run.fraction(), 1.5 / 4);
             EXPECT_EQ(run.current.get()->id, "b");
             EXPECT_EQ(run.progress->at("b"), (BackupRun::Progress{1, 2}));
         }},
        {"a total of 0 counts only finished sections", RunKind::connecting,
         {started({"a", "b"}), BackupEvent::SectionFinished{summary("a")}, BackupEvent::SectionStarted{section("b")},
          BackupEvent::SectionProgress{"b", 5, 0}},
         [](const BackupRun& run) { EXPECT_DOUBLE_EQ(run.fraction(), 0.5); }},
        {"progress of another section is not counted", RunKind::connecting,
         {started({"a", "b"}), BackupEvent::SectionStarted{section("b")}, BackupEvent::SectionProgress{"a", 1, 2}},
         [](const BackupRun& run) { EXPECT_EQ(run.fraction(), 0); }},
        {"never above 1", RunKind::connecting,
         {started({"a"}), BackupEvent::SectionFinished{summary("a")}, BackupEvent::SectionFinished{summary("b")},
          BackupEvent::SectionStarted{section("c")}, BackupEvent::SectionProgress{"c", 1, 1}},
         [](const BackupRun& run) { EXPECT_EQ(run.fraction(), 1); }},
        {"finishing another section keeps current", RunKind::connecting,
         {BackupEvent::SectionStarted{section("a")}, BackupEvent::SectionFinished{summary("b")}},
         [](const BackupRun& run) {
             // Finishing b, which is not the current section, leaves a current and still stores
             // b's summary.
             ASSERT_TRUE(run.current.get());
             EXPECT_EQ(run.current.get()->id, "a");
             EXPECT_EQ(run.summaries->count("b"), 1u);
         }},
        {"finishing the current section clears it", RunKind::connecting,
         {BackupEvent::SectionStarted{section("a")}, BackupEvent::SectionFinished{summary("a")}},
         [](const BackupRun& run) { EXPECT_FALSE(run.current.get()); }},
        {"bytes add up", RunKind::connecting,
         {BackupEvent::BytesExpected{100}, BackupEvent::BytesExpected{50}, BackupEvent::BytesTransferred{70},
          BackupEvent::BytesTransferred{-20}},
         [](const BackupRun& run) {
             // Expected bytes add up (100 + 50 = 150), and transferred bytes add up as well,
             // negative values included (70 - 20 = 50).
             EXPECT_EQ(run.bytesExpected.get(), 150);
             EXPECT_EQ(run.bytesDone.get(), 50);
         }},
        {"the 201st note removes the first", RunKind::connecting, manyNotes,
         [](const BackupRun& run) {
             // With 201 notes only the oldest, n1, is dropped, so the list runs from n2 to n201.
             ASSERT_EQ(run.notes->size(), 200u);
             EXPECT_EQ(run.notes->front(), "n2");
             EXPECT_EQ(run.notes->back(), "n201");
         }},
        {"retention without removals adds no note", RunKind::connecting,
         {BackupEvent::Retention{velto::BackupRepository::CleanupResult{}}},
         [](const BackupRun& run) {
             // cleanup is set even when the result removed nothing. Only a removal produces a
             // note.
             EXPECT_TRUE(run.cleanup.get());
             EXPECT_TRUE(run.notes->empty());
         }},
        {"retention note", RunKind::connecting, {BackupEvent::Retention{removed}},
         [](const BackupRun& run) {
             ASSERT_EQ(run.notes->size(), 1u);
             EXPECT_EQ(run.notes->front(), "Retention removed 2 old backup(s), freed 1.5 MB.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new run, and its status is set from the case's initial kind before any
        // event.
        BackupRun run(orlim::Uuid::random(), false, false, orlim::SysTime{});
        run.status.set(BackupRun::Status::of(c.initial));
        for (const BackupEvent& event : c.events) run.apply(event);
        c.check(run);
    }
}

// The retention note raises the count to 201 without trimming. The cap of 200 is applied again
// only when the next Note arrives.
TEST(BackupRunTest, RetentionNoteIsNotTrimmedUntilTheNextNote) {
    BackupRun run(orlim::Uuid::random(), false, false, orlim::SysTime{});
    for (int i = 0; i < 200; ++i) run.apply(BackupEvent::Note{"n"});
    velto::BackupRepository::CleanupResult removed;
    removed.removedBackups = {"a"};
    run.apply(BackupEvent::Retention{removed});
    EXPECT_EQ(run.notes->size(), 201u);
    run.apply(BackupEvent::Note{"last"});
    EXPECT_EQ(run.notes->size(), 200u);
    EXPECT_EQ(run.notes->back(), "last");
}

// Notes whose second field is true are retry notices. clearRetryLine removes only the retry
// notices after the newest ordinary note. Calling it a second time changes nothing, which the loop
// checks.
TEST(BackupRunTest, ClearingTheRetryLineDropsOnlyTheNewestRetryNotices) {
    const BackupEvent retry1 = BackupEvent::Note{"GET a failed (HTTP 503); retry 1/6 in 1 s", true};
    const BackupEvent retry2 = BackupEvent::Note{"GET b failed (HTTP 503); retry 6/6 in 33 s", true};
    const BackupEvent note = BackupEvent::Note{"Moved 3 single object files into one pack file."};
    struct Row {
        std::string name;
        std::vector<BackupEvent> events;
        std::vector<std::string> kept;
    };
    const std::vector<Row> rows = {
        {"no notes", {}, {}},
        {"retry notices alone", {retry1, retry2}, {}},
        {"a note after the retries stays, and so do they", {retry1, note}, {"GET a failed (HTTP 503); retry 1/6 in 1 s",
                                                                            "Moved 3 single object files into one pack file."}},
        {"the retries after a note go", {note, retry1, retry2}, {"Moved 3 single object files into one pack file."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BackupRun run(orlim::Uuid::random(), false, false, orlim::SysTime{});
        for (const BackupEvent& event : row.events) run.apply(event);
        run.clearRetryLine();
        EXPECT_EQ(run.notes.get(), row.kept);
        run.clearRetryLine();
        EXPECT_EQ(run.notes.get(), row.kept);
    }

    // An appended note (a report problem) ends the retry line as well.
    BackupRun run(orlim::Uuid::random(), false, false, orlim::SysTime{});
    run.apply(retry1);
    run.appendNote("The backup report could not be written.");
    run.clearRetryLine();
    EXPECT_EQ(run.notes->size(), 2u);
    // Trimming to the newest 200 keeps count of the retry notices that stay.
    BackupRun trimmed(orlim::Uuid::random(), false, false, orlim::SysTime{});
    trimmed.apply(note);
    for (int i = 0; i < 250; ++i) trimmed.apply(retry1);
    trimmed.clearRetryLine();
    EXPECT_TRUE(trimmed.notes->empty());
}

// The first Started changes the status and the second does not. failed("x") set twice notifies
// once, and "y" notifies again: 3 in all. BytesExpected{0} adds nothing, so only the 5 counts. The
// simulation notifies on both sets, even though the second writes the same value.
TEST(BackupRunTest, ObserversHearOnlyRealChanges) {
    BackupRun run(orlim::Uuid::random(), false, false, orlim::SysTime{});
    int statusChanges = 0;
    int bytesChanges = 0;
    int simulationWrites = 0;
    run.status.observe([&](const BackupRun::Status&) { ++statusChanges; });
    run.bytesExpected.observe([&](std::int64_t) { ++bytesChanges; });
    run.simulation.observe([&](const auto&) { ++simulationWrites; });
    run.apply(started({"a"}));
    run.apply(started({"a"}));
    run.apply(BackupEvent::BytesExpected{0});
    run.apply(BackupEvent::BytesExpected{5});
    run.status.set(BackupRun::Status::failed("x"));
    run.status.set(BackupRun::Status::failed("x"));
    run.status.set(BackupRun::Status::failed("y"));
    velto::BackupManifest manifest;
    run.simulation.set(BackupRun::SimulationOutcome{orlim::Uuid::random(), manifest, 0, {}, {}});
    run.simulation.set(run.simulation.get());
    EXPECT_EQ(statusChanges, 3);
    EXPECT_EQ(bytesChanges, 1);
    EXPECT_EQ(simulationWrites, 2);
}

}  // namespace
