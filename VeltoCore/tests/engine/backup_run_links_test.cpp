// A backup run into an instance folder where others planted links (a folder
// on a share): every step below the instance folder refuses a link, so the
// run fails naming what it refused and writes nothing outside; the instance
// folder itself, and folders above it, may still be links. What a run finds
// stored counts only as verify will read it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <orlim/cancellation.hpp>

#include "archive/file_call_hooks.hpp"
#include "engine/backup_engine_fixture.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_verifier.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class BackupRunLinksTest : public testing::BackupEngineFixture {
public:
    using testing::BackupEngineFixture::index;
    using testing::BackupRunFixture::instanceFolder;
    using testing::BackupRunFixture::repository;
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
// backups: armed, it fires when the clearing first touches the leftover
// `firstCleared` (its move out of the listing, or the removal of a file in
// it), moves `replaced` to "moved-aside" beside it and puts a link to
// `target` in its place.
struct SwapWhileClearing {
    static inline std::atomic<bool> armed{false};
    static inline std::string firstCleared;
    static inline fs::path replaced;
    static inline fs::path target;
};

const bool kClearingSwapObserves = velto::testing::addFileCallObserver([](velto::testing::FileCall call, int fd, const char* path) {
    using velto::testing::FileCall;
    if (path == nullptr || !SwapWhileClearing::armed.load()) return;
    const bool moved = call == FileCall::Rename && std::string_view(path).ends_with(SwapWhileClearing::firstCleared);
    const bool removed = (call == FileCall::Unlinkat || call == FileCall::Unlink || call == FileCall::Remove) &&
                         (std::string_view(path).find(SwapWhileClearing::firstCleared) != std::string_view::npos ||
                          velto::testing::pathOfDescriptor(fd).find(SwapWhileClearing::firstCleared) != std::string::npos);
    if ((!moved && !removed) || !SwapWhileClearing::armed.exchange(false)) {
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
        SwapWhileClearing::firstCleared = newer;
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

struct StoredOnlyThroughALink {
    const char* name;
    // Damages the store after the first backup; returns the path the second
    // run must refuse, or nothing when it must store anew and verify.
    std::function<std::optional<fs::path>(BackupRunLinksTest&, const BackupManifest& first)> plant;
    bool staged = false;
};

TEST_F(BackupRunLinksTest, ARunNeverCountsAsStoredWhatVerifyCannotRead) {
    // Moves `place` outside with what it holds and leaves a link to it.
    const auto moveOutside = [](BackupRunLinksTest& t, const fs::path& place) {
        const fs::path target = t.outside() / place;
        fs::create_directories(target.parent_path());
        fs::rename(t.instanceFolder() / place, target);
        fs::create_symlink(target, t.instanceFolder() / place);
    };
    const auto firstObject = [](BackupRunLinksTest& t, const BackupManifest& first, const char* section) {
        const std::string name = t.index(first, section).value().items.at(0).objects.begin()->second;
        return t.repository().store().objectURL(name);
    };
    const auto fifoInPlace = [](const fs::path& file) {
        fs::remove(file);
        EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    const StoredOnlyThroughALink cases[] = {
        {"store/files a link",
         [moveOutside](BackupRunLinksTest& t, const BackupManifest&) -> std::optional<fs::path> {
             moveOutside(t, "store/files");
             return t.instanceFolder() / "store/files";
         }},
        {"a package file a FIFO",
         [fifoInPlace](BackupRunLinksTest& t, const BackupManifest& first) -> std::optional<fs::path> {
             const std::string sha = t.index(first, "packageFiles").value().items.at(0).file->sha256.value();
             fifoInPlace(t.repository().store().fileURL(sha));
             return std::nullopt;
         }},
        {"a computer's object a FIFO",
         [fifoInPlace, firstObject](BackupRunLinksTest& t, const BackupManifest& first) -> std::optional<fs::path> {
             fifoInPlace(firstObject(t, first, "computers"));
             return std::nullopt;
         }},
        {"every object shard a link, staged",
         [moveOutside](BackupRunLinksTest& t, const BackupManifest&) -> std::optional<fs::path> {
             for (const auto& shard : fs::directory_iterator(t.instanceFolder() / "store/objects")) {
                 moveOutside(t, fs::relative(shard.path(), t.instanceFolder()));
             }
             return t.instanceFolder() / "store/objects" / "";
         },
         true},
        {"a loose object a FIFO, staged",
         [fifoInPlace, firstObject](BackupRunLinksTest& t, const BackupManifest& first) -> std::optional<fs::path> {
             fifoInPlace(firstObject(t, first, "policies"));
             return std::nullopt;
         },
         true},
        {"a loose object a link to its copy outside, staged",
         [moveOutside, firstObject](BackupRunLinksTest& t, const BackupManifest& first) -> std::optional<fs::path> {
             moveOutside(t, fs::relative(firstObject(t, first, "policies"), t.instanceFolder()));
             return std::nullopt;
         },
         true},
    };
    for (const StoredOnlyThroughALink& planted : cases) {
        SCOPED_TRACE(planted.name);
        fs::remove_all(instanceFolder());
        fs::remove_all(outside());
        fs::remove_all(dir / "staging");
        const BackupManifest first = backUp();
        const std::optional<fs::path> refused = planted.plant(*this, first);
        clock.advance(std::chrono::hours(1));
        BackupJob second = job();
        if (planted.staged) second.stagingDirectory = dir / "staging";
        try {
            const BackupManifest manifest = backUp(second);
            EXPECT_FALSE(refused) << "the run ended as backup " << manifest.backupID;
            std::vector<BackupVerifier::Problem> problems;
            BackupVerifier::verify(repository(), manifest,
                                   [&](const BackupVerifier::Problem& p) { problems.push_back(p); });
            EXPECT_TRUE(problems.empty()) << problems.size() << " problem(s), the first of kind "
                                          << static_cast<int>(problems.at(0).kind) << " in "
                                          << problems.at(0).section << " " << problems.at(0).item << ": "
                                          << problems.at(0).object << problems.at(0).sha256;
        } catch (const fs::filesystem_error& error) {
            ASSERT_TRUE(refused) << error.what();
            EXPECT_THAT(error.what(), HasSubstr("Not a real folder [" + refused->string()));
            EXPECT_EQ(repository().completeBackups().size(), 1u);
        }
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
