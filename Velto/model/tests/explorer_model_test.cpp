// The explorer's state over engine-written backups, on a manual main thread
// with a fake clock: loading, listing, the quiet time before searches,
// stopped listings, progress, and what follows a new list.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "explorer_fixture.hpp"
#include "veltomodel/explorer_column.hpp"
#include "veltomodel/explorer_model.hpp"
#include "veltomodel/explorer_sidebar.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using ChangeKind = BackupReader::ChangeKind;

// Builds an ExplorerModel over the fixture's engine-written backups, drives it through calls such
// as selectPane, setScope and setSearch, and steps the manual main thread and its fake clock so
// that posted results and quiet-time timers run exactly when a test chooses. open loads a model
// and settles it, so every test starts from an applied first listing. settle alternates between
// waiting for background work and draining the main thread until the model reports none pending.
// ids reduces the visible rows to entry ids so whole lists compare as vectors, and m_hook lets a
// test pause the search thread at each progress report.
class ExplorerModelTest : public testing::ExplorerFixture {
protected:
    ExplorerTarget target(bool encrypted, const std::string& backupID) const {
        // Names the instance folder "jamf.test" under the plain or encrypted root; the last field
        // is the preset, left empty here.
        return ExplorerTarget{testing::ExplorerInstances::root(encrypted).string(), "jamf.test", backupID, std::nullopt};
    }

    std::unique_ptr<ExplorerModel> open(ExplorerTarget target) {
        // The locale and time zone are fixed so titles and texts do not depend on the machine;
        // m_hook is copied here, so a test must set it before calling open.
        ExplorerModel::Environment environment(m_main);
        environment.locale = "en_US";
        environment.timeZone = "UTC";
        environment.progressHookForTesting = m_hook;
        auto model = std::make_unique<ExplorerModel>(std::move(target), std::move(environment));
        // load alone does not apply the listing, and settling here means the returned model
        // already has its reader, backups and rows.
        model->load();
        settle(*model);
        return model;
    }
    std::unique_ptr<ExplorerModel> openSecond(bool encrypted = false) {
        // Opens the newer of the two backups, the one that was compared with the first.
        return open(target(encrypted, secondID(encrypted)));
    }

    // Runs the main thread until the model's listing (if any) is applied.
    void settle(ExplorerModel& model) {
        // A listing runs off the main thread and posts its result, so each pass waits for the work
        // to finish and then runs what it posted; the loop repeats while pendingWork still counts
        // work. On a 60 s timeout the ASSERT returns from settle and fails the test.
        do {
            ASSERT_TRUE(model.waitForWork(60s));
            m_main.runUntilIdle();
        } while (model.pendingWork() > 0);
    }

    static std::vector<std::string> ids(const ExplorerModel& model) {
        std::vector<std::string> found;
        // visibleRows already applies the section and change filters, which is why the test at the
        // change filter checks ids without settling.
        for (const SearchHit& hit : model.visibleRows()) found.push_back(hit.entry.id());
        return found;
    }

    // Empty unless a test sets it before open.
    std::function<void(ExplorerProgress)> m_hook;
};

TEST_F(ExplorerModelTest, OpensOnTheOverviewWithEveryBackupInTheMenu) {
    auto model = openSecond();
    ASSERT_TRUE(model->reader.get());
    EXPECT_EQ(model->windowTitle(), "Test Jamf Pro");
    EXPECT_EQ(model->pane.get(), ExplorerPane::overview());
    EXPECT_TRUE(model->rows.get()->empty());
    EXPECT_FALSE(model->loading.get());
    ASSERT_EQ(model->backups.get().size(), 2u);
    // Index 0 holds the second backup, so the menu lists the newest first.
    EXPECT_EQ(model->backups.get()[0].backupID, secondID(false));
    EXPECT_EQ(model->targetFor(firstID(false)), target(false, firstID(false)));
    EXPECT_EQ(ExplorerColumn::of(*model).content, ExplorerColumn::Content::chooseSection);
    EXPECT_FALSE(ExplorerColumn::of(*model).filterBar);

    model->selectPane(ExplorerPane::section("policies"));
    // Without search text there is no quiet time, so choosing a pane starts its listing at once.
    EXPECT_TRUE(model->loading.get());  // no quiet time without a search
    settle(*model);
    // The policies items are ordered by their number, with the removed and the unreadable entries
    // placed among them.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"policies/removed:1", "policies/error:1", "policies/2",
                                                     "policies/removed:3", "policies/4"}));
    // Excerpts appear only for searches; a plain section listing has none.
    for (const SearchHit& hit : *model->rows.get()) EXPECT_TRUE(hit.excerpts.empty());
    const ExplorerColumn column = ExplorerColumn::of(*model);
    EXPECT_EQ(column.content, ExplorerColumn::Content::list);
    ASSERT_TRUE(column.exportAll);
    EXPECT_EQ(column.exportAll->help, "Save every object of this section as JSON");
    EXPECT_FALSE(column.sectionFilter);
}

