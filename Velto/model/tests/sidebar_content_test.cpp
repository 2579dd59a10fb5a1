/*
 * Tests the sidebar built from the app model. sidebarSections() gives a section of configured
 * instances and, when there are any, a section for instances known only from descriptors in the
 * backup folder; detailChoice() maps the current selection to the kind of detail pane. Instances
 * come from the forced policy, the instance store in the support folder and descriptors written
 * under the backup root, all set up before the model is first used here.
 */
#include "veltomodel/sidebar_content.hpp"

#include <gtest/gtest.h>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/instances/instance_store.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using velto::testing::userInstance;

class SidebarContentTest : public ModelFixture {};

TEST_F(SidebarContentTest, EmptyModelHasOnlyTheInstancesSectionAndAnEmptyDetail) {
    AppModel& m = model();
    settle();
    // With nothing configured the backup-folder section is left out rather than shown empty, and
    // with no selection the detail is empty.
    const auto sections = sidebarSections(m);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "Jamf Pro instances");
    EXPECT_TRUE(sections[0].rows.empty());
    EXPECT_EQ(detailChoice(m).kind, DetailChoice::Kind::empty);
}

TEST_F(SidebarContentTest, ManagedUserAndBackupFolderRowsWithTheirDetail) {
    forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
    InstanceConfig mine = userInstance("Mine", "https://mine.test:8443/");
    InstanceStore(supportFolder()).save({mine});
    InstanceConfig gone = userInstance("Gone", "https://gone.test");
    // Only a descriptor is written under the backup root, with no stored config, which is what
    // makes gone.test a backups-only row.
    BackupRepository(backupRoot() / "gone.test").writeDescriptor(gone.descriptor());

    AppModel& m = model();
    settle();
    const auto sections = sidebarSections(m);
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[0].rows.size(), 2u);
    const SidebarRow& managed = sections[0].rows[0];
    EXPECT_EQ(managed.title, "Fake Jamf");
    EXPECT_TRUE(managed.managed);
    EXPECT_EQ(managed.helpText, "Managed by your organisation");
    const SidebarRow& user = sections[0].rows[1];
    // The subtitle is the host alone: scheme, port and trailing slash are dropped.
    EXPECT_EQ(user.subtitle, "mine.test");
    EXPECT_FALSE(user.managed);
    EXPECT_EQ(user.indicator, SidebarRow::Indicator::none);

    EXPECT_EQ(sections[1].title, "In the backup folder");
    ASSERT_EQ(sections[1].rows.size(), 1u);
    EXPECT_EQ(sections[1].rows[0].subtitle, "Backups only · gone.test");
    EXPECT_EQ(sections[1].rows[0].helpText, "Backed up into this folder from another Mac");
    EXPECT_FALSE(sections[1].rows[0].configured);

    // The selection decides the detail: a backups-only row gives browseOnly, a configured one
    // gives instance, and an id matching no row falls back to empty.
    m.instanceService().selection.set(gone.id);
    EXPECT_EQ(detailChoice(m).kind, DetailChoice::Kind::browseOnly);
    m.instanceService().selection.set(mine.id);
    EXPECT_EQ(detailChoice(m).kind, DetailChoice::Kind::instance);
    m.instanceService().selection.set(orlim::Uuid::random());
    EXPECT_EQ(detailChoice(m).kind, DetailChoice::Kind::empty);
}

TEST_F(SidebarContentTest, RunIndicatorFollowsTheRunStatus) {
    forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
    AppModel& m = model();
    settle();
    const InstanceConfig instance = m.instanceService().instances->front();
    m.runService().startBackup(instance, false, false);
    auto run = m.runService().run(instance.id);
    ASSERT_TRUE(run);
    // The indicator already shows progress right after startBackup; runUntil waits for the running
    // state so that pause acts on a live run, and once the run ends the indicator clears.
    EXPECT_EQ(sidebarSections(m)[0].rows[0].indicator, SidebarRow::Indicator::progress);
    m_main.runUntil([&] { return run->status->kind == BackupRun::Status::Kind::running; });
    m.runService().pause(*run);
    EXPECT_EQ(sidebarSections(m)[0].rows[0].indicator, SidebarRow::Indicator::paused);
    m.runService().resume(*run);
    runToEnd(run);
    EXPECT_EQ(sidebarSections(m)[0].rows[0].indicator, SidebarRow::Indicator::none);
}

}  // namespace
