/*
 * Tests how the run service stages a backup whose folder is on a cloud-synced path or a network
 * mount. The fixture writes a canned mount table and system folders, and each test points the
 * backup folder there, starts a backup against the fake server and runs it to the end. A staged
 * backup is prepared under the support folder's Staging area, ends up complete in the destination,
 * and leaves a note on the run. A staged backup that stops stays in Staging, the instance page
 * promises to continue it, and the next run resumes it. A last test covers package downloads that
 * fail or are refused by policy.
 */
#include "veltomodel/run_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <orlim/cancellation.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "model_fixture.hpp"
#include "veltomodel/instance_page_state.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;
namespace fs = std::filesystem;

class RunServiceStagingTest : public ModelFixture {
protected:
    // Forces a policy listing one managed instance and returns that instance, the first one the
    // instance service lists.
    InstanceConfig managedInstance() {
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
        return model().instanceService().instances->at(0);
    }
    // A canned machine: the root file system on a local disk, and whatever
    // the test mounts.
    BackupLocation::System system() {
        // The mount table follows the mountinfo layout: field five is the mount point and the
        // file-system type comes after the " - " separator, so the default line makes / an ext4
        // disk. It is rewritten on every call, so lines appended to m_mounts take effect only once
        // system() runs again.
        m_temp.write("system/mountinfo", m_mounts);
        fs::create_directories(m_temp / "system" / "sys");
        fs::create_directories(m_temp / "system" / "home");
        return {m_temp / "system" / "mountinfo", m_temp / "system" / "sys", m_temp / "system" / "home"};
    }
    std::string m_mounts = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
};

TEST_F(RunServiceStagingTest, SyncedAndNetworkFoldersAreStagedWithANote) {
    struct Case {
        std::string name;
        fs::path root;
        std::string mountType;  // empty: not a mount of its own
        bool simulate;
        std::optional<std::string> note;
    };
    // A cloud-synced folder is told apart by its path alone and a network share by its mount type;
    // a simulation on a share is expected to carry no staging note.
    const std::vector<Case> cases = {
        {"local disk", m_temp / "local" / "Backups", "", false, std::nullopt},
        {"iCloud Drive", m_temp / "Library" / "Mobile Documents" / "com~apple~CloudDocs" / "Backups", "", false,
         "The backup is prepared on this Mac and moved into the iCloud Drive folder when it is complete."},
        {"network share", m_temp / "share", "nfs4", false,
         "The backup is prepared on this Mac and moved into the Network share folder when it is complete."},
        {"simulation on a network share", m_temp / "share", "nfs4", true, std::nullopt},
    };
    InstanceConfig config = managedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.root);
        // Appends a mount for this case's root, so the service sees that folder with the case's
        // file-system type.
        if (!c.mountType.empty()) {
            m_mounts += "40 22 0:50 / " + c.root.string() + " rw shared:9 - " + c.mountType + " server:/export rw\n";
        }
        // Drops the model so the next model() call builds one that reads this case's backup
        // folder, policy and mount table.
        m_model.reset();
        setUser("BackupFolder", c.root.string());
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
        m_locationSystem = system();
        model().runService().startBackup(config, false, c.simulate);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
        if (c.note) {
            ASSERT_FALSE(run->notes->empty());
            EXPECT_EQ(run->notes->front(), *c.note);
            // A staged run leaves the Staging folder in the support folder and its finished backup
            // in the destination repository.
            EXPECT_TRUE(fs::is_directory(supportFolder() / "Staging"));
            EXPECT_TRUE(BackupRepository(c.root / config.descriptor().slug).latestComplete());
        } else {
            // Without an expected note, no note of the run may mention preparing the backup
            // locally.
            for (const std::string& note : *run->notes) {
                EXPECT_EQ(note.find("prepared on this Mac"), std::string::npos) << note;
            }
        }
        // Cleared between cases so the next case's Staging check sees only its own run.
        fs::remove_all(supportFolder() / "Staging");
    }
}