TEST_F(ExplorerModelTest, AnUnreadableBackupLeavesNoReaderButAFullMenu) {
    // No backup with this ID exists in the repository, so no reader opens, yet the menu still
    // reads the two real backups.
    auto model = open(target(false, "2020-01-01T000000Z"));
    EXPECT_FALSE(model->reader.get());
    EXPECT_EQ(model->backups.get().size(), 2u);
    EXPECT_EQ(model->windowTitle(), "Backup Explorer");
    EXPECT_EQ(model->windowSubtitle(), "");
    model->selectPane(ExplorerPane::section("policies"));
    settle(*model);
    EXPECT_TRUE(model->rows.get()->empty());
    EXPECT_EQ(ExplorerColumn::of(*model).content, ExplorerColumn::Content::nothingHere);
    // Without a reader the sidebar shows only one group.
    EXPECT_EQ(ExplorerSidebar::of(model->reader.get().get()).groups.size(), 1u);
}

// One scope and the quiet time the model waits after the last keystroke before searching in it.
struct QuietCase {
    SearchScope scope;
    std::chrono::milliseconds quiet;
};

class ExplorerQuietTime : public ExplorerModelTest, public ::testing::WithParamInterface<QuietCase> {};

// Keystrokes 50 ms apart make one search, the quiet time after the last one.
TEST_P(ExplorerQuietTime, OneSearchAfterTheLastKeystroke) {
    auto model = openSecond();
    model->setScope(GetParam().scope);
    settle(*model);
    int started = 0;
    // Counts only switches to true, so each started listing adds one.
    model->loading.observe([&](bool loading) { started += loading ? 1 : 0; });

    // After the loop the clock is 150 ms on, 50 ms past "Pol"; for names the next advance is 120 -
    // 50 - 1 = 69 ms, 119 ms after the last keystroke, so nothing has started yet.
    for (const char* typed : {"P", "Po", "Pol"}) {
        model->setSearch(typed);
        m_main.advance(50ms);
    }
    EXPECT_EQ(started, 0);
    m_main.advance(GetParam().quiet - 50ms - 1ms);
    EXPECT_EQ(started, 0);
    // No background work is queued before the quiet time has ended.
    EXPECT_EQ(model->pendingWork(), 0u);
    // The last millisecond reaches the full quiet time and starts exactly one search, for "Pol".
    m_main.advance(1ms);
    EXPECT_EQ(started, 1);
    settle(*model);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(model->loading.get());
    EXPECT_FALSE(model->rows.get()->empty());
    // Every hit of "Pol" in this backup comes from the policies section.
    for (const SearchHit& hit : *model->rows.get()) EXPECT_EQ(hit.entry.sectionID, "policies");
    EXPECT_TRUE(model->isSearching());
    EXPECT_TRUE(ExplorerColumn::of(*model).showSection);
}

INSTANTIATE_TEST_SUITE_P(Scopes, ExplorerQuietTime,
                         ::testing::Values(QuietCase{SearchScope::names, 120ms}, QuietCase{SearchScope::contents, 350ms}));

