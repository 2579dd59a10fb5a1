// Counts from a transfer's thread reach the main thread in coalesced steps.
#include "veltomodel/explorer_download_progress.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "manual_main_thread.hpp"

namespace {

using namespace velto;

TEST(ExplorerDownloadProgress, AFloodOfReportsQueuesOneUpdateWithTheNewestCount) {
    velto::testing::ManualMainThread main{orlim::SysTime{}};
    std::vector<std::int64_t> applied;
    auto progress = ExplorerDownloadProgress::make(main, [&](std::int64_t bytes) { applied.push_back(bytes); });
    std::thread transfer([&] {
        for (std::int64_t chunk = 1; chunk <= 10'000; ++chunk) progress->report(chunk * 16);
    });
    transfer.join();
    auto queued = main.takePosted(1);
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    EXPECT_EQ(applied, (std::vector<std::int64_t>{160'000}));

    // After an update ran, the next report queues the next one; a restart
    // that reports fewer bytes is applied as it is.
    progress->report(100);
    progress->report(50);
    main.runUntilIdle();
    EXPECT_EQ(applied, (std::vector<std::int64_t>{160'000, 50}));
}

TEST(ExplorerDownloadProgress, NothingIsAppliedOnceStopped) {
    velto::testing::ManualMainThread main{orlim::SysTime{}};
    int applied = 0;
    auto progress = ExplorerDownloadProgress::make(main, [&](std::int64_t) { ++applied; });
    progress->report(10);
    progress->stop();
    progress.reset();  // the queued update keeps what it needs alive
    main.runUntilIdle();
    EXPECT_EQ(applied, 0);
}

}  // namespace
