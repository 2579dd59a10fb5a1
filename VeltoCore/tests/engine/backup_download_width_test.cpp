// The package binaries of a run are downloaded at most maxConcurrentDownloads
// at a time, however many requests the run may make at once, and that width
// is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/backup_run_fixture.hpp"
#include "archive/object_naming.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "engine/section_runner.hpp"
#include "engine/worker_pool.hpp"

namespace velto {
namespace {

using testing::FakeJamfDataset;
using testing::FakeJamfServer;
using testing::FakeResponse;
using testing::RecordedRequest;

constexpr int kFiles = 6;
constexpr int kWidth = 2;

FakeJamfDataset::Options manyPackages() {
    FakeJamfDataset::Options options;
    options.defaultCount = 1;
    options.counts = {{"packages", kFiles}};
    return options;
}

class BackupDownloadWidthTest : public testing::BackupRunFixture {
protected:
    BackupDownloadWidthTest() : BackupRunFixture(manyPackages()) {
        const std::string dpPath = data.distributionPointURL().substr(server.baseUrl().size());
        for (const std::string& pattern : {FakeJamfServer::escapeRegex("/jcds-storage/") + "([^/]+)",
                                           FakeJamfServer::escapeRegex(dpPath) + "/Packages/([^/]+)"}) {
            server.routeMatching("GET", pattern, [this](const RecordedRequest& request) { return held(request); },
                                 false);
        }
    }

    // Each download is held until as many are under way as the width
    // allows, or as the section has workers if it has more, or as files are
    // left: a section that keeps its bound fills it at once, and one that
    // downloads more at once has them all under way together.
    FakeResponse held(const RecordedRequest& request) {
        const std::string name = testing::percentDecode(request.captures.at(0), false);
        std::unique_lock lock(m_mutex);
        m_most = std::max(m_most, ++m_underWay);
        m_changed.notify_all();
        const auto filled = [&] {
            const int width = std::max(kWidth, static_cast<int>(m_workers.size()));
            return m_stalled || m_underWay >= std::min(width, kFiles - m_finished);
        };
        // Only a section that never fills its width waits this long.
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), filled)) m_stalled = true;
        --m_underWay;
        ++m_finished;
        m_changed.notify_all();
        lock.unlock();
        return FakeResponse::text(data.packageRoutes()->content(name), 200, "application/octet-stream");
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The download section's own, so its size is the section's workers.
    WorkerPool m_workers;
    int m_underWay = 0;
    int m_most = 0;
    int m_finished = 0;
    bool m_stalled = false;
};

TEST_F(BackupDownloadWidthTest, PackageFilesAreDownloadedAtMostMaxConcurrentDownloadsAtATime) {
    BackupOptions options = backupOptions();
    options.maxConcurrentRequests = 8;
    options.maxConcurrentDownloads = kWidth;
    const BackupJob wide = job(options);
    const RunContext run = context(wide, dir / "work");
    // The sections the package binaries are found from, as a run reads them first.
    for (const char* section : {"packages", "distributionPoints", "jcdsFiles"}) {
        SectionRunner(*SectionCatalog::definition(section), run).run({});
    }

    const SectionSummary summary =
        SectionRunner(*SectionCatalog::definition("packageFiles"), run, &m_workers).run({});

    EXPECT_EQ(summary.counts.total, kFiles);
    const auto files = BackupRepository::loadIndex(dir / "work", "packageFiles", [] { return std::nullopt; });
    ASSERT_TRUE(files);
    for (const auto& item : files->items) {
        ASSERT_TRUE(item.file && item.file->sha256) << item.id;
        EXPECT_EQ(*item.file->sha256, sha256Hex(data.packageRoutes()->content(item.id))) << item.id;
        EXPECT_TRUE(run.store.hasFile(*item.file->sha256)) << item.id;
    }
    std::lock_guard lock(m_mutex);
    EXPECT_FALSE(m_stalled);
    EXPECT_EQ(m_finished, kFiles);
    EXPECT_EQ(m_most, kWidth);
}

}  // namespace
}  // namespace velto
