/*
 * Tests the security settings. SecuritySettings is given a search list of two key folders, one
 * standing for the administrator's and one for the user's, and lists the organisation keys found
 * there, refuses key files that group or others can access, and words the encryption note and
 * missing-key texts from the EncryptBackups value. Keys are made by the fixture with openssl and
 * installed owner-only.
 */
#include "veltomodel/settings_security.hpp"

#include "settings_fixture.hpp"

namespace velto {
namespace {

class SecuritySettingsTest : public testing::SettingsFixture {
protected:
    SecuritySettings security() {
        // Folder order matters: keys are listed in this order, and the hint texts name the folders
        // in it.
        return SecuritySettings(settings(), {m_temp / "etc-keys", m_temp / "user-keys"});
    }
};

TEST_F(SecuritySettingsTest, ListsTheOrganisationKeysOfTheKeyFoldersInSearchOrder) {
    EXPECT_TRUE(security().availableKeyIDs().empty());  // neither folder exists
    // The user folder's key is installed first, yet the first folder's key is listed ahead of it,
    // so the order comes from the folders, not from when keys were installed.
    const std::string second = installOrganisationKey(m_temp / "user-keys", "second");
    const std::string first = installOrganisationKey(m_temp / "etc-keys", "first");
    EXPECT_EQ(security().availableKeyIDs(), (std::vector<std::string>{first, second}));
}

TEST_F(SecuritySettingsTest, AKeyFileOthersCanReadIsNotAvailableAndSaysHowToFixIt) {
    const std::string id = installOrganisationKey(m_temp / "user-keys", "shared");
    const auto file = m_temp / "user-keys" / "shared.pem";
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(security().availableKeyIDs().empty());
    EXPECT_EQ(security().refusedKeyFiles(),
              std::vector<std::string>{file.string() + " can be read or changed by group or others; run chmod 600 " +
                                       file.string()});
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(security().availableKeyIDs(), std::vector<std::string>{id});
    EXPECT_TRUE(security().refusedKeyFiles().empty());
}

TEST_F(SecuritySettingsTest, EncryptionNoteAndMissingKeyWarning) {
    EXPECT_EQ(security().encryptionNote(), SecuritySettings::kNotEncryptedNote);
    EXPECT_FALSE(security().showsMissingKeyWarning({}));
    // Forcing EncryptBackups on both locks it and switches the note; the warning then shows for an
    // empty list of key IDs and goes once a key ID is given.
    force({{"EncryptBackups", true}});
    EXPECT_TRUE(security().encryptBackups().isLocked());
    EXPECT_EQ(security().encryptionNote(), SecuritySettings::kEncryptedNote);
    EXPECT_TRUE(security().showsMissingKeyWarning({}));
    EXPECT_FALSE(security().showsMissingKeyWarning({"3f2a9c0d1e4b5a67"}));
}

// The user's own key folder is named beside the administrator's: a key put
// there and refused must not leave the user looking elsewhere.
TEST_F(SecuritySettingsTest, KeyHintsNameEveryKeyFolder) {
    // Both folders, each with a trailing slash, joined by "or", in search order.
    const std::string folders = (m_temp / "etc-keys").string() + "/ or " + (m_temp / "user-keys").string() + "/";
    EXPECT_EQ(security().missingKeyWarning(),
              "The organisation key is not installed on this Mac, so backups won't start. Install the Velto "
              "organisation key file in " + folders + ".");
    EXPECT_EQ(security().noKeysText(),
              "None. MDM-managed instances with a VELTO-ENC secret need the organisation key file in " + folders + ".");
}

TEST_F(SecuritySettingsTest, ManagedStatusLine) {
    InstanceConfig own;
    InstanceConfig managed;
    managed.managedSecret = "VELTO-ENC:v1:x";
    // managedStatus gives the no-managed-instances line when no instance has a managed secret, the
    // OK line when one does, and no line at all when problems are passed in.
    EXPECT_EQ(SecuritySettings::managedStatus({}, {}), SecuritySettings::kNoManagedInstances);
    EXPECT_EQ(SecuritySettings::managedStatus({}, {own}), SecuritySettings::kNoManagedInstances);
    EXPECT_EQ(SecuritySettings::managedStatus({}, {own, managed}), SecuritySettings::kProfileOK);
    EXPECT_EQ(SecuritySettings::managedStatus({"Managed instance 2 has no URL."}, {managed}), std::nullopt);
}

}  // namespace
}  // namespace velto
