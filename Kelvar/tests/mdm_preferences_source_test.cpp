/*
 * Checks how MDMPreferencesSource reads forced settings from a managed folder for one domain and
 * one required owner. Each test writes JSON policy files into the fixture's temporary folder,
 * builds a source, and checks what rawValue and object return. The tests pin down which files
 * count: name order, the .json suffix, hidden names, owner, permission bits, file kind and JSON
 * shape. They also show that the folder's own permissions gate everything, that values stay as
 * loaded until synchronize, and that a rejected file is logged once under the settings category.
 */
#include "kelvar/mdm_preferences_source.hpp"

#include <gtest/gtest.h>
#include <orlim/log.hpp>
#include <testsupport/temp_dir.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvar::MDMPreferencesSource;
using orlim::Json;

constexpr const char* kDomain = "org.velto.test";

class MDMPreferencesSourceTest : public ::testing::Test {
protected:
    // m_folder is built from m_temp, so m_temp must stay declared before it. The folder is set to
    // 0755 because the source refuses a folder that group or others can write into.
    MDMPreferencesSourceTest() : m_folder(m_temp / "managed") {
        fs::create_directory(m_folder);
        fs::permissions(m_folder, fs::perms(0755));
    }

    // The mode is set after writing so the bits do not depend on the umask. The default 0644 is a
    // mode the source accepts.
    fs::path writePolicy(const std::string& name, const std::string& json, fs::perms mode = fs::perms(0644)) {
        fs::path file = m_temp.write("managed/" + name, json);
        fs::permissions(file, mode);
        return file;
    }

    // The required owner is the effective user, since every file these tests write is owned by it.
    MDMPreferencesSource source(std::string domain = kDomain) const {
        return MDMPreferencesSource(std::move(domain), m_folder, geteuid());
    }

    velto::testing::TempDir m_temp;
    fs::path m_folder;
};

// Scalars come back from rawValue as text (12 as "12", true as "true"). An array has no raw text
// and is reached only through object, which returns scalars as Json too.
TEST_F(MDMPreferencesSourceTest, ForcedValuesKeepTheirKindAndReadAsText) {
    writePolicy("10-general.json", R"({
        "BackupFolder": "/srv/backups",
        "RetentionCount": 12,
        "MaxRequestsPerSecond": 2.5,
        "EncryptBackups": true,
        "DisabledSections": ["scripts", "packages"],
        "ManagedInstances": [{"url": "https://a.example", "clientID": "x"}]
    })");
    const MDMPreferencesSource mdm = source();

    EXPECT_EQ(mdm.domain(), kDomain);
    EXPECT_EQ(mdm.rawValue("BackupFolder"), "/srv/backups");
    EXPECT_EQ(mdm.rawValue("RetentionCount"), "12");
    EXPECT_EQ(mdm.rawValue("MaxRequestsPerSecond"), "2.5");
    EXPECT_EQ(mdm.rawValue("EncryptBackups"), "true");
    EXPECT_EQ(mdm.rawValue("DisabledSections"), std::nullopt);
    EXPECT_EQ(mdm.rawValue("NotThere"), std::nullopt);

    EXPECT_EQ(mdm.object("DisabledSections"), Json::array({"scripts", "packages"}));
    ASSERT_TRUE(mdm.object("ManagedInstances").has_value());
    EXPECT_EQ(mdm.object("ManagedInstances")->at(0).at("clientID"), "x");
    EXPECT_EQ(mdm.object("RetentionCount"), Json(12));
    EXPECT_EQ(mdm.object("NotThere"), std::nullopt);
}

// Files merge in name order, so b.json's RetentionCount 2 beats a.json's 1, while a.json's
// BackupFolder still stands. The hidden file and the names not ending in .json add nothing.
TEST_F(MDMPreferencesSourceTest, LaterFilesByNameOverrideEarlierOnesAndOthersAreSkipped) {
    writePolicy("b.json", R"({"RetentionCount": 2, "RetentionDays": 7})");
    writePolicy("a.json", R"({"RetentionCount": 1, "BackupFolder": "/a"})");
    writePolicy(".hidden.json", R"({"BackupFolder": "/hidden"})");
    writePolicy("c.json.bak", R"({"RetentionDays": 99})");
    writePolicy("c.txt", R"({"RetentionDays": 98})");
    const MDMPreferencesSource mdm = source();

    EXPECT_EQ(mdm.rawValue("RetentionCount"), "2");
    EXPECT_EQ(mdm.rawValue("RetentionDays"), "7");
    EXPECT_EQ(mdm.rawValue("BackupFolder"), "/a");
}

