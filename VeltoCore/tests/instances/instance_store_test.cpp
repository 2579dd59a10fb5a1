/*
 * Tests InstanceStore, which writes user instance configurations as a JSON array in a support
 * folder and reads them back. Each test gets a fresh store over a temporary directory. The manual
 * clock is fixed at 2026-03-01T09:00:00Z, so the timestamp in the name of each aside copy is
 * predictable. The tests cover a missing file, round trips that drop managed entries, lenient
 * parsing, all-or-nothing decoding, moving damaged content aside with one logged error, and
 * failure when the folder cannot be created.
 */
#include "veltocore/instances/instance_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <orlim/iso8601.hpp>
#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>

#include "archive/file_call_hooks.hpp"
#include "testsupport/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using orlim::Json;
using testing::TempDir;

InstanceConfig userInstance(const char* id, const char* name, std::optional<std::string> mountPath = {}) {
    return InstanceConfig{*orlim::Uuid::parse(id), name, "https://" + std::string(name) + ".example.com/jamf",
                          "client-" + std::string(name), std::move(mountPath), std::nullopt};
}

// The last field carries a managed secret, which the store tests expect never to reach disk.
InstanceConfig managedInstance() {
    return InstanceConfig{*orlim::Uuid::parse("98E97196-ECA3-5739-8F60-6916BBFCF6DC"), "Managed",
                          "https://managed.example.com", "m", std::nullopt, "VELTO-ENC:v1:k:p"};
}

// Finds aside copies by filename prefix, so the count grows by one for each damaged file the store
// has moved away.
std::vector<fs::path> asideFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("instances.json.unreadable-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Keeps what the process-wide log receives.
class RecordingSink final : public orlim::LogSink {
public:
    // Guarded by the mutex because log events may arrive on other threads while the test reads
    // them.
    void write(const orlim::LogEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy taken under the lock, so the caller can inspect it without racing later
    // writes.
    std::vector<orlim::LogEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<orlim::LogEvent> m_events;
};

class InstanceStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    orlim::ManualClock clock{*orlim::parseISO8601("2026-03-01T09:00:00Z")};
    // Declared after dir and clock, so both are already constructed when the store is built from
    // them.
    InstanceStore store{dir / "support", clock};
};

TEST_F(InstanceStoreTest, MissingFileLoadsEmptyAndNothingIsTouched) {
    EXPECT_EQ(store.fileURL(), dir / "support" / "instances.json");
    EXPECT_TRUE(store.load().empty());
    // Loading alone must not create the support folder.
    EXPECT_FALSE(fs::exists(dir / "support"));
}

TEST_F(InstanceStoreTest, RoundTripsUserInstancesAndNeverWritesManagedOnes) {
    std::vector<InstanceConfig> list{userInstance("11111111-2222-4333-8444-555555555555", "beta", "/mnt/share"),
                                     managedInstance(),
                                     userInstance("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "alpha")};
    // The managed entry sits between two user entries; saving drops it and keeps the others in
    // their given order.
    store.save(list);

    std::vector<InstanceConfig> loaded = store.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], list[0]);
    EXPECT_EQ(loaded[1], list[2]);

    const std::string text = TempDir::read(store.fileURL());
    // Neither the managed entry's URL host nor its secret may appear anywhere in the saved text.
    EXPECT_EQ(text.find("managed"), std::string::npos);
    EXPECT_EQ(text.find("VELTO-ENC"), std::string::npos);
    // The writer escapes forward slashes as \/ and puts spaces around the colon.
    EXPECT_NE(text.find(R"("url" : "https:\/\/beta.example.com\/jamf")"), std::string::npos) << text;
    EXPECT_LT(text.find("\"clientID\""), text.find("\"id\""));  // keys sorted
    // UUIDs are written in upper case even though the id was parsed from lower-case text.
    EXPECT_NE(text.find("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"), std::string::npos);

    // A list of only managed instances saves as an empty array rather than leaving the old
    // content.
    store.save({managedInstance()});
    EXPECT_EQ(orlim::parseJson(TempDir::read(store.fileURL())), Json::array());
    EXPECT_TRUE(store.load().empty());
}

TEST_F(InstanceStoreTest, ReadsEitherSlashFormAndAnyWhiteSpace) {
    // Mixed slash escapes, surrounding white space and an explicit null mount path must all
    // decode.
    dir.write("support/instances.json", R"(  [ {"id":"11111111-2222-4333-8444-555555555555","name":"a",
        "url":"https:\/\/a.example.com/x","clientID":"c","fileShareMountPath":null} ]  )");
    std::vector<InstanceConfig> loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].url, "https://a.example.com/x");
    EXPECT_FALSE(loaded[0].fileShareMountPath);
}

