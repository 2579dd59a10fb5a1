/*
 * Checks UserDefaults, a settings store backed by one JSON file. Each test builds the store on a
 * settings.json path inside a temporary folder, with a ManualClock fixed at kNow, then compares
 * object, set and remove with what ends up on disk. The tests cover round trips through a fresh
 * store and no write for a no-op remove. They also cover moving an unreadable file aside under a
 * name stamped with the clock's time, keeping an earlier set-aside copy, a throw that leaves
 * memory unchanged when saving fails, and concurrent setters losing nothing.
 */
#include "kelvar/user_defaults.hpp"

#include <gtest/gtest.h>
#include <testsupport/temp_dir.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelvar::UserDefaults;
using kelvar::UserDefaultsError;
using orlim::Json;

// 2024-03-05T14:07:09Z
const orlim::SysTime kNow = orlim::SysTime(std::chrono::seconds(1709647629));

class UserDefaultsTest : public ::testing::Test {
protected:
    // Nothing creates config/Velto beforehand, so the store itself must create the folders on its
    // first write.
    fs::path settingsFile() const { return m_temp / "config" / "Velto" / "settings.json"; }

    // Sorted so comparisons do not depend on directory order. It also exposes any leftover
    // temporary file.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    velto::testing::TempDir m_temp;
    // A fixed time makes the set-aside name exact: kNow yields the suffix 20240305T140709Z.
    orlim::ManualClock m_clock{kNow};
};

TEST_F(UserDefaultsTest, ChangesAreSavedAndReadBackByTheNextStore) {
    {
        UserDefaults defaults(settingsFile(), m_clock);
        EXPECT_EQ(defaults.object("RetentionCount"), std::nullopt);
        // Values keep their kind: the string "12" stays a string, unlike the number 2.5.
        defaults.set("RetentionCount", Json("12"));
        defaults.set("DownloadFiles", Json(false));
        defaults.set("Rate", Json(2.5));
        defaults.set("RetentionDays", Json("3"));
        defaults.remove("RetentionDays");
        EXPECT_EQ(defaults.object("RetentionCount"), Json("12"));
        EXPECT_EQ(defaults.object("RetentionDays"), std::nullopt);
    }
    UserDefaults reopened(settingsFile(), m_clock);
    EXPECT_EQ(reopened.object("RetentionCount"), Json("12"));
    EXPECT_EQ(reopened.object("DownloadFiles"), Json(false));
    EXPECT_EQ(reopened.object("Rate"), Json(2.5));
    EXPECT_EQ(reopened.object("RetentionDays"), std::nullopt);

    // One JSON object with sorted keys, and no temporary file left behind.
    EXPECT_EQ(orlim::parseJson(velto::testing::TempDir::read(settingsFile())),
              Json({{"DownloadFiles", false}, {"Rate", 2.5}, {"RetentionCount", "12"}}));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.json"});
}

TEST_F(UserDefaultsTest, RemovingWhatIsNotThereWritesNothing) {
    UserDefaults defaults(settingsFile(), m_clock);
    // Removing an absent key creates no file.
    defaults.remove("RetentionCount");
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideBeforeTheFirstWrite) {
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"malformed", "{\"RetentionCount\": "},
        {"not an object", "[1, 2]"},
        {"invalid UTF-8", "{\"BackupFolder\": \"\xC0\xAF\"}"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder clears set-aside copies from earlier cases.
        fs::remove_all(settingsFile().parent_path());
        m_temp.write("config/Velto/settings.json", c.contents);

        // Unreadable content reads as an empty store, and the file stays untouched until the first
        // write.
        UserDefaults defaults(settingsFile(), m_clock);
        EXPECT_EQ(defaults.object("RetentionCount"), std::nullopt);
        EXPECT_EQ(defaults.object("BackupFolder"), std::nullopt);
        EXPECT_EQ(velto::testing::TempDir::read(settingsFile()), c.contents) << "untouched until a write";

        defaults.set("RetentionCount", Json("5"));
        // The set-aside name is the file name plus ".unreadable-" and the clock's UTC time in
        // compact form.
        const fs::path aside = settingsFile().parent_path() / "settings.json.unreadable-20240305T140709Z";
        EXPECT_EQ(velto::testing::TempDir::read(aside), c.contents);
        EXPECT_EQ(orlim::parseJson(velto::testing::TempDir::read(settingsFile())), Json({{"RetentionCount", "5"}}));

        // A second set must not move anything aside again, so the folder still holds exactly two
        // entries.
        defaults.set("RetentionDays", Json("1"));
        EXPECT_EQ(folderEntries(),
                  (std::vector<std::string>{"settings.json", "settings.json.unreadable-20240305T140709Z"}));
    }
}

// The stamped name is already taken, so the unreadable "newer" file goes to the same name with
// "-2" appended, and "older" survives.
TEST_F(UserDefaultsTest, AnEarlierCopyMovedAsideIsNeverReplaced) {
    m_temp.write("config/Velto/settings.json.unreadable-20240305T140709Z", "older");
    m_temp.write("config/Velto/settings.json", "newer");

    UserDefaults defaults(settingsFile(), m_clock);
    defaults.set("RetentionCount", Json("5"));

    const fs::path folder = settingsFile().parent_path();
    EXPECT_EQ(velto::testing::TempDir::read(folder / "settings.json.unreadable-20240305T140709Z"), "older");
    EXPECT_EQ(velto::testing::TempDir::read(folder / "settings.json.unreadable-20240305T140709Z-2"), "newer");
}

TEST_F(UserDefaultsTest, AFailedWriteThrowsAndChangesNothing) {
    // A file where the settings folder should be.
    m_temp.write("config/Velto", "in the way");
    UserDefaults defaults(settingsFile(), m_clock);

    EXPECT_THROW(defaults.set("RetentionCount", Json("5")), UserDefaultsError);
    EXPECT_EQ(defaults.object("RetentionCount"), std::nullopt);
}

// Four threads each set ten distinct keys while reading. All 40 must reach the file, so every save
// must include the other threads' changes.
TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoChange) {
    UserDefaults defaults(settingsFile(), m_clock);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i) {
                defaults.set("Key" + std::to_string(t) + "_" + std::to_string(i), Json(i));
                defaults.object("Key0_0");
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    UserDefaults reopened(settingsFile(), m_clock);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reopened.object("Key" + std::to_string(t) + "_" + std::to_string(i)), Json(i));
        }
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.json"});
}

}  // namespace
