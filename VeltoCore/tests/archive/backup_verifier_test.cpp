// The verifier over hand-built folders: objects read in batches, loose and
// packed, plain and sealed, still reported in index order, and what stands in
// an object's place on a share never followed or waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "reading/hand_built_backup.hpp"
#include "veltocore/archive/backup_verifier.hpp"
#include "archive/pack_cache.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Problems shown as text when a test fails.
void PrintTo(const BackupVerifier::Problem& p, std::ostream* out) {
    *out << "{" << static_cast<int>(p.kind) << " " << p.section << "/" << p.item << " object " << p.object << " file "
         << p.fileName << " " << p.sha256 << " " << p.reason << "}";
}

namespace {

using ProblemKind = BackupVerifier::Problem::Kind;
using Problem = BackupVerifier::Problem;
using testing::HandBuiltBackup;

constexpr const char* kSection = "computers";

class BackupVerifierTest : public ::testing::Test {
protected:
    // `count` items of one object each, "0", "1"…; the objects of the first
    // `packed` go into a pack, the rest stay loose.
    void writeObjects(int count, int packed) {
        for (int n = 0; n < count; ++n) {
            if (n == packed) m_backup.repository().packLooseObjects();
            m_items.push_back(HandBuiltBackup::item(std::to_string(n), std::nullopt,
                                                    {{"pro", m_backup.putObject({{"n", n}, {"pad", "x"}})}}));
        }
        if (packed >= count) m_backup.repository().packLooseObjects();
    }

    void writeBackup() {
        SectionIndex index;
        index.sectionID = kSection;
        index.title = kSection;
        index.items = m_items;
        m_backup.writeIndex(HandBuiltBackup::kFirstID, index);
        m_backup.writeManifest(m_backup.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary(kSection)}));
    }

    std::vector<Problem> verify(BackupVerifier::Result* result = nullptr) const {
        std::vector<Problem> problems;
        const BackupManifest manifest = *m_backup.repository().manifest(HandBuiltBackup::kFirstID);
        const BackupVerifier::Result done = BackupVerifier::verify(
            m_backup.repository(), manifest, [&](const Problem& problem) { problems.push_back(problem); });
        if (result) *result = done;
        return problems;
    }

    const std::string& objectOf(int item) const { return m_items[static_cast<std::size_t>(item)].objects.begin()->second; }
    fs::path looseFile(int item) const { return m_backup.repository().store().objectURL(objectOf(item)); }

    static Problem objectProblem(ProblemKind kind, int item, const std::string& object) {
        return Problem{kind, kSection, std::to_string(item), object, {}, {}, {}};
    }

    void flipPackedByte(int item) const {
        PackCache::shared().invalidate(m_backup.repository().store().packsDirectory());
        const auto where = PackCache::shared().location(objectOf(item), m_backup.repository().store().packsDirectory());
        ASSERT_TRUE(where);
        std::fstream pack(where->pack, std::ios::in | std::ios::out | std::ios::binary);
        pack.seekg(where->offset + where->length / 2);
        const char byte = static_cast<char>(pack.get() ^ 0x01);
        pack.seekp(where->offset + where->length / 2);
        pack.put(byte);
    }

    HandBuiltBackup m_backup;
    std::vector<IndexItem> m_items;
};

// More references than one batch, in an order unlike the packs' and the
// shards': each damage is named once, where the index names it.
TEST_F(BackupVerifierTest, ProblemsComeInIndexOrderAcrossBatches) {
    writeObjects(4500, 2500);
    const std::string absent(64, 'a');
    m_items[4499].objects.emplace("classic", absent);
    FileRef file;
    file.fileName = "Gone.pkg";
    file.sha256 = std::string(64, 'b');
    m_items[100].file = file;
    writeBackup();

    flipPackedByte(2400);
    flipPackedByte(7);
    fs::remove(looseFile(4200));
    std::ofstream(looseFile(3000), std::ios::binary) << "{\"n\":\"changed\"}";

    BackupVerifier::Result result;
    const std::vector<Problem> problems = verify(&result);
    const std::vector<Problem> expected{
        objectProblem(ProblemKind::objectCorrupt, 7, objectOf(7)),
        Problem{ProblemKind::fileMissing, kSection, "100", {}, "Gone.pkg", std::string(64, 'b'), {}},
        objectProblem(ProblemKind::objectCorrupt, 2400, objectOf(2400)),
        objectProblem(ProblemKind::objectCorrupt, 3000, objectOf(3000)),
        objectProblem(ProblemKind::objectMissing, 4200, objectOf(4200)),
        objectProblem(ProblemKind::objectMissing, 4499, absent),
    };
    EXPECT_EQ(problems, expected);
    EXPECT_EQ(result, (BackupVerifier::Result{4502, 6}));
}

