/*
 * Tests BackupFolderLocation, which reads the configured backup folder's details away from the
 * main thread and publishes them through its observable reading. ModelFixture supplies the config,
 * main thread, temporary folder and settle(). The tests cover the first reading and a re-read
 * after the setting changes. They also check that a superseded reading never reaches observers,
 * that results after destruction are ignored, and that the location kind follows the mount table
 * given in the System paths.
 */
#include "veltomodel/backup_folder_location.hpp"

#include <gtest/gtest.h>

#include <kelvar/managed_config_keys.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;

class BackupFolderLocationTest : public ModelFixture {
protected:
    void chooseFolder(const std::filesystem::path& folder) {
        // Only the user value of the managed backupFolder key is written. The tests rely on this
        // alone to trigger a new reading once settle() runs.
        m_config->setUserValue<std::string>(folder.string(), kelvar::ManagedConfigKeys::backupFolder);
    }
};

TEST_F(BackupFolderLocationTest, TheFolderIsReadOffTheMainThreadAndAgainAfterASettingsChange) {
    model();
    BackupFolderLocation location(model(), m_main);
    // Nothing is read on the main thread.
    EXPECT_FALSE(location.reading->has_value());
    // settle() lets the background read finish and deliver its result to the main thread.
    settle();
    ASSERT_TRUE(location.reading->has_value());
    EXPECT_EQ(location.reading->value(),
              (BackupFolderLocation::Reading{backupRoot(), "Backups", BackupLocation::Kind::local, "Local disk",
                                             "externaldrive"}));

    const std::filesystem::path other = m_temp / "Elsewhere" / "Vault";
    std::filesystem::create_directories(other);
    chooseFolder(other);
    settle();
    ASSERT_TRUE(location.reading->has_value());
    EXPECT_EQ(location.reading->value().root, other);
    EXPECT_EQ(location.reading->value().name, "Vault");
}

TEST_F(BackupFolderLocationTest, AReadingThatALaterOneSupersededIsDropped) {
    model();
    BackupFolderLocation location(model(), m_main);
    std::vector<std::filesystem::path> shown;
    // Only non-empty readings are recorded, by root, so the list shows which readings reached
    // observers.
    location.reading.observe([&](const auto& reading) {
        if (reading) shown.push_back(reading->root);
    });
    // The first reading is still on its way when the folder changes.
    const std::filesystem::path other = m_temp / "Vault";
    std::filesystem::create_directories(other);
    chooseFolder(other);
    location.read();
    settle();
    // Two reads were in flight, one from construction and one from read(). Only the newer folder
    // shows up, so the older result was dropped, not shown and then replaced.
    EXPECT_EQ(shown, std::vector<std::filesystem::path>{other});
}

// Has no expectations: it passes if destroying the location and then changing the setting and
// settling does not crash or hang.
TEST_F(BackupFolderLocationTest, ReadingsArrivingAfterItIsGoneAreDropped) {
    model();
    { BackupFolderLocation location(model(), m_main); }
    settle();
    chooseFolder(m_temp / "Vault");
    settle();
}

TEST_F(BackupFolderLocationTest, TheKindComesFromTheMountUnderTheFolder) {
    const std::filesystem::path share = m_temp / "share";
    std::filesystem::create_directories(share);
    // The mount table has an ext4 root and an nfs4 mount at share. The share folder lies under
    // that mount, so its reading should have the network kind.
    m_temp.write("system/mountinfo", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n40 22 0:50 / " +
                                         share.string() + " rw shared:9 - nfs4 server:/export rw\n");
    std::filesystem::create_directories(m_temp / "system" / "sys");
    std::filesystem::create_directories(m_temp / "system" / "home");
    // All three System paths point into the temporary folder, so the host's own mount table, sys
    // and home folders are not read.
    const BackupLocation::System system{m_temp / "system" / "mountinfo", m_temp / "system" / "sys",
                                        m_temp / "system" / "home"};
    // The setting is written before model() so that the model starts with it.
    setUser("BackupFolder", share.string());
    model();
    BackupFolderLocation location(model(), m_main, system);
    settle();
    ASSERT_TRUE(location.reading->has_value());
    EXPECT_EQ(location.reading->value().kind, BackupLocation::Kind::network);
    EXPECT_EQ(location.reading->value().description, "Network share");
    EXPECT_EQ(location.reading->value().symbol, "icloud");
    EXPECT_EQ(location.reading->value().name, "share");
}

}  // namespace