TEST_F(ExplorerModelTest, BlankTextIsNoSearchButANewlineIs) {
    auto model = openSecond();
    model->selectPane(ExplorerPane::section("computers"));
    settle(*model);
    const auto sectionRows = ids(*model);

    // Whitespace alone is no search: the pane's own list is started again at once, with no quiet
    // time.
    model->setSearch(" \t ");
    EXPECT_FALSE(model->isSearching());
    EXPECT_TRUE(model->loading.get());  // the pane's list again, at once
    settle(*model);
    EXPECT_EQ(ids(*model), sectionRows);
    EXPECT_FALSE(ExplorerColumn::of(*model).showSection);

    // A newline is not treated as blank text and counts as a search.
    model->setSearch("\n");
    EXPECT_TRUE(model->isSearching());
}

// Whatever order the results come back in, a listing that was replaced
// never writes its rows.
TEST_F(ExplorerModelTest, AStoppedListingNeverShowsItsRows) {
    auto model = openSecond();
    std::vector<std::shared_ptr<const ExplorerModel::Rows>> shown;
    // Records every set of rows that is written, to prove the stopped listing wrote none.
    model->rows.observe([&](const auto& rows) { shown.push_back(rows); });

    model->selectPane(ExplorerPane::section("computers"));
    model->selectPane(ExplorerPane::section("policies"));
    // Takes both listings' posted results so the test, not the queue, picks the order in which
    // they run.
    auto results = m_main.takePosted(2);
    ASSERT_EQ(results.size(), 2u);
    // The newer listing runs first and the replaced one runs after it; it must still be dropped.
    results[1]();
    results[0]();
    settle(*model);

    // Only one set of rows was written, and it belongs to policies.
    ASSERT_EQ(shown.size(), 1u);
    for (const SearchHit& hit : *shown.front()) EXPECT_EQ(hit.entry.sectionID, "policies");
    EXPECT_FALSE(model->loading.get());
}

TEST_F(ExplorerModelTest, ASearchTypedDuringAnotherIsTheOnlyOneShown) {
    auto model = openSecond();
    model->setScope(SearchScope::contents);
    model->setSearch("Mac");
    // After 350 ms the contents search for "Mac" is running.
    m_main.advance(350ms);
    EXPECT_TRUE(model->loading.get());
    model->setSearch("policies");
    // A new text stops the running search; loading stays true through the new quiet time, and no
    // stale rows appear.
    EXPECT_TRUE(model->loading.get());  // until the next list
    m_main.advance(350ms);
    settle(*model);
    EXPECT_FALSE(model->rows.get()->empty());
    // No computer hit, so nothing from the "Mac" search reached the rows.
    for (const SearchHit& hit : *model->rows.get()) EXPECT_NE(hit.entry.sectionID, "computers");
}

TEST_F(ExplorerModelTest, ContentSearchReportsProgressInStepsOf200) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ExplorerProgress> reported;
    bool go = false;
    // Runs on the search thread: queues the report, wakes the test, then blocks until the test
    // sets go and clears it, so each later report waits for the test again.
    m_hook = [&](ExplorerProgress progress) {
        std::unique_lock lock(mutex);
        reported.push_back(progress);
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
        go = false;
    };
    auto model = open(ExplorerTarget{testing::ExplorerInstances::many().string(), testing::ExplorerInstances::kManySlug,
                                     testing::ExplorerInstances::kManyBackupID, std::nullopt});
    model->setScope(SearchScope::contents);
    model->setSearch("needle");
    m_main.advance(350ms);

    std::vector<ExplorerProgress> polled;
    // Six rounds, for 0, 200, 400, 600, 800 and 1000 of 1000; each expects the next report and
    // then releases the paused search thread.
    for (std::size_t done = 0; done <= 1000; done += 200) {
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return !reported.empty(); }));
            EXPECT_EQ(reported.front(), (ExplorerProgress{done, 1000}));
            reported.pop_front();
        }
        // The model's progress value is checked only after one poll interval has passed on the
        // fake clock.
        m_main.advance(ExplorerModel::kProgressPoll);
        ASSERT_TRUE(model->progress.get());
        polled.push_back(*model->progress.get());
        EXPECT_TRUE(model->loading.get());
        const ExplorerColumn column = ExplorerColumn::of(*model);
        EXPECT_EQ(column.content, ExplorerColumn::Content::progress);
        EXPECT_EQ(column.progressText, "Searching " + std::to_string(done) + " of 1000 objects\u2026");
        std::lock_guard lock(mutex);
        // Lets the hook return, so the search goes on to its next report.
        go = true;
        changed.notify_all();
    }
    settle(*model);
    // The last poll saw the full 1000 of 1000.
    EXPECT_EQ(polled.back(), (ExplorerProgress{1000, 1000}));
    EXPECT_FALSE(model->loading.get());
    // Once the rows are applied, progress is cleared again.
    EXPECT_FALSE(model->progress.get());
    // Every tenth of the 1000 computers has "needle" in its notes, which gives 100 hits, each with
    // an excerpt.
    EXPECT_EQ(model->rows.get()->size(), 100u);
    for (const SearchHit& hit : *model->rows.get()) EXPECT_FALSE(hit.excerpts.empty());
}

