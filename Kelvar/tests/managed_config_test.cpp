/*
 * Tests how ManagedConfig resolves keys from a real policy folder and a real settings file in a
 * temporary folder. A decodable forced value wins and locks the setting; otherwise a decodable
 * user value applies; otherwise the built-in default does. It also checks that user changes are
 * saved as encoded text, and that each change or refresh bumps the generation and calls the
 * callbacks. A failed save announces nothing.
 */
#include "kelvar/managed_config.hpp"

#include <gtest/gtest.h>
#include <testsupport/temp_dir.hpp>

#include <filesystem>
#include <unistd.h>

#include "kelvar/managed_config_keys.hpp"
#include "kelvar/mdm_preferences_source.hpp"
#include "kelvar/static_config_source.hpp"

namespace {

namespace fs = std::filesystem;
using kelvar::ManagedConfig;
using kelvar::ManagedConfigKey;
using kelvar::ManagedConfigKeys;
using kelvar::ManagedConfigOrigin;
using kelvar::ResolvedValue;
using orlim::Json;

// Real sources over a temporary policy folder and settings file.
class ManagedConfigTest : public ::testing::Test {
protected:
    ManagedConfigTest() {
        fs::create_directory(policyFolder());
        // 0755 passes the owner and no-group-or-other-write check, with the process's effective
        // uid as the required owner.
        fs::permissions(policyFolder(), fs::perms(0755));
    }

    fs::path policyFolder() const { return m_temp / "managed"; }
    fs::path settingsFile() const { return m_temp / "config" / "settings.json"; }

