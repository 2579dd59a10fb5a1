// A backup run into an instance folder where others planted links (a folder
// on a share): every step below the instance folder refuses a link, so the
// run fails naming what it refused and writes nothing outside; the instance
// folder itself, and folders above it, may still be links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <orlim/cancellation.hpp>

#include "archive/file_call_hooks.hpp"
#include "engine/backup_engine_fixture.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class BackupRunLinksTest : public testing::BackupEngineFixture {
public:
    using testing::BackupRunFixture::instanceFolder;
    fs::path outside() const { return dir / "outside"; }

    // `place` below the instance folder becomes a link to an empty folder outside.
    void plantLink(const fs::path& place) const {
        const fs::path target = outside() / place;
        fs::create_directories(target);
        fs::create_directories((instanceFolder() / place).parent_path());
        fs::remove_all(instanceFolder() / place);
        fs::create_symlink(target, instanceFolder() / place);
    }

    // Every shard of `kind` ("objects" or "files") a link.
    void plantShardLinks(const std::string& kind) const {
        for (int shard = 0; shard < 256; ++shard) {
            char name[3];
            std::snprintf(name, sizeof name, "%02x", shard);
            plantLink(fs::path("store") / kind / name);
        }
    }

    // A run stopped while it reads the policies, leaving a resumable backup.
    fs::path interruptedRun() {
        data.add("policies", 30);
        std::stop_source stop;
        server.route("GET", "/JSSResource/policies/id/20", [stop](const testing::RecordedRequest&) mutable {
            stop.request_stop();
            return testing::FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
        });
        EXPECT_THROW(backUp(job(), false, stop.get_token()), orlim::Cancelled);
        server.route("GET", "/JSSResource/policies/id/20",
                     testing::FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
        const auto partials = repository().partialBackupIDs();
        EXPECT_EQ(partials.size(), 1u);
        return repository().partialDirectory(partials.at(0));
    }

    // Regular files below `folder`, links not followed.
    static int filesBelow(const fs::path& folder) {
        int files = 0;
        if (!fs::exists(folder)) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) ++files;
        }
        return files;
    }
};

// A folder swapped for a link while a run clears leftover interrupted
// backups: armed, it fires at the first removal of a file named
// "swap-here.json", moves `replaced` to "moved-aside" beside it and puts a
// link to `target` in its place.
struct SwapWhileClearing {
    static inline std::atomic<bool> armed{false};
    static inline fs::path replaced;
    static inline fs::path target;
};

const bool kClearingSwapObserves = velto::testing::addFileCallObserver([](velto::testing::FileCall call, int, const char* path) {
    using velto::testing::FileCall;
    if (call != FileCall::Unlinkat && call != FileCall::Unlink && call != FileCall::Remove) return;
    if (path == nullptr || !std::string_view(path).ends_with("swap-here.json") || !SwapWhileClearing::armed.exchange(false)) {
        return;
    }
    fs::rename(SwapWhileClearing::replaced, SwapWhileClearing::replaced.parent_path() / "moved-aside");
    fs::create_symlink(SwapWhileClearing::target, SwapWhileClearing::replaced);
});

struct PlantedLink {
    const char* name;
    // Plants the link; returns the path the error must name (or begin with).
    std::function<fs::path(BackupRunLinksTest&)> plant;
    bool resume = false;
};

