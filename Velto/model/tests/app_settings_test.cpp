/*
 * Checks how AppSettings and the ManagedConfig beneath it resolve, store and interpret each
 * setting. It uses a real MDM preferences source over a temporary policy folder and a real user
 * settings file. Each test writes policy and user JSON, then builds the settings lazily through
 * settings(). A test that rewrites the files resets m_settings so the next call reads them afresh.
 * The cases cover forced-then-user-then-default order, decoding from text and JSON types, storing
 * user values as text, and deriving the backup root, backup options and disabled sections.
 */
#include "veltomodel/app_settings.hpp"

#include <gtest/gtest.h>
#include <testsupport/temp_dir.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>

namespace {

namespace fs = std::filesystem;
using kelvar::ManagedConfig;
using kelvar::ManagedConfigKeys;
using kelvar::ManagedConfigOrigin;
using orlim::Json;

// Real sources over a temporary policy folder and settings file.
class AppSettingsTest : public ::testing::Test {
protected:
    // Fixes the folder to 0755 here and the policy file to 0644 in forcePolicy, so the permission
    // bits do not depend on the process umask.
    AppSettingsTest() {
        fs::create_directory(m_temp / "managed");
        fs::permissions(m_temp / "managed", fs::perms(0755));
    }

    // Overwrites the single policy file, so each call replaces every forced value.
    void forcePolicy(const Json& values) {
        fs::path file = m_temp.write("managed/policy.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
        fs::permissions(file, fs::perms(0644));
    }
    void writeUserSettings(const Json& values) {
        m_temp.write("config/settings.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
    }
    // Reads back the file the user source wrote, so tests check what is stored on disk.
    Json savedUserSettings() const {
        return orlim::parseJson(velto::testing::TempDir::read(m_temp / "config" / "settings.json"));
    }

    // Made after the files a test writes, as the app makes it at start-up.
    velto::AppSettings& settings() {
        if (!m_settings) {
            // The MDM source reads the policy folder for the app's domain under the effective user
            // ID; the user source reads and writes config/settings.json.
            auto mdm = std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", m_temp / "managed", geteuid());
            m_config = std::make_unique<ManagedConfig>(
                mdm, kelvar::UserDefaultsSettingsSource(
                         std::make_shared<kelvar::UserDefaults>(m_temp / "config" / "settings.json")));
            m_settings = std::make_unique<velto::AppSettings>(
                *m_config, orlim::AppIdentity("Velto", "com.norvane.velto", "TEAM"));
        }
        return *m_settings;
    }

    velto::testing::TempDir m_temp;
    std::unique_ptr<ManagedConfig> m_config;
    std::unique_ptr<velto::AppSettings> m_settings;
};

// One row per key: its default, then a forced and a user value with what
// each resolves to (the value's text as the key encodes it, and the origin).
struct KeyCase {
    std::string name;
    std::string defaultText;
    Json forced;
    Json user;
    std::string expectedText;
    ManagedConfigOrigin expectedOrigin;
};

// Resolves one typed key and encodes its value back to text, so keys of any value type compare as
// strings.
template <class Value>
std::string resolvedText(const ManagedConfig& config, const kelvar::ManagedConfigKey<Value>& key,
                         ManagedConfigOrigin& origin) {
    auto resolved = config.resolve(key);
    origin = resolved.origin;
    return key.encode(resolved.value);
}

// Maps a key name to its typed key; a name missing from this list fails the test and yields an
// empty string.
std::string resolveByName(const ManagedConfig& config, const std::string& name, ManagedConfigOrigin& origin) {
    using K = ManagedConfigKeys;
    if (name == K::backupFolder.name()) return resolvedText(config, K::backupFolder, origin);
    if (name == K::retentionCount.name()) return resolvedText(config, K::retentionCount, origin);
    if (name == K::retentionDays.name()) return resolvedText(config, K::retentionDays, origin);
    if (name == K::downloadFiles.name()) return resolvedText(config, K::downloadFiles, origin);
    if (name == K::includeClassicDeviceRecords.name()) return resolvedText(config, K::includeClassicDeviceRecords, origin);
    if (name == K::maxConcurrentRequests.name()) return resolvedText(config, K::maxConcurrentRequests, origin);
    if (name == K::maxRequestsPerSecond.name()) return resolvedText(config, K::maxRequestsPerSecond, origin);
    if (name == K::maxConcurrentDownloads.name()) return resolvedText(config, K::maxConcurrentDownloads, origin);
    if (name == K::disabledSections.name()) return resolvedText(config, K::disabledSections, origin);
    if (name == K::allowUserInstances.name()) return resolvedText(config, K::allowUserInstances, origin);
    if (name == K::allowBackups.name()) return resolvedText(config, K::allowBackups, origin);
    if (name == K::minimumHoursBetweenBackups.name()) return resolvedText(config, K::minimumHoursBetweenBackups, origin);
    if (name == K::encryptBackups.name()) return resolvedText(config, K::encryptBackups, origin);
    if (name == K::encryptionKeyID.name()) return resolvedText(config, K::encryptionKeyID, origin);
    if (name == K::createReports.name()) return resolvedText(config, K::createReports, origin);
    ADD_FAILURE() << "unknown key " << name;
    return {};
}

TEST_F(AppSettingsTest, EveryKeyResolvesForcedThenUserThenDefault) {
    constexpr auto mdm = ManagedConfigOrigin::mdm;
    constexpr auto user = ManagedConfigOrigin::userSetting;
    constexpr auto none = ManagedConfigOrigin::builtInDefault;
    // Forced text such as YES, No and +24 decodes. Forced text that does not decode, such as on,
    // fast or an over-long number, is passed over for the user value. When that fails too, as " 3"
    // and maybe do, the default applies with origin builtInDefault.
    const std::vector<KeyCase> cases = {
        {"BackupFolder", "", "/srv/backups", "~/mine", "/srv/backups", mdm},
        {"RetentionCount", "30", nullptr, "12", "12", user},
        {"RetentionDays", "0", 90, "7", "90", mdm},
        {"DownloadFiles", "true", "YES", "false", "true", mdm},
        {"IncludeClassicDeviceRecords", "true", "on", "0", "false", user},
        {"MaxConcurrentRequests", "4", 50, "2", "50", mdm},
        // Beyond the signed 64-bit range: undecodable, the user's value applies.
        {"MaxRequestsPerSecond", "10.0", "fast", "2.5", "2.5", user},
        {"MaxConcurrentDownloads", "2", "99999999999999999999", " 3", "2", none},
        {"DisabledSections", "", nullptr, "policies,scripts", "policies,scripts", user},
        {"AllowUserInstances", "true", false, nullptr, "false", mdm},
        {"AllowBackups", "true", "No", "yes", "false", mdm},
        {"MinimumHoursBetweenBackups", "0", "+24", "-1", "24", mdm},
        {"EncryptBackups", "false", nullptr, "1", "true", user},
        {"EncryptionKeyID", "", "ORG-KEY", nullptr, "ORG-KEY", mdm},
        {"CreateReports", "true", nullptr, "maybe", "true", none},
    };
    // Fifteen rows, one for each key that resolveByName knows.
    ASSERT_EQ(cases.size(), 15u);

    // Defaults first, with nothing set anywhere.
    for (const KeyCase& c : cases) {
        ManagedConfigOrigin origin{};
        // With no files written, each key gives its built-in default with origin builtInDefault.
        EXPECT_EQ(resolveByName(settings().config(), c.name, origin), c.defaultText) << c.name;
        EXPECT_EQ(origin, none) << c.name;
    }

    // Dropping the settings makes the next settings() call build new sources over the files
    // written below.
    m_settings.reset();
    Json forced = Json::object();
    Json users = Json::object();
    for (const KeyCase& c : cases) {
        // A null means unset, so the key is left out of that file entirely.
        if (!c.forced.is_null()) forced[c.name] = c.forced;
        if (!c.user.is_null()) users[c.name] = c.user;
    }
    forcePolicy(forced);
    writeUserSettings(users);
    for (const KeyCase& c : cases) {
        ManagedConfigOrigin origin{};
        EXPECT_EQ(resolveByName(settings().config(), c.name, origin), c.expectedText) << c.name;
        EXPECT_EQ(origin, c.expectedOrigin) << c.name;
    }
}

// Each typed setter saves encoded text rather than a JSON number or boolean, and a double keeps
// its .0.
TEST_F(AppSettingsTest, UserValuesAreStoredAsText) {
    settings().config().setUserValue<double>(10.0, ManagedConfigKeys::maxRequestsPerSecond);
    settings().config().setUserValue<bool>(false, ManagedConfigKeys::createReports);
    settings().config().setUserValue<std::int64_t>(-3, ManagedConfigKeys::maxConcurrentRequests);
    Json saved = savedUserSettings();
    EXPECT_EQ(saved["MaxRequestsPerSecond"], "10.0");
    EXPECT_EQ(saved["CreateReports"], "false");
    EXPECT_EQ(saved["MaxConcurrentRequests"], "-3");
}

// The default root is Backups under the app's user support directory. A leading ~/ expands to
// HOME, while absolute and relative paths are used as given.
TEST_F(AppSettingsTest, BackupRootFollowsTheFolderSetting) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(settings().backupRoot(), settings().identity().userSupportDirectory() / "Backups");
    settings().config().setUserValue<std::string>("~/Backups", ManagedConfigKeys::backupFolder);
    EXPECT_EQ(settings().backupRoot(), fs::path(home) / "Backups");
    settings().config().setUserValue<std::string>("/srv/velto", ManagedConfigKeys::backupFolder);
    EXPECT_EQ(settings().backupRoot(), fs::path("/srv/velto"));
    settings().config().setUserValue<std::string>("relative", ManagedConfigKeys::backupFolder);
    EXPECT_EQ(settings().backupRoot(), fs::path("relative"));
}

// Each row gets a fresh settings object over its user file. Values below 1 for requests and
// downloads become 1, a rate of -1 or the text nan gives 0, undecodable text such as abc falls
// back to the default, and 40 and 9 pass unchanged.
TEST_F(AppSettingsTest, BackupOptionsRaiseLimitsButNeverCapThem) {
    struct Case {
        Json users;
        std::int64_t requests;
        double rate;
        std::int64_t downloads;
    };
    const std::vector<Case> cases = {
        {Json::object(), 4, 10.0, 2},
        {{{"MaxConcurrentRequests", "0"}, {"MaxRequestsPerSecond", "-1"}, {"MaxConcurrentDownloads", "0"}}, 1, 0, 1},
        {{{"MaxConcurrentRequests", "-3"}, {"MaxRequestsPerSecond", "abc"}}, 1, 10.0, 2},
        {{{"MaxConcurrentRequests", "40"}, {"MaxRequestsPerSecond", "nan"}, {"MaxConcurrentDownloads", "9"}}, 40, 0, 9},
    };
    velto::InstanceConfig instance;
    // The instance's mount path passes into the options unchanged.
    instance.fileShareMountPath = "/mnt/share";
    for (const Case& c : cases) {
        m_settings.reset();
        writeUserSettings(c.users);
        velto::BackupOptions options = settings().backupOptions(instance);
        EXPECT_EQ(options.maxConcurrentRequests, c.requests) << c.users;
        EXPECT_EQ(options.maxRequestsPerSecond, c.rate) << c.users;
        EXPECT_EQ(options.maxConcurrentDownloads, c.downloads) << c.users;
        EXPECT_FALSE(options.forceFullDeviceRefresh);
        EXPECT_TRUE(options.downloadFiles);
        EXPECT_EQ(options.fileShareMountPath, "/mnt/share");
    }
    // Forced policy applies here: 50 requests, no file downloads and one disabled section. An
    // instance without a mount path gives options without one.
    forcePolicy({{"MaxConcurrentRequests", 50}, {"DownloadFiles", false}, {"DisabledSections", "printers"}});
    m_settings.reset();
    instance.fileShareMountPath.reset();
    velto::BackupOptions options = settings().backupOptions(instance);
    EXPECT_EQ(options.maxConcurrentRequests, 50);
    EXPECT_FALSE(options.downloadFiles);
    EXPECT_EQ(options.disabledSections, (std::set<std::string>{"printers"}));
    EXPECT_FALSE(options.fileShareMountPath);
}

// User text is split on commas, trimmed of spaces and tabs, has empty parts dropped and duplicates
// merged, but keeps a newline. A forced array is taken element by element as is, unless some
// element is not text.
TEST_F(AppSettingsTest, DisabledSectionsAsTextAndAsForcedArray) {
    struct Case {
        Json forced;  // null: none
        Json user;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {nullptr, " computers ,,\tpolicies\t, ,", {"computers", "policies"}},
        {nullptr, "a,a, a", {"a"}},
        {nullptr, "a\n,b", {"a\n", "b"}},
        {Json::array({"computers", " policies", ""}), "scripts", {"computers", " policies", ""}},
        // An element that is no text: the array is ignored, the user's list applies.
        {Json::array({"computers", 3}), "scripts", {"scripts"}},
        {"printers, scripts", "policies", {"printers", "scripts"}},
    };
    for (const Case& c : cases) {
        m_settings.reset();
        // An empty object is written when forced is null, so no DisabledSections value is forced.
        forcePolicy(c.forced.is_null() ? Json::object() : Json{{"DisabledSections", c.forced}});
        writeUserSettings({{"DisabledSections", c.user}});
        EXPECT_EQ(settings().disabledSections(), c.expected) << c.forced << " / " << c.user;
    }
}

// Disabling a section adds its name and saves the list sorted and comma-joined; repeating it
// changes nothing. Enabling every name stores an empty string rather than removing the key.
TEST_F(AppSettingsTest, SetSectionStoresTheSortedListAlsoWhenEmpty) {
    writeUserSettings({{"DisabledSections", "computers"}});
    settings().setSection("policies", false);
    EXPECT_EQ(savedUserSettings()["DisabledSections"], "computers,policies");
    settings().setSection("policies", false);
    EXPECT_EQ(savedUserSettings()["DisabledSections"], "computers,policies");
    settings().setSection("computers", true);
    settings().setSection("policies", true);
    Json saved = savedUserSettings();
    ASSERT_TRUE(saved.contains("DisabledSections"));
    EXPECT_EQ(saved["DisabledSections"], "");
    EXPECT_TRUE(settings().disabledSections().empty());
}

}  // namespace