    // Replaces the single policy file; 0644 leaves it not writable by group or others, so the
    // source accepts it.
    void forcePolicy(const Json& values) {
        fs::path file = m_temp.write("managed/policy.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
        fs::permissions(file, fs::perms(0644));
    }
    void writeUserSettings(const Json& values) {
        // Must run before config() is first called, since UserDefaults reads its file only when
        // made.
        m_temp.write("config/settings.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
    }
    Json savedUserSettings() const {
        return orlim::parseJson(velto::testing::TempDir::read(settingsFile()));
    }

    // Made after the files a test writes, as the app makes it at start-up.
    ManagedConfig& config() {
        // Made on first use, so the files a test wrote beforehand are what the sources read.
        if (!m_config) {
            m_mdm = std::make_shared<kelvar::MDMPreferencesSource>("org.velto.test", policyFolder(), geteuid());
            m_config = std::make_unique<ManagedConfig>(
                m_mdm,
                kelvar::UserDefaultsSettingsSource(std::make_shared<kelvar::UserDefaults>(settingsFile())));
        }
        return *m_config;
    }

    velto::testing::TempDir m_temp;
    std::shared_ptr<kelvar::MDMPreferencesSource> m_mdm;
    std::unique_ptr<ManagedConfig> m_config;
};

TEST_F(ManagedConfigTest, ForcedValueWinsAndIsLocked) {
    // The user's 12 is ignored because the policy gives a decodable 7.
    forcePolicy({{"RetentionCount", 7}});
    writeUserSettings({{"RetentionCount", "12"}});

    const auto resolved = config().resolve(ManagedConfigKeys::retentionCount);
    EXPECT_EQ(resolved, (ResolvedValue<std::int64_t>{7, ManagedConfigOrigin::mdm}));
    EXPECT_TRUE(resolved.isLocked());
}

TEST_F(ManagedConfigTest, UserSettingAppliesWhenNothingIsForced) {
    writeUserSettings({{"RetentionCount", "12"}});

    const auto resolved = config().resolve(ManagedConfigKeys::retentionCount);
    EXPECT_EQ(resolved, (ResolvedValue<std::int64_t>{12, ManagedConfigOrigin::userSetting}));
    EXPECT_FALSE(resolved.isLocked());
    EXPECT_EQ(config()[ManagedConfigKeys::retentionCount], 12);
}

TEST_F(ManagedConfigTest, DefaultAppliesWhenNoSourceHasAValue) {
    EXPECT_EQ(config().resolve(ManagedConfigKeys::maxRequestsPerSecond),
              (ResolvedValue<double>{10.0, ManagedConfigOrigin::builtInDefault}));
    EXPECT_EQ(config().get(ManagedConfigKeys::backupFolder), "");
}

TEST_F(ManagedConfigTest, AnUndecodableForcedValueDoesNotLockTheSetting) {
    // No forced value decodes: an array has no text, and "ten" and "x" are not integers. So the
    // user value or the default applies and nothing is locked.
    forcePolicy({{"EncryptBackups", Json::array({true})}, {"RetentionCount", "ten"}, {"MaxConcurrentRequests", "x"}});
    writeUserSettings({{"EncryptBackups", "true"}, {"RetentionCount", "12"}});

    EXPECT_EQ(config().resolve(ManagedConfigKeys::encryptBackups),
              (ResolvedValue<bool>{true, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionCount),
              (ResolvedValue<std::int64_t>{12, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::maxConcurrentRequests),
              (ResolvedValue<std::int64_t>{4, ManagedConfigOrigin::builtInDefault}));
}

TEST_F(ManagedConfigTest, NumbersAndBooleansStoredByOtherToolsAreNormalised) {
    // Values not stored as strings are read through their text: 0 decodes as false and 10.0 as 10.
    // 1.5 gives "1.5", which is no integer, so the default 0 applies.
    writeUserSettings({
        {"DownloadFiles", 0},
        {"CreateReports", true},
        {"MaxRequestsPerSecond", 2.5},
        {"RetentionCount", 10.0},
        {"RetentionDays", 1.5},
    });
    EXPECT_EQ(config().resolve(ManagedConfigKeys::downloadFiles),
              (ResolvedValue<bool>{false, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::createReports),
              (ResolvedValue<bool>{true, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::maxRequestsPerSecond),
              (ResolvedValue<double>{2.5, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionCount),
              (ResolvedValue<std::int64_t>{10, ManagedConfigOrigin::userSetting}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionDays),
              (ResolvedValue<std::int64_t>{0, ManagedConfigOrigin::builtInDefault}));
}

TEST_F(ManagedConfigTest, SetUserValueStoresTheEncodedTextAndAnnouncesTheChange) {
    // Each setUserValue saves and announces once. The values are saved as JSON strings in the
    // keys' own encoding, such as "20.0".
    forcePolicy({{"AllowBackups", false}});
    int calls = 0;
    config().onChange([&] { ++calls; });
    EXPECT_EQ(config().generation(), 0u);

    config().setUserValue(20.0, ManagedConfigKeys::maxRequestsPerSecond);
    config().setUserValue(false, ManagedConfigKeys::downloadFiles);
    config().setUserValue(std::string("~/Backups"), ManagedConfigKeys::backupFolder);
    config().setUserValue(true, ManagedConfigKeys::allowBackups);

    EXPECT_EQ(savedUserSettings(), Json({{"AllowBackups", "true"},
                                         {"BackupFolder", "~/Backups"},
                                         {"DownloadFiles", "false"},
                                         {"MaxRequestsPerSecond", "20.0"}}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::maxRequestsPerSecond),
              (ResolvedValue<double>{20.0, ManagedConfigOrigin::userSetting}));
    // Writing a forced setting is allowed; the forced value still wins.
    EXPECT_EQ(config().resolve(ManagedConfigKeys::allowBackups),
              (ResolvedValue<bool>{false, ManagedConfigOrigin::mdm}));
    // Four changes give generation 4 and four callback calls.
    EXPECT_EQ(config().generation(), 4u);
    EXPECT_EQ(calls, 4);
}

TEST_F(ManagedConfigTest, RemovingTheUserValueFallsBackToForcedOrDefault) {
    // Removing both names leaves an empty object on disk. RetentionDays falls back to its forced 9
    // and RetentionCount to the default 30.
    forcePolicy({{"RetentionDays", 9}});
    writeUserSettings({{"RetentionDays", "3"}, {"RetentionCount", "12"}});

    config().setUserValue(std::nullopt, ManagedConfigKeys::retentionCount);
    config().setUserValue(std::nullopt, ManagedConfigKeys::retentionDays);

    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionCount),
              (ResolvedValue<std::int64_t>{30, ManagedConfigOrigin::builtInDefault}));
    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionDays),
              (ResolvedValue<std::int64_t>{9, ManagedConfigOrigin::mdm}));
    EXPECT_EQ(savedUserSettings(), Json::object());
}

TEST_F(ManagedConfigTest, RefreshRereadsThePoliciesAndAnnouncesIt) {
    forcePolicy({{"MinimumHoursBetweenBackups", 4}});
    EXPECT_EQ(config()[ManagedConfigKeys::minimumHoursBetweenBackups], 4);
    int calls = 0;
    config().onChange([&] { ++calls; });

    forcePolicy({{"MinimumHoursBetweenBackups", 24}});
    // The new policy file is not seen until refresh rereads the folder.
    EXPECT_EQ(config()[ManagedConfigKeys::minimumHoursBetweenBackups], 4);
    config().refresh();
    EXPECT_EQ(config()[ManagedConfigKeys::minimumHoursBetweenBackups], 24);
    EXPECT_EQ(config().generation(), 1u);
    EXPECT_EQ(calls, 1);
}

TEST_F(ManagedConfigTest, RemovedCallbacksAreNotCalled) {
    int first = 0;
    int second = 0;
    auto id = config().onChange([&] { ++first; });
    config().onChange([&] { ++second; });
    config().refresh();
    config().removeOnChange(id);
    config().refresh();
    // Only the second callback ran after the removal, so first ran once and second twice.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(ManagedConfigTest, AFailedSaveThrowsAndAnnouncesNothing) {
    // A file where the settings folder should be makes folder creation fail, so the save throws
    // and generation, callbacks and stored values stay unchanged.
    m_temp.write("config", "a file where the settings folder goes");
    int calls = 0;
    config().onChange([&] { ++calls; });

    EXPECT_THROW(config().setUserValue(5, ManagedConfigKeys::retentionCount), kelvar::UserDefaultsError);
    EXPECT_EQ(config().generation(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(config().resolve(ManagedConfigKeys::retentionCount).origin, ManagedConfigOrigin::builtInDefault);
}

TEST_F(ManagedConfigTest, AnyForcedSourceCanStandInForThePolicies) {
    // A StaticConfigSource serves as the forced source; refresh has no folder to reread but still
    // counts as a change.
    auto fixed = std::make_shared<kelvar::StaticConfigSource>(kelvar::StaticConfigSource::Values{{"CreateReports", "no"}});
    ManagedConfig config(fixed, kelvar::UserDefaultsSettingsSource(std::make_shared<kelvar::UserDefaults>(settingsFile())));
    EXPECT_EQ(config.resolve(ManagedConfigKeys::createReports), (ResolvedValue<bool>{false, ManagedConfigOrigin::mdm}));
    config.refresh();
    EXPECT_EQ(config.generation(), 1u);
}

}  // namespace