TEST_F(BackupRunLinksTest, ARunRefusesEveryLinkBelowTheInstanceFolderAndWritesNothingOutside) {
    const auto link = [](const char* place) {
        return [place](BackupRunLinksTest& t) {
            t.plantLink(place);
            return t.instanceFolder() / place;
        };
    };
    const auto shards = [](const char* kind) {
        return [kind](BackupRunLinksTest& t) {
            t.plantShardLinks(kind);
            return t.instanceFolder() / "store" / kind / "";
        };
    };
    const PlantedLink cases[] = {
        {"every store/objects shard", shards("objects")},
        {"store/objects", link("store/objects")},
        {"store", link("store")},
        {"every store/files shard", shards("files")},
        {"store/downloads", link("store/downloads")},
        {"backups", link("backups")},
        {"a resumable backup's sections",
         [](BackupRunLinksTest& t) {
             const fs::path sections = t.interruptedRun() / "sections";
             t.plantLink(fs::relative(sections, t.instanceFolder()));
             return sections;
         },
         true},
    };
    for (const PlantedLink& planted : cases) {
        SCOPED_TRACE(planted.name);
        fs::remove_all(instanceFolder());
        fs::remove_all(outside());
        fs::create_directories(instanceFolder());
        const fs::path refused = planted.plant(*this);
        ASSERT_EQ(filesBelow(outside()), 0);
        try {
            const BackupManifest manifest = backUp(job(), planted.resume);
            ADD_FAILURE() << "the run ended as backup " << manifest.backupID;
        } catch (const fs::filesystem_error& error) {
            EXPECT_THAT(error.what(), HasSubstr("Not a real folder [" + refused.string()));
        }
        EXPECT_EQ(filesBelow(outside()), 0);
        EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    }
}

// Two leftovers that no run resumes, cleared newest first: while the newer
// goes, a link takes the place of backups/ or of the older one.
TEST_F(BackupRunLinksTest, ALinkSwappedInWhileLeftoversAreClearedLeadsNoRemovalOutside) {
    const std::string newer = "2025-03-14T080000Z.partial";
    const std::string older = "2025-03-14T070000Z.partial";
    const fs::path backups = instanceFolder() / "backups";
    struct Case {
        const char* what;
        fs::path replaced;
        fs::path target;
        bool runEnds;
    };
    const Case cases[] = {
        {"backups", backups, outside(), false},
        {"the older leftover", backups / older, outside() / older, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instanceFolder());
        fs::remove_all(outside());
        dir.write("outside/" + older + "/sections/theirs.json", "not ours");
        dir.write("root/jamf.test/backups/" + newer + "/sections/swap-here.json", "{}");
        dir.write("root/jamf.test/backups/" + older + "/sections/ours.json", "{}");
        ASSERT_TRUE(fs::exists(backups / older / "sections/ours.json"));
        SwapWhileClearing::replaced = c.replaced;
        SwapWhileClearing::target = c.target;
        SwapWhileClearing::armed = true;
        try {
            backUp(job(), false);
            EXPECT_TRUE(c.runEnds);
        } catch (const fs::filesystem_error& error) {
            EXPECT_FALSE(c.runEnds) << error.what();
            EXPECT_THAT(error.what(), HasSubstr("Not a real folder [" + backups.string()));
        }
        ASSERT_FALSE(SwapWhileClearing::armed) << "the swap happened";
        EXPECT_EQ(testing::TempDir::read(outside() / older / "sections/theirs.json"), "not ours");
        const fs::path movedAside = c.replaced.parent_path() / "moved-aside";
        if (c.replaced == backups) {
            // Both went from the folder as opened, wherever it has moved.
            EXPECT_FALSE(fs::exists(movedAside / newer));
            EXPECT_FALSE(fs::exists(movedAside / older));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.replaced))) << "the link went, not what it leads to";
        }
        EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    }
}

TEST_F(BackupRunLinksTest, ALinkedInstanceFolderAndALinkAboveItStillWork) {
    // The root is reached through a link, and the instance folder is one.
    const fs::path realRoot = dir / "real-root";
    const fs::path realInstance = dir / "real-instance";
    fs::create_directories(realRoot);
    fs::create_directories(realInstance);
    fs::create_symlink(realInstance, realRoot / "jamf.test");
    fs::create_symlink(realRoot, root());

    const BackupManifest first = backUp();
    EXPECT_EQ(first.status, BackupManifest::Status::complete);
    EXPECT_EQ(first.totals.filesDownloaded, 3);
    expectVerifies(first);
    clock.advance(std::chrono::hours(1));
    const BackupManifest second = backUp();
    EXPECT_EQ(second.parentBackupID, first.backupID);
    expectVerifies(second);
    EXPECT_TRUE(fs::is_directory(realInstance / "store/objects"));
    EXPECT_EQ(repository().completeBackups().size(), 2u);
}

}  // namespace
}  // namespace velto