// A backup into a network share that stopped half-way waits in this Mac's
// staging folder: the run says it kept what it read, the page says the next
// backup continues it, also after a restart, and the next backup does.
TEST_F(RunServiceStagingTest, AStoppedStagedBackupIsNamedByThePageAndContinued) {
    const fs::path root = m_temp / "share";
    fs::create_directories(root);
    // Marks the share as an nfs4 mount, so the backup folder counts as a network folder and is
    // staged.
    m_mounts += "40 22 0:50 / " + root.string() + " rw shared:9 - nfs4 server:/export rw\n";
    m_locationSystem = system();
    setUser("BackupFolder", root.string());
    InstanceConfig config = managedInstance();
    // Where this instance's staged work folders live; the route below looks there for the .partial
    // folder.
    const fs::path staging = supportFolder() / "Staging" / config.descriptor().slug;

    // Scripts are read and recorded; then the buildings' index cannot be
    // written in the staged work folder.
    auto obstruct = std::make_shared<std::atomic<bool>>(true);
    // Runs while the buildings request is answered. The error_code overloads keep a missing
    // staging folder from throwing, and the loop stops at once after obstruct is cleared.
    m_server.route("GET", "/JSSResource/buildings/id/1", [obstruct, staging](const velto::testing::RecordedRequest&) {
        std::error_code error;
        for (fs::directory_iterator it(staging, error), end; obstruct->load() && !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".partial") {
                // A directory in place of buildings.json is what makes that file's write fail.
                fs::create_directories(it->path() / "sections" / "buildings.json" / "in-the-way", error);
            }
        }
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    model().runService().startBackup(config, false, false);
    auto stopped = model().runService().run(config.id);
    runToEnd(stopped);
    ASSERT_EQ(stopped->status->kind, RunKind::failed);
    // The run fails, yet reports that what it fetched was kept.
    EXPECT_TRUE(stopped->keptFetchedData.get());
    std::vector<std::string> staged;
    // Exactly one .partial folder is expected; its stem is the backup ID the page note must name.
    for (const auto& entry : fs::directory_iterator(staging)) {
        if (entry.path().extension() == ".partial") staged.push_back(entry.path().stem().string());
    }
    ASSERT_EQ(staged.size(), 1u);
    // The unfinished backup exists only in Staging, not as a partial in the destination.
    EXPECT_TRUE(BackupRepository(root / config.descriptor().slug).partialBackupIDs().empty());
    const std::string promise = "An interrupted backup (" + staged.front() + ") will be continued by the next backup.";
    // Builds a fresh page on each call, so the note reflects current state, formatted for en_US in
    // UTC; "no note" when the page has none.
    auto noteOf = [this, &config]() -> std::string {
        InstancePageState page(model(), config, false);
        settle();
        const auto note = page.content("en_US", "UTC").interruptedNote;
        return note ? note->text : "no note";
    };
    EXPECT_EQ(noteOf(), promise);
    // A new model, as after a restart, must find the staged backup on disk again and give the same
    // note.
    m_model.reset();
    EXPECT_EQ(noteOf(), promise) << "after a restart";

    // Stops obstructing and removes the blocking directory so the next run can write
    // buildings.json.
    obstruct->store(false);
    fs::remove_all(staging / (staged.front() + ".partial") / "sections" / "buildings.json");
    model().runService().startBackup(config, false, false);
    auto next = model().runService().run(config.id);
    runToEnd(next);
    ASSERT_EQ(next->status->kind, RunKind::finished) << next->status->message;
    // The next run resumes the staged backup and finishes it under the same ID, after which the
    // page has no note.
    EXPECT_TRUE(next->resumed.get());
    EXPECT_EQ(next->status->manifest->backupID, staged.front());
    EXPECT_EQ(noteOf(), "no note");
}

TEST_F(RunServiceStagingTest, PackageDownloadsAreRefusedWhereBackupsAreOffAndErrorsReachTheCaller) {
    InstanceConfig config = managedInstance();
    model().runService().startBackup(config, false, false);
    auto run = model().runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    // The reader points at the finished backup's folder, in which no package named missing.pkg is
    // expected.
    auto reader = std::make_shared<BackupReader>(BackupRepository(backupRoot() / config.descriptor().slug),
                                                 *run->status->manifest,
                                                 backupRoot() / config.descriptor().slug / "backups" /
                                                     run->status->manifest->backupID);
    const fs::path to = m_temp / "Downloads" / "missing.pkg";
    fs::create_directories(to.parent_path());

    // Optional so the wait below can tell "not called yet" from "called".
    std::optional<std::exception_ptr> error;
    model().runService().downloadPackage("missing.pkg", config, reader, to, {},
                            [&](std::optional<FileHasher::Digests> digests, std::exception_ptr e) {
                                EXPECT_FALSE(digests);
                                error = e;
                            });
    // The callback is only waited for, not assumed to have run, so the main loop runs until it has
    // stored its error.
    m_main.runUntil([&] { return error.has_value(); });
    ASSERT_TRUE(*error);
    // A failed download leaves no file at the target path.
    EXPECT_FALSE(fs::exists(to));

    // With backups disallowed by policy, the download must be refused before anything reaches the
    // server.
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}, {"AllowBackups", false}});
    model().instanceService().reload();
    const auto requests = m_server.requests().size();
    std::optional<std::exception_ptr> refused;
    model().runService().downloadPackage("missing.pkg", config, reader, to, {},
                            [&](std::optional<FileHasher::Digests>, std::exception_ptr e) { refused = e; });
    // Checked without running the loop: the refusal is reported before downloadPackage returns, as
    // orlim::Cancelled, and the server's request count is unchanged.
    ASSERT_TRUE(refused.has_value());
    EXPECT_THROW(std::rethrow_exception(*refused), orlim::Cancelled);
    EXPECT_EQ(m_server.requests().size(), requests);
    settle();
}

}  // namespace