TEST_F(MDMPreferencesSourceTest, FilesOthersCouldHaveWrittenAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
    };
    const std::string forced = R"({"RetentionCount": 5})";
    const Case cases[] = {
        {"writable by group", [&](const std::string& f) { writePolicy(f, forced, fs::perms(0664)); }},
        {"writable by others", [&](const std::string& f) { writePolicy(f, forced, fs::perms(0646)); }},
        {"symbolic link to a good file",
         [&](const std::string& f) {
             fs::path target = m_temp.write("elsewhere.json", forced);
             fs::permissions(target, fs::perms(0644));
             fs::create_symlink(target, m_folder / f);
         }},
        {"folder", [&](const std::string& f) { fs::create_directory(m_folder / f); }},
        {"fifo", [&](const std::string& f) { ASSERT_EQ(mkfifo((m_folder / f).c_str(), 0644), 0); }},
        {"not an object", [&](const std::string& f) { writePolicy(f, R"([{"RetentionCount": 5}])"); }},
        {"malformed", [&](const std::string& f) { writePolicy(f, R"({"RetentionCount": 5)"); }},
        {"owned by another user",
         [&](const std::string& f) {
             // Without root this case makes no file at all, so it passes without testing anything.
             if (geteuid() != 0) {
                 return;  // only root can give a file away
             }
             fs::path file = writePolicy(f, forced);
             ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "z" prefix sorts the bad file after a.json. If it were wrongly accepted, its
        // RetentionCount 5 would show.
        const std::string name = "z" + std::to_string(index++) + ".json";
        c.make(name);
        // Rewritten on every pass to show that rejecting one file does not void the accepted ones.
        writePolicy("a.json", R"({"RetentionDays": 1})");

        const MDMPreferencesSource mdm = source();
        EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
        EXPECT_EQ(mdm.rawValue("RetentionDays"), "1");  // the good file still counts
        // remove_all is needed because the "folder" case leaves a directory. Each case then starts
        // with only a.json.
        fs::remove_all(m_folder / name);
    }
}

TEST_F(MDMPreferencesSourceTest, AFolderOthersCouldWriteIntoGivesNothing) {
    writePolicy("a.json", R"({"RetentionCount": 5})");
    // A group-writable folder, an others-writable one, and an others-writable one with the sticky
    // bit are all refused.
    for (auto mode : {fs::perms(0775), fs::perms(0757), fs::perms(01777)}) {
        fs::permissions(m_folder, mode);
        EXPECT_EQ(source().rawValue("RetentionCount"), std::nullopt);
    }
    // Restoring 0755 makes the same file count again, proving only the folder mode blocked it.
    fs::permissions(m_folder, fs::perms(0755));
    EXPECT_EQ(source().rawValue("RetentionCount"), "5");
}

TEST_F(MDMPreferencesSourceTest, OnlyTheRequiredOwnerIsTrusted) {
    writePolicy("a.json", R"({"RetentionCount": 5})");
    // Any uid other than the files' owner is refused.
    MDMPreferencesSource mdm(kDomain, m_folder, geteuid() + 1);
    EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
}

TEST_F(MDMPreferencesSourceTest, AMissingFolderGivesNothing) {
    MDMPreferencesSource mdm(kDomain, m_temp / "absent", geteuid());
    EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
    EXPECT_EQ(mdm.object("ManagedInstances"), std::nullopt);
}

// Values are loaded at construction, so the rewrite and the new file stay invisible until
// synchronize. Deleting a file drops its keys at the next synchronize.
TEST_F(MDMPreferencesSourceTest, ChangesAreSeenAfterSynchronize) {
    writePolicy("a.json", R"({"RetentionCount": 5})");
    MDMPreferencesSource mdm = source();
    writePolicy("a.json", R"({"RetentionCount": 6})");
    writePolicy("b.json", R"({"AllowBackups": false})");
    EXPECT_EQ(mdm.rawValue("RetentionCount"), "5");
    EXPECT_EQ(mdm.rawValue("AllowBackups"), std::nullopt);

    mdm.synchronize();
    EXPECT_EQ(mdm.rawValue("RetentionCount"), "6");
    EXPECT_EQ(mdm.rawValue("AllowBackups"), "false");

    fs::remove(m_folder / "a.json");
    mdm.synchronize();
    EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
}

// An empty domain yields nothing even when a valid file exists, before and after synchronize.
TEST_F(MDMPreferencesSourceTest, AnEmptyDomainGivesNothing) {
    writePolicy("a.json", R"({"RetentionCount": 5, "ManagedInstances": []})");
    MDMPreferencesSource mdm = source("");
    EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
    EXPECT_EQ(mdm.object("ManagedInstances"), std::nullopt);
    mdm.synchronize();
    EXPECT_EQ(mdm.rawValue("RetentionCount"), std::nullopt);
}

// Keeps every event it is given. The mutex lets write and countMentioning run on different
// threads.
class CapturingSink : public orlim::LogSink {
public:
    void write(const orlim::LogEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    int countMentioning(const std::string& text) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& e : m_events) {
            // The bool adds 0 or 1, counting only settings events whose message contains the text.
            n += e.category == "settings" && e.message.find(text) != std::string::npos;
        }
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<orlim::LogEvent> m_events;
};

// Construction and two synchronize calls read the 0666 file three times, yet its path appears in
// only one settings message.
TEST_F(MDMPreferencesSourceTest, AnIgnoredFileIsReportedOnce) {
    auto sink = std::make_shared<CapturingSink>();
    orlim::Log::shared().addSink(sink);
    fs::path file = writePolicy("open.json", R"({"RetentionCount": 5})", fs::perms(0666));

    MDMPreferencesSource mdm = source();
    mdm.synchronize();
    mdm.synchronize();
    EXPECT_EQ(sink->countMentioning(file.string()), 1);
}

}  // namespace