TEST_F(BackupVerifierTest, ASealedFolderVerifiesLooseAndPackedAndNamesADamagedObject) {
    m_backup.encrypt();
    writeObjects(40, 20);
    writeBackup();
    BackupVerifier::Result result;
    EXPECT_TRUE(verify(&result).empty());
    EXPECT_EQ(result, (BackupVerifier::Result{40, 0}));

    flipPackedByte(3);
    EXPECT_EQ(verify(), (std::vector<Problem>{objectProblem(ProblemKind::objectCorrupt, 3, objectOf(3))}));
}

// A link, a FIFO or a folder in a loose object's place, and a linked shard
// folder, make the objects missing; nothing is followed or waited on.
TEST_F(BackupVerifierTest, WhatStandsInALooseObjectsPlaceIsNeverFollowedOrWaitedOn) {
    writeObjects(60, 0);
    writeBackup();
    const fs::path outside = m_backup.repository().instanceDirectory().parent_path() / "outside";
    fs::create_directories(outside);

    // Items whose objects lie in different shards, so each damage is alone in its shard.
    std::vector<int> alone;
    std::set<std::string> shards;
    for (int n = 0; n < 60 && alone.size() < 4; ++n) {
        if (shards.insert(objectOf(n).substr(0, 2)).second) alone.push_back(n);
    }
    ASSERT_EQ(alone.size(), 4u);
    const auto moveOutside = [&](const fs::path& path) {
        const fs::path moved = outside / path.filename();
        fs::rename(path, moved);
        return moved;
    };
    fs::create_symlink(moveOutside(looseFile(alone[0])), looseFile(alone[0]));
    fs::remove(looseFile(alone[1]));
    ASSERT_EQ(::mkfifo(looseFile(alone[1]).c_str(), 0600), 0);
    fs::remove(looseFile(alone[2]));
    fs::create_directories(looseFile(alone[2]));
    const fs::path shard = looseFile(alone[3]).parent_path();
    fs::create_directory_symlink(moveOutside(shard), shard);

    std::vector<Problem> expected;
    for (int n = 0; n < 60; ++n) {
        const bool damaged = std::find(alone.begin(), alone.end(), n) != alone.end() ||
                             objectOf(n).substr(0, 2) == objectOf(alone[3]).substr(0, 2);
        if (damaged) expected.push_back(objectProblem(ProblemKind::objectMissing, n, objectOf(n)));
    }
    auto done = std::async(std::launch::async, [&] { return verify(); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "waited on the FIFO";
        const int fd = ::open(looseFile(alone[1]).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(done.get(), expected);
}

// A pack that is a link or a FIFO is named once, where its first object is
// met, in place of a missing object for each of its objects; other problems
// are named as ever.
class BackupVerifierRefusedPackTest : public BackupVerifierTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackupVerifierRefusedPackTest, IsNamedOnceNotEachOfItsObjects) {
    writeObjects(40, 30);
    writeBackup();
    const fs::path packs = m_backup.repository().store().packsDirectory();
    fs::path pack;
    for (const auto& entry : fs::directory_iterator(packs)) {
        if (entry.path().extension() == ".pack") pack = entry.path();
    }
    ASSERT_FALSE(pack.empty());
    const fs::path outside = m_backup.repository().instanceDirectory().parent_path() / "outside.pack";
    fs::rename(pack, outside);
    if (GetParam()) {
        ASSERT_EQ(::mkfifo(pack.c_str(), 0600), 0);
    } else {
        fs::create_symlink(outside, pack);
    }
    fs::remove(looseFile(35));
    PackCache::shared().invalidate(packs);

    BackupVerifier::Result result;
    const std::vector<Problem> problems = verify(&result);
    Problem refused = objectProblem(ProblemKind::packRefused, 0, objectOf(0));
    refused.fileName = pack.filename().string();
    refused.reason = "not a regular file";
    EXPECT_EQ(problems, (std::vector<Problem>{refused, objectProblem(ProblemKind::objectMissing, 35, objectOf(35))}));
    EXPECT_EQ(result, (BackupVerifier::Result{40, 2}));
}

INSTANTIATE_TEST_SUITE_P(FifoOrLink, BackupVerifierRefusedPackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fifo" : "Link"; });

}  // namespace
}  // namespace velto
