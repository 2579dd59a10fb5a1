/*
 * Tests the general settings section against real policy and settings files. Each test builds a
 * GeneralSettings over the fixture's AppSettings through general(), writes user choices or forces
 * organisation values, then checks the interval choices, lock state, notes and what the settings
 * file stores. reopen() stands for a restart, so values read after it come from the file alone.
 * The reload callback only counts calls, so a test can see how often the instances would be read
 * again.
 */
#include "veltomodel/settings_general.hpp"

#include "settings_fixture.hpp"

namespace velto {
namespace {

using kelvar::ManagedConfigOrigin;

class GeneralSettingsTest : public testing::SettingsFixture {
protected:
    // A fresh GeneralSettings on each call, so every read sees the current settings object,
    // including one made by reopen(); the callback just bumps m_reloads.
    GeneralSettings general() { return GeneralSettings(settings(), [this] { ++m_reloads; }); }
    int m_reloads = 0;
};

TEST_F(GeneralSettingsTest, StandardChoicesAreLabelledFromTheIntervalWording) {
    // With nothing forced the list holds ten fixed hour counts: 24, 48 and 72 are worded as days,
    // 168 and 336 as weeks, while 720 reads as 30 days rather than weeks.
    std::vector<GeneralSettings::IntervalChoice> expected{
        {0, "No minimum"}, {1, "1 hour"},  {6, "6 hours"},  {12, "12 hours"}, {24, "1 day"},
        {48, "2 days"},    {72, "3 days"}, {168, "1 week"}, {336, "2 weeks"}, {720, "30 days"}};
    EXPECT_EQ(general().intervalChoices(), expected);
    EXPECT_EQ(general().frequencyNote(), GeneralSettings::kFrequencyNote);
    EXPECT_FALSE(general().minimumHours().isLocked());
}

TEST_F(GeneralSettingsTest, ForcedMinimumOutsideTheChoicesIsListedBetweenItsNeighboursAndLocked) {
    // 5 is not a standard choice, so it is inserted in hour order between 1 and 6, giving eleven
    // entries; being forced, it is locked and the note switches to the forced wording.
    force({{"MinimumHoursBetweenBackups", 5}});
    const auto choices = general().intervalChoices();
    ASSERT_EQ(choices.size(), 11u);
    EXPECT_EQ(choices[1], (GeneralSettings::IntervalChoice{1, "1 hour"}));
    EXPECT_EQ(choices[2], (GeneralSettings::IntervalChoice{5, "5 hours"}));
    EXPECT_EQ(choices[3], (GeneralSettings::IntervalChoice{6, "6 hours"}));
    EXPECT_EQ(general().minimumHours().value, 5);
    EXPECT_TRUE(general().minimumHours().isLocked());
    EXPECT_EQ(general().frequencyNote(), GeneralSettings::kForcedFrequencyNote);
}

TEST_F(GeneralSettingsTest, StoredChoicesAreIntegersAndNegativesBecomeZero) {
    // Setters store text: whole numbers as their digits and bools as true or false. A negative
    // count or interval is stored as 0, e.g. -4 becomes "0".
    general().setMinimumHours(24);
    general().setRetentionCount(-4);
    general().setRetentionDays(90);
    general().setCreateReports(false);
    EXPECT_EQ(stored("MinimumHoursBetweenBackups"), "24");
    EXPECT_EQ(stored("RetentionCount"), "0");
    EXPECT_EQ(stored("RetentionDays"), "90");
    EXPECT_EQ(stored("CreateReports"), "false");
    general().setMinimumHours(-1);
    EXPECT_EQ(stored("MinimumHoursBetweenBackups"), "0");

    // After the restart the values come back from the file, and with nothing forced their origin
    // is userSetting.
    reopen();
    EXPECT_EQ(general().retentionDays().value, 90);
    EXPECT_EQ(general().retentionDays().origin, ManagedConfigOrigin::userSetting);
    EXPECT_FALSE(general().createReports().value);
}

TEST_F(GeneralSettingsTest, RetentionTexts) {
    struct Case {
        std::int64_t value;
        std::string count;
        std::string days;
    };
    // 0 has its own wording in both fields; any other value, even 1, is the plain number with a
    // plural unit.
    for (const Case& c : std::vector<Case>{{0, "all backups", "never"}, {1, "1 backups", "1 days"},
                                           {30, "30 backups", "30 days"}, {5000, "5000 backups", "5000 days"}}) {
        EXPECT_EQ(GeneralSettings::retentionCountText(c.value), c.count);
        EXPECT_EQ(GeneralSettings::retentionDaysText(c.value), c.days);
    }
}

TEST_F(GeneralSettingsTest, ChosenFolderIsStoredThenTheInstancesAreReadAgain) {
    // With nothing chosen, the root lies under XDG_DATA_HOME, which the fixture points at its
    // temporary data folder.
    EXPECT_EQ(general().backupRoot(), m_temp / "data" / "Velto" / "Backups");
    general().chooseFolder(m_temp / "Elsewhere");
    EXPECT_EQ(stored("BackupFolder"), (m_temp / "Elsewhere").string());
    // Choosing a folder writes its path and calls the reload callback exactly once.
    EXPECT_EQ(m_reloads, 1);
    EXPECT_EQ(general().backupRoot(), m_temp / "Elsewhere");
    EXPECT_FALSE(general().folderLocked());
}

TEST_F(GeneralSettingsTest, ForcedFolderAndExploreOnly) {
    EXPECT_FALSE(general().exploreOnly());
    // Forcing BackupFolder locks the folder and replaces the root; forcing AllowBackups to false
    // turns explore-only on.
    force({{"BackupFolder", (m_temp / "Org").string()}, {"AllowBackups", false}});
    EXPECT_TRUE(general().folderLocked());
    EXPECT_EQ(general().backupRoot(), m_temp / "Org");
    EXPECT_TRUE(general().exploreOnly());
}

TEST_F(GeneralSettingsTest, LocationOfTheBackupFolder) {
    const auto root = m_temp / "Share";
    std::filesystem::create_directories(root);
    general().chooseFolder(root);
    // A fake mount table maps the chosen folder to an nfs4 mount, so location() names it a network
    // share; System points the lookup at files in the temporary folder instead of the machine's
    // own.
    m_temp.write("mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "2 1 0:50 / " + root.string() + " rw - nfs4 server:/backups rw\n");
    BackupLocation::System system{m_temp / "mountinfo", m_temp / "sys", m_temp / "home"};
    EXPECT_EQ(general().location(system), "Network share");
}

}  // namespace
}  // namespace velto
