// Downloads one generated package file from the fake Jamf Pro server's
// distribution point with FileDownloader, one at a time and four at once, and
// the same file with the `curl` command in the same run (one process, then
// four), then prints the throughputs, their ratio and the peak memory of this
// process. The server produces the file piecewise, so memory stays flat
// whatever the size. FileDownloader flushes each file to disk at its end and
// curl does not, so the figures are also given for curl followed by an
// fsync, and everything is measured once more on a memory file system
// (/dev/shm), where a flush costs nothing.
//
//   download_bench [--size MiB] [--rounds N] [--dir PATH]
//                  (default 1024 MiB, 1 round, a temporary folder)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/fake_package_routes.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/packages/file_downloader.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;
using velto::testing::FakeJamfServer;
using velto::testing::FakePackageRoutes;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Runs `width` copies of `one(i)` at once and returns the wall time.
Clock::duration parallel(int width, const std::function<void(int)>& one) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < width; ++i) threads.emplace_back(one, i);
    for (auto& t : threads) t.join();
    return Clock::now() - start;
}

bool runCurl(const std::string& url, const fs::path& output) {
    const std::string out = output.string();
    const char* argv[] = {"curl", "-sS", "--fail", "-o", out.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
    double downloader = 0;
    double curl = 0;
    double curlSynced = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    int rounds = 1;
    std::optional<fs::path> diskFolder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) diskFolder = argv[i + 1];
    }
    velto::bench::warnIfUnoptimised();
    const std::uint64_t size = mib * 1024 * 1024;

    FakeJamfServer server;
    FakePackageRoutes packages(server);
    packages.addFile("bench.pkg", size, 42);
    packages.addFile("warmup.pkg", 64ull * 1024 * 1024, 43);
    const std::string base = packages.addDistributionPoint("/dp");
    const std::string url = base + "/Packages/bench.pkg";
    velto::testing::TempDir dir;

    const velto::FileDownloader downloader(std::make_shared<velto::PauseGate>(), velto::RetryPolicy(8, 2, 120));
    auto download = [&](const std::string& from, const fs::path& to) {
        const auto got = downloader.download(
            to,
            [from](std::stop_token) {
                orlim::HttpRequest request;
                request.url = from;
                return request;
            },
            [](std::int64_t) {}, {});
        if (static_cast<std::uint64_t>(got) == 0) std::fprintf(stderr, "empty download\n");
        return got;
    };

    // A small file first, so the peak memory of a short download is known.
    download(base + "/Packages/warmup.pkg", dir / "warmup.part");
    fs::remove(dir / "warmup.part");
    const double rssSmall = velto::bench::peakMegabytes();

    std::printf("download_bench: %llu MiB from the fake server on 127.0.0.1, best of %d round(s)\n",
                static_cast<unsigned long long>(mib), rounds);
    bool ok = true;
    auto measure = [&](const fs::path& folder, const char* title) {
        std::printf("%s (%s)\n", title, folder.c_str());
        for (int width : {1, 4}) {
            Figures best;
            for (int round = 0; round < rounds; ++round) {
                const auto ours = parallel(width, [&](int i) {
                    const fs::path to = folder / ("velto-" + std::to_string(i) + ".part");
                    if (static_cast<std::uint64_t>(download(url, to)) != size) ok = false;
                });
                for (int i = 0; i < width; ++i) fs::remove(folder / ("velto-" + std::to_string(i) + ".part"));

                const auto theirs = parallel(width, [&](int i) {
                    if (!runCurl(url, folder / ("curl-" + std::to_string(i) + ".out"))) ok = false;
                });
                const auto syncStart = Clock::now();
                for (int i = 0; i < width; ++i) syncFile(folder / ("curl-" + std::to_string(i) + ".out"));
                const auto curlSync = Clock::now() - syncStart;
                for (int i = 0; i < width; ++i) {
                    const fs::path out = folder / ("curl-" + std::to_string(i) + ".out");
                    if (fs::file_size(out) != size) ok = false;
                    fs::remove(out);
                }

                const double bytes = static_cast<double>(size) * width;
                best.downloader = std::max(best.downloader, bytes / seconds(ours) / 1e6);
                best.curl = std::max(best.curl, bytes / seconds(theirs) / 1e6);
                best.curlSynced = std::max(best.curlSynced, bytes / seconds(theirs + curlSync) / 1e6);
            }
            std::printf("  width %d  FileDownloader %8.1f MB/s   curl %8.1f MB/s (%5.1f %%)   "
                        "curl+fsync %8.1f MB/s (%5.1f %%)\n",
                        width, best.downloader, best.curl, 100 * best.downloader / best.curl, best.curlSynced,
                        100 * best.downloader / best.curlSynced);
        }
    };
    // On a memory file system the flush costs nothing, so both sides
    // measure the transfer alone; on a disk FileDownloader also waits for
    // its bytes to be durable, which curl never does.
    measure(diskFolder.value_or(dir.path()), "disk");
    if (fs::is_directory("/dev/shm")) {
        const fs::path shm = fs::path("/dev/shm") / ("download_bench-" + std::to_string(::getpid()));
        fs::create_directories(shm);
        measure(shm, "memory file system");
        fs::remove_all(shm);
    }
    const double rssLarge = velto::bench::peakMegabytes();
    std::printf("  peak memory of this process (server included): %.1f MB after a 64 MiB download, "
                "%.1f MB after all downloads\n",
                rssSmall, rssLarge);
    // No figure here has a target of its own: the ratios to curl are for reading.
    const velto::bench::Verdicts verdicts;
    if (!ok) {
        std::printf("FAILED: a download did not complete\n");
        verdicts.printSummary("download_bench");
        return 1;
    }
    verdicts.printSummary("download_bench");
    return 0;
}