TEST_F(ExplorerModelTest, SelectionAndSectionFilterFollowTheNewList) {
    auto model = openSecond();
    model->selectPane(ExplorerPane::changes());
    settle(*model);
    const auto policy = std::find_if(model->rows.get()->begin(), model->rows.get()->end(),
                                     [](const SearchHit& hit) { return hit.entry.id() == "policies/2"; });
    ASSERT_NE(policy, model->rows.get()->end());
    // The rows are replaced by every new list: keep the entry, not the row.
    const BackupReader::Entry selected = policy->entry;
    model->select(selected);
    model->setSectionFilter("policies");
    model->setChangeFilter(ChangeKind::removed);
    // The filters act on the rows already there, so the result shows without settling: only the
    // two removed policies.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"policies/removed:1", "policies/removed:3"}));

    // A search that still lists the row and the section keeps both.
    model->setSearch("2");
    // "2" is a names search, applied after its 120 ms quiet time.
    m_main.advance(120ms);
    settle(*model);
    // policies/2 is still listed, so the selection keeps the same entry.
    EXPECT_EQ(model->entry.get(), selected);
    EXPECT_EQ(model->sectionFilter.get(), "policies");

    // One that lists neither clears both; the change filter stays.
    model->setSearch("Widget");
    m_main.advance(120ms);
    settle(*model);
    EXPECT_FALSE(model->entry.get());
    // No policy matches "Widget", so both the selection and the section filter are gone.
    EXPECT_FALSE(model->sectionFilter.get());
    EXPECT_EQ(model->changeFilter.get(), ChangeKind::removed);

    // A new pane clears the section filter at once.
    model->setSectionFilter(testing::ExplorerInstances::kUnknownSection);
    model->selectPane(ExplorerPane::section("computers"));
    // Cleared by selectPane itself, before any new listing is applied.
    EXPECT_FALSE(model->sectionFilter.get());
}

TEST_F(ExplorerModelTest, AllChangesCountAndList) {
    auto model = openSecond();
    // The first group holds the overview and "All changes".
    const auto sidebar = ExplorerSidebar::of(model->reader.get().get());
    ASSERT_EQ(sidebar.groups.front().rows.size(), 2u);
    const ExplorerSidebar::Row& changes = sidebar.groups.front().rows[1];
    EXPECT_EQ(changes.title, "All changes");
    std::int64_t expected = 0;
    for (const SectionSummary& summary : model->reader.get()->manifest().sections) {
        // The badge must equal the sum of new, changed and removed items over every section of the
        // manifest.
        expected += summary.counts.new_ + summary.counts.changed + summary.counts.removed;
    }
    EXPECT_GT(expected, 0);
    EXPECT_EQ(changes.badge, expected);

    model->selectPane(ExplorerPane::changes());
    settle(*model);
    // Sections in manifest order, with the unknown section's two new items last.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"computers/4", "policies/removed:1", "policies/error:1",
                                                     "policies/2", "policies/removed:3", "policies/4",
                                                     "futureWidgets/1", "futureWidgets/2"}));
    const ExplorerColumn column = ExplorerColumn::of(*model);
    EXPECT_TRUE(column.sectionFilter);
    EXPECT_TRUE(column.showSection);
    EXPECT_FALSE(column.exportAll);

    model->setChangeFilter(ChangeKind::new_);
    // With only new items: 1 in policies and 2 in futureWidgets, so 3 in all.
    EXPECT_EQ(model->allSectionsTitle(), "All sections (3)");
    EXPECT_EQ(model->sectionCounts(),
              (std::vector<ExplorerModel::SectionCount>{{"policies", "Policies", 1}, {"futureWidgets", "futureWidgets", 2}}));
    model->setSectionFilter("futureWidgets");
    EXPECT_EQ(model->sectionFilterTitle(), "futureWidgets (2)");
    EXPECT_EQ(model->allSectionsTitle(), "All sections (3)");
    model->setChangeFilter(ChangeKind::changed);
    // The filter title reads "All sections (2)" once only changed items count, and no row is left
    // to show.
    EXPECT_EQ(model->sectionFilterTitle(), "All sections (2)");
    EXPECT_EQ(ExplorerColumn::of(*model).content, ExplorerColumn::Content::nothingHere);

    // The first backup was compared with nothing.
    auto first = open(target(false, firstID(false)));
    // The first backup was compared with nothing, so it has no "All changes" row.
    EXPECT_EQ(ExplorerSidebar::of(first->reader.get().get()).groups.front().rows.size(), 1u);
}