TEST_F(InstanceStoreTest, OneBadElementEmptiesTheWholeList) {
    dir.write("support/instances.json", R"([{"id":"11111111-2222-4333-8444-555555555555","name":"a",
        "url":"u","clientID":"c"}, {"id":"11111111-2222-4333-8444-555555555556","name":"b","url":"u"}])");
    EXPECT_TRUE(store.load().empty());
    // A top-level object instead of an array also loads as empty.
    dir.write("support/instances.json", R"({"not":"an array"})");
    EXPECT_TRUE(store.load().empty());
}

TEST_F(InstanceStoreTest, AnUndecodableFileIsMovedAsideNotLost) {
    auto sink = std::make_shared<RecordingSink>();
    // The test expects exactly one event during its run, so only the save below may log.
    orlim::Log::shared().addSink(sink);
    const std::string damaged = R"([{"id":"11111111-2222-4333-8444-555555555555","name":"kept",)";
    dir.write("support/instances.json", damaged);
    // Loading the damaged content gives an empty list; its bytes are later found intact in the
    // aside copy.
    ASSERT_TRUE(store.load().empty());

    InstanceConfig fresh = userInstance("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "fresh");
    // Saving over undecodable content logs one engine error naming the aside copy, whose suffix is
    // the clock time in compact ISO 8601 form.
    store.save({fresh});
    std::vector<orlim::LogEvent> events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, orlim::LogLevel::error);
    EXPECT_EQ(events[0].category, "engine");
    EXPECT_NE(events[0].message.find("instances.json.unreadable-20260301T090000Z"), std::string::npos);
    EXPECT_EQ(store.load(), std::vector<InstanceConfig>{fresh});
    std::vector<fs::path> aside = asideFiles(dir / "support");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), "instances.json.unreadable-20260301T090000Z");
    EXPECT_EQ(TempDir::read(aside[0]), damaged);

    // A second damaged file in the same second keeps the first one aside too.
    dir.write("support/instances.json", "garbage");
    // Same clock second, same base name: the store appends -2 instead of overwriting the first
    // aside copy.
    store.save({fresh});
    aside = asideFiles(dir / "support");
    EXPECT_EQ(aside.size(), 2u);
    EXPECT_EQ(TempDir::read(dir / "support" / "instances.json.unreadable-20260301T090000Z-2"), "garbage");

    // A readable file is simply replaced.
    store.save({});
    EXPECT_EQ(asideFiles(dir / "support").size(), 2u);
}

TEST_F(InstanceStoreTest, AnUndecodableFileIsMovedAsideOnAFileSystemThatCannotRefuseToReplace) {
    dir.write("support/instances.json", "damaged");
    dir.write("support/instances.json.unreadable-20260301T090000Z", "kept earlier");
    // Simulates a filesystem whose rename cannot refuse to replace; the store must still keep the
    // existing aside copy and pick the -2 name. The hook is reset before later checks.
    velto::testing::setRenameNoReplaceUnsupported(true);
    const InstanceConfig fresh = userInstance("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "fresh");
    EXPECT_NO_THROW(store.save({fresh}));
    velto::testing::setRenameNoReplaceUnsupported(false);
    EXPECT_EQ(store.load(), std::vector<InstanceConfig>{fresh});
    EXPECT_EQ(TempDir::read(dir / "support" / "instances.json.unreadable-20260301T090000Z"), "kept earlier");
    EXPECT_EQ(TempDir::read(dir / "support" / "instances.json.unreadable-20260301T090000Z-2"), "damaged");
}

TEST_F(InstanceStoreTest, SaveFailsWhenTheFolderCannotBeMade) {
    // A regular file where a parent folder belongs makes folder creation fail.
    dir.write("blocker", "a file where the folder should be");
    InstanceStore blocked(dir / "blocker" / "support", clock);
    // The failure surfaces as filesystem_error, and the blocking file keeps its content.
    EXPECT_THROW(blocked.save({userInstance("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "x")}), fs::filesystem_error);
    EXPECT_EQ(TempDir::read(dir / "blocker"), "a file where the folder should be");
}

}  // namespace
}  // namespace velto
