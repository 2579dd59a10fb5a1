// A backup run downloads package files at most maxConcurrentDownloads at a
// time, whatever the request width, and does use that width.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "engine/backup_engine_fixture.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeJamfDataset;
using testing::FakeJamfServer;
using testing::FakeResponse;
using testing::RecordedRequest;

constexpr int kFiles = 6;

FakeJamfDataset::Options manyPackages() {
    FakeJamfDataset::Options options;
    options.defaultCount = 1;
    options.counts = {{"computers", 1}, {"mobileDevices", 1}, {"packages", kFiles}};
    return options;
}

class BackupDownloadWidthTest : public testing::BackupEngineFixture {
protected:
    BackupDownloadWidthTest() : BackupEngineFixture(manyPackages()) {
        const std::string dpPath = data.distributionPointURL().substr(server.baseUrl().size());
        for (const std::string& pattern : {FakeJamfServer::escapeRegex("/jcds-storage/") + "([^/]+)",
                                           FakeJamfServer::escapeRegex(dpPath) + "/Packages/([^/]+)"}) {
            server.routeMatching("GET", pattern, [this](const RecordedRequest& request) { return held(request); },
                                 false);
        }
    }

    // Each download waits until as many are under way as the width allows
    // for the files still to come, so the run is seen using its whole width;
    // the time-out only bounds a run that never reaches it.
    FakeResponse held(const RecordedRequest& request) {
        const std::string name = testing::percentDecode(request.captures.at(0), false);
        std::unique_lock lock(m_mutex);
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_underWay);
        m_changed.notify_all();
        m_changed.wait_for(lock, 10s, [&] { return m_underWay >= std::min(m_width, kFiles - m_finished); });
        --m_underWay;
        ++m_finished;
        m_changed.notify_all();
        lock.unlock();
        return FakeResponse::text(data.packageRoutes()->content(name), 200, "application/octet-stream");
    }

    int mostAtOnce() const {
        std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }

    int m_width = 2;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_underWay = 0;
    int m_mostAtOnce = 0;
    int m_finished = 0;
};

TEST_F(BackupDownloadWidthTest, DownloadsRunAtMostMaxConcurrentDownloadsAtATime) {
    BackupOptions options = backupOptions();
    options.maxConcurrentRequests = 8;
    options.maxConcurrentDownloads = m_width;

    const BackupManifest manifest = backUp(job(options));

    EXPECT_EQ(mostAtOnce(), m_width);
    EXPECT_EQ(summary(manifest, "packageFiles").counts.total, kFiles);
    EXPECT_EQ(manifest.totals.filesDownloaded, kFiles);
    expectVerifies(manifest);
}

}  // namespace
}  // namespace velto