TEST_F(ExplorerModelTest, PresetOpensAllChangesWithItsSearchAndEntry) {
    ExplorerTarget preset = target(false, secondID(false));
    // Opens on All changes, with a names search for "Widget" and the entry named "Widget B", which
    // the fixture stores under id 2.
    preset.preset = ExplorerPreset{"computers", true, "Widget", false, "Widget B"};
    auto model = open(preset);
    EXPECT_EQ(model->pane.get(), ExplorerPane::changes());
    EXPECT_EQ(model->scope.get(), SearchScope::names);
    // The preset search still waits its 120 ms quiet time.
    m_main.advance(120ms);
    settle(*model);
    ASSERT_TRUE(model->entry.get());
    EXPECT_EQ(model->entry.get()->id(), "futureWidgets/2");

    // Cleared by the user, it comes back with the next completed list.
    model->select(std::nullopt);
    // The trailing space makes the text differ, so a new listing runs and completes.
    model->setSearch("Widget ");
    m_main.advance(120ms);
    settle(*model);
    EXPECT_EQ(model->entry.get()->id(), "futureWidgets/2");
}

TEST_F(ExplorerModelTest, AnEncryptedBackupWithoutItsKey) {
    forgetKeys();
    auto model = openSecond(true);
    ASSERT_TRUE(model->reader.get());
    // The reader opens the manifest, which is always plain, so the title is still known.
    EXPECT_TRUE(model->isLocked());
    EXPECT_EQ(model->windowTitle(), "Test Jamf Pro");
    model->selectPane(ExplorerPane::section("computers"));
    settle(*model);
    EXPECT_TRUE(model->rows.get()->empty());
    ExplorerColumn column = ExplorerColumn::of(*model);
    EXPECT_EQ(column.content, ExplorerColumn::Content::encrypted);
    ASSERT_TRUE(column.placeholder);
    EXPECT_EQ(column.placeholder->description, "The organisation key is not installed on this Mac.");
    // Export is still offered while the backup is locked.
    EXPECT_TRUE(column.exportAll);

    model->setSearch("Mac");
    m_main.advance(120ms);
    settle(*model);
    // A search cannot read the objects either, so it ends in the same placeholder.
    EXPECT_EQ(ExplorerColumn::of(*model).content, ExplorerColumn::Content::encrypted);

    unlockKeys();
    EXPECT_FALSE(model->isLocked());
    // The trailing space forces a new listing now that the key is known again.
    model->setSearch("Mac ");
    m_main.advance(120ms);
    settle(*model);
    EXPECT_EQ(ExplorerColumn::of(*model).content, ExplorerColumn::Content::list);
}

TEST_F(ExplorerModelTest, ALateResultForAClosedWindowIsDropped) {
    auto model = openSecond();
    model->selectPane(ExplorerPane::section("computers"));
    // The listing has finished but its result is still posted and not yet run.
    ASSERT_TRUE(model->waitForWork(60s));
    model.reset();
    m_main.runUntilIdle();  // the posted result finds the window gone
    // Destroying the model left no timer behind, and the late result applied nothing.
    EXPECT_EQ(m_main.timerCount(), 0u);
}

}  // namespace
}  // namespace velto
