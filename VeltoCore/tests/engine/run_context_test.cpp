/*
 * Checks BackupJob defaults and RunContext's reading of a parent backup's section indexes. Each
 * test builds a fresh context with context(parentID), which varies only in which parent it names.
 * parentIndex and parentItems read instance/backups/<parent>/sections/<section>.json. They give
 * nothing when there is no parent, the ID names no backup or steps outside the backups folder, or
 * the file is missing, damaged or sealed with a key no longer unlocked. SetUp and TearDown keep
 * encryption keys from passing between tests.
 */
#include "engine/run_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <orlim/crypto/p256_private_key.hpp>
#include <testsupport/temp_dir.hpp>

#include "requests/scripted_requester.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

const std::string kParent = "2026-02-01T000000Z";

// A job with only the required fields: default options and no download session factory, so
// anything that would download is not exercised here.
BackupJob plainJob(const fs::path& root) {
    InstanceDescriptor instance;
    instance.name = "Example";
    instance.url = "https://example.jamfcloud.com";
    instance.slug = "example.jamfcloud.com";
    return BackupJob(instance, std::make_shared<testing::ScriptedRequester>(), BackupOptions{}, root, "1.0",
                     RetryPolicy{7, 1, 120}, RetryPolicy{8, 2, 120}, nullptr);
}

// A one-item index that the tests write as the parent's policies section and compare against when
// it is read back.
SectionIndex policies() {
    SectionIndex index;
    index.sectionID = "policies";
    index.title = "Policies";
    index.sources = {{"list", "JSSResource/policies"}};
    IndexItem item;
    item.id = "1";
    item.objects = {{"classic", std::string(64, 'a')}};
    index.items = {item};
    return index;
}

class RunContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No organisation keys of this machine or user take part.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // Keys unlocked in an earlier test of this process would let a sealed index open, so they
        // are forgotten both before and after each test.
        BackupEncryption::forgetKeys();
    }
    void TearDown() override { BackupEncryption::forgetKeys(); }

    // Builds a new context on each call with no journal, audit log or event sink. Only the parent
    // ID changes between calls.
    RunContext context(std::optional<std::string> parentID) const {
        auto job = plainJob(dir / "root");
        BackupRepository repository(instance);
        auto gate = std::make_shared<PauseGate>();
        return RunContext{
            .job = job,
            .store = ObjectStore(instance, std::nullopt, std::nullopt),
            .repository = repository,
            .pipeline = std::make_shared<RequestPipeline>(job.client, std::make_shared<RequestLimiter>(1, 0), gate,
                                                          job.retryPolicy, nullptr, nullptr),
            .journal = nullptr,
            .partial = repository.partialDirectory("2026-03-01T000000Z"),
            .parentID = std::move(parentID),
            .journaled = {},
            .downloader = FileDownloader(gate, job.downloadRetryPolicy),
            .bytes = std::make_shared<RunContext::Counter>(0),
            .pendingBytes = std::make_shared<RunContext::Counter>(0),
            .audit = nullptr,
            .cipher = std::nullopt,
            .reuseParentObjects = true,
            .onEvent = nullptr,
        };
    }

    // Where the context looks for the indexes of the parent kParent.
    fs::path parentSections() const { return instance / "backups" / kParent / "sections"; }

    velto::testing::TempDir dir;
    // Spelled with the same slug as plainJob's instance descriptor.
    fs::path instance = dir / "root" / "example.jamfcloud.com";
};

TEST_F(RunContextTest, JobWithRequiredFieldsIsAPlainBackup) {
    auto job = plainJob(dir.path());
    EXPECT_FALSE(job.isSimulation());
    // A staging folder alone does not make a simulation; only simulationDirectory turns
    // isSimulation on.
    EXPECT_FALSE(job.stagingDirectory);
    EXPECT_FALSE(job.retention);
    EXPECT_TRUE(job.packLooseObjects);
    EXPECT_FALSE(job.encrypt);
    EXPECT_FALSE(job.encryptionKeys);
    EXPECT_FALSE(job.encryptionKeyID);
    job.stagingDirectory = dir / "staging";
    EXPECT_FALSE(job.isSimulation());
    job.simulationDirectory = dir / "simulation";
    EXPECT_TRUE(job.isSimulation());
}

TEST_F(RunContextTest, ParentIndexOfAPlainParent) {
    BackupRepository::writeIndex(policies(), parentSections() / "policies.json", std::nullopt);
    EXPECT_EQ(context(kParent).parentIndex("policies"), policies());
    EXPECT_FALSE(context(kParent).parentIndex("scripts"));      // the parent lacks it
    EXPECT_FALSE(context(std::nullopt).parentIndex("policies"));  // no parent
    // A parent ID that climbs out of the backups folder finds nothing, even though a path could be
    // formed from it.
    EXPECT_FALSE(context("../../elsewhere").parentIndex("policies"));
    // A well-formed ID with no backup folder behind it is absent, not an error.
    EXPECT_FALSE(context("2026-01-01T000000Z").parentIndex("policies"));
}

TEST_F(RunContextTest, ParentItemsOfAPlainParent) {
    BackupRepository::writeIndex(policies(), parentSections() / "policies.json", std::nullopt);
    const ParentItems items = context(kParent).parentItems("policies");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at(0).toIndexItem(), policies().items[0]);
    EXPECT_TRUE(context(kParent).parentItems("scripts").empty());
    EXPECT_TRUE(context(std::nullopt).parentItems("policies").empty());
    EXPECT_TRUE(context("../../elsewhere").parentItems("policies").empty());
}

TEST_F(RunContextTest, DamagedParentIndexIsAbsent) {
    // Truncated JSON is written straight to the parent's index path.
    dir.write((parentSections() / "policies.json").lexically_relative(dir.path()).string(), "{\"sectionID\":");
    EXPECT_FALSE(context(kParent).parentIndex("policies"));
    EXPECT_TRUE(context(kParent).parentItems("policies").empty());
    // Items that read well before the damage count for nothing either.
    dir.write((parentSections() / "policies.json").lexically_relative(dir.path()).string(),
              "{\"items\": [{\"id\": \"1\", \"objects\": {}, \"change\": \"new\"}], \"sectionID\": 7}");
    EXPECT_FALSE(context(kParent).parentIndex("policies"));
    EXPECT_TRUE(context(kParent).parentItems("policies").empty());
}

TEST_F(RunContextTest, SealedParentIndexOpensOnlyWithAnUnlockedKey) {
    // A freshly generated key pair. prepare sets up the cipher this instance's parent index is
    // sealed with.
    InMemoryKeyProvider keys({orlim::P256PrivateKey::generate()});
    BackupCipher cipher = BackupEncryption::prepare(instance, keys, std::nullopt);
    BackupRepository::writeIndex(policies(), parentSections() / "policies.json", cipher);

    // prepare leaves the key unlocked in this process, so the sealed index opens without any
    // further step.
    EXPECT_EQ(context(kParent).parentIndex("policies"), policies());  // the key is unlocked in this process
    EXPECT_EQ(context(kParent).parentItems("policies").size(), 1u);
    BackupEncryption::forgetKeys();
    // With the keys forgotten, the sealed index reads as missing instead of throwing.
    EXPECT_FALSE(context(kParent).parentIndex("policies"));  // locked: absent, not an error
    EXPECT_TRUE(context(kParent).parentItems("policies").empty());
}

}  // namespace
}  // namespace velto
