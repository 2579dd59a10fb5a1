/*
 * Tests FileDownloader, which writes a download into a destination path. It resumes with Range
 * requests, retries with exponential back-off under a RetryPolicy, waits at a pause gate and
 * honours cancellation. A fake server with package routes serves deterministic content and injects
 * faults, a fake monotonic clock records back-off deadlines, and a shared sink captures retry
 * notices logged under "download". The parameterised table pins, case by case, each request's
 * Range, the first progress delta, the final error and the notices. Further tests cover odd
 * servers, back-off bounds, pause, cancellation, redirects and request-maker failures.
 */
#include "veltocore/packages/file_downloader.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/log.hpp>

#include "requests/fake_monotonic_clock.hpp"
#include "packages/download_notices.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/fake_package_routes.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/requests/download_error.hpp"

namespace velto {
namespace {

using testing::DownloadFault;
using testing::FakeJamfServer;
using testing::FakeMonotonicClock;
using testing::FakePackageRoutes;
using testing::FakeResponse;
using testing::Fault;
using testing::RecordedRequest;
using testing::TempDir;

// Jitter factor 1 (the middle of 0.8 ... 1.2), so delays are exact.
std::uint64_t middleRandom() {
    // 2^63 is half the range of a 64-bit value.
    return std::uint64_t{1} << 63;
}

// Reports when each transfer of the real session has returned, so a test
// can act between two attempts.
class ObservedSession final : public orlim::HttpSession {
public:
    // Delegates to a real curl session. The Report destructor runs onReturn however stream exits,
    // by return or by exception, so the test learns when each transfer has ended.
    bool stream(const orlim::HttpRequest& request, const orlim::HttpStreamHandler& handler,
                std::stop_token stop) override {
        struct Report {
            ObservedSession& self;
            ~Report() {
                if (self.onReturn) self.onReturn();
            }
        } report{*this};
        return m_session.stream(request, handler, stop);
    }
    // Runs on the transferring thread and must be set before the download starts.
    std::function<void()> onReturn;

private:
    orlim::CurlHttpSession m_session;
};

// Holds a download's result or exception, plus every progress delta passed to the callback.
struct Outcome {
    std::optional<std::int64_t> result;
    std::exception_ptr error;
    std::vector<std::int64_t> deltas;

    // Net bytes reported. Deltas go negative when a restart discards held bytes, so the sum equals
    // what the call added to the destination.
    std::int64_t sum() const { return std::accumulate(deltas.begin(), deltas.end(), std::int64_t{0}); }
    // Message of the captured exception, or empty when nothing was thrown.
    std::string message() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

class FileDownloaderTest : public ::testing::Test {
protected:
    static constexpr const char* kName = "Firefox 120.0.pkg";
    static constexpr const char* kPath = "/dp/Packages/Firefox%20120.0.pkg";

    FakeJamfServer server;
    FakePackageRoutes packages{server};
    TempDir dir;
    // Shared with the downloader, so a test can pause and resume it from another thread.
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    FakeMonotonicClock clock;
    std::shared_ptr<ObservedSession> session = std::make_shared<ObservedSession>();
    std::filesystem::path destination = dir / "downloads" / "abc.part";
    std::string base;

    void SetUp() override {
        testing::downloadNotices().clear();
        // Each test starts with no leftover notices and a distribution point at /dp, whose base
        // URL prefixes package paths.
        base = packages.addDistributionPoint("/dp");
    }

    // Allows maxAttempts tries in total. The back-off test shows the delays starting at 2 s and
    // doubling up to a 120 s cap. Every attempt uses the same observed session.
    FileDownloader downloader(std::int64_t maxAttempts = 8,
                              RetryPolicy::RandomBits random = middleRandom) {
        return FileDownloader(gate, RetryPolicy(maxAttempts, 2, 120), [this] { return session; },
                              FileDownloader::Environment{&clock, std::move(random)});
    }

    // Called for each attempt to build the request; the stop token is not used here.
    FileDownloader::MakeRequest requestFor(std::string url) {
        return [url](std::stop_token) {
            orlim::HttpRequest request;
            request.url = url;
            return request;
        };
    }

    // Downloads to destination, records each delta and forwards it to onDelta on the downloading
    // thread, and captures any exception instead of propagating it.
    Outcome run(const FileDownloader& d, std::stop_token stop = {}, std::function<void(std::int64_t)> onDelta = {}) {
        Outcome outcome;
        try {
            outcome.result = d.download(
                destination, requestFor(base + "/Packages/Firefox%20120.0.pkg"),
                [&](std::int64_t delta) {
                    outcome.deltas.push_back(delta);
                    if (onDelta) onDelta(delta);
                },
                stop);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // Preloads the destination with the first bytes of the right file, as if an earlier attempt
    // had stopped there.
    void hold(std::uint64_t bytes) { dir.write("downloads/abc.part", packages.content(kName, 0, bytes)); }

    // Range header of each GET on the package path, in request order; nullopt marks a request
    // without Range.
    std::vector<std::optional<std::string>> rangesAsked() const {
        std::vector<std::optional<std::string>> ranges;
        for (const auto& r : server.requests("GET", kPath)) ranges.push_back(r.header("Range"));
        return ranges;
    }
};

// The protocol, status by status.
struct EdgeCase {
    const char* name;
    std::uint64_t size;
    std::uint64_t held;  // bytes of the right file already in the destination
    std::vector<DownloadFault> faults;
    std::vector<Fault> statuses;
    // Total tries, the first one included.
    std::int64_t maxAttempts;
    std::vector<std::optional<std::string>> ranges;  // the Range of each request, in order
    std::optional<std::int64_t> firstDelta;  // checked when given
    const char* error;  // nullptr: the whole file; "transport": a transport error; else the message
    std::vector<std::string> notices;
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kFile = "Firefox 120.0.pkg";

// Example: RangeIgnoredRestartsFromZero holds 1000 bytes, and the server answers with the whole
// file. The first delta, -1000, takes back the held bytes, and the sum ends at 5000 - 1000. In
// PartFromElsewhere, a part starting at 2000 is refused and retried without Range. In
// CompleteFileAnswered416, a 416 to bytes=5000- with 5000 held counts as done. The drop rows show
// that each retry that gained bytes is numbered 1 again.
const EdgeCase kEdgeCases[] = {
    {"WholeFileIntoEmptyDestination", 5000, 0, {}, {}, 8, {std::nullopt}, 5000, nullptr, {}},
    {"ResumesAfterTheHeldBytes", 5000, 1000, {}, {}, 8, {"bytes=1000-"}, 4000, nullptr, {}},
    {"RangeIgnoredRestartsFromZero", 5000, 1000, {DownloadFault::rangeIgnored()}, {}, 8, {"bytes=1000-"}, -1000,
     nullptr, {}},
    {"WholeFileAs206RestartsFromZero", 5000, 1000, {DownloadFault::rangeFrom(0)}, {}, 8, {"bytes=1000-"}, -1000,
     nullptr, {}},
    {"PartFromElsewhereIsNeverSpliced", 5000, 1000, {DownloadFault::rangeFrom(2000)}, {}, 8,
     {"bytes=1000-", std::nullopt}, -1000, nullptr,
     {"download abc.part: The server sent another part of the file than the one asked for; retry 1 in 2 s"}},
    {"CompleteFileAnswered416", 5000, 5000, {}, {}, 8, {"bytes=5000-"}, std::nullopt, nullptr, {}},
    {"416WithoutRangeFails", 5000, 0, {DownloadFault::rangeNotSatisfiable()}, {}, 8, {std::nullopt}, std::nullopt,
     "Download failed with HTTP 416", {}},
    {"DropResumesWhereItStopped", 300000, 0, {DownloadFault::droppedAfter(100000)}, {}, 8,
     {std::nullopt, "bytes=100000-"}, std::nullopt, nullptr, {"retry 1 in 2 s"}},
    {"EveryDropThatAddsBytesStartsTheCountAgain", 300000, 0,
     {DownloadFault::droppedAfter(100000), DownloadFault::droppedAfter(50000)}, {}, 8,
     {std::nullopt, "bytes=100000-", "bytes=150000-"}, std::nullopt, nullptr, {"retry 1 in 2 s", "retry 1 in 2 s"}},
    {"DropWithOneAttemptIsNotRetried", 300000, 0, {DownloadFault::droppedAfter(100000)}, {}, 1, {std::nullopt},
     std::nullopt, "transport", {}},
    {"Status401Retried", 5000, 0, {}, {Fault::withStatus(401)}, 8, {std::nullopt, std::nullopt}, 5000, nullptr,
     {"download abc.part: Download failed with HTTP 401; retry 1 in 2 s"}},
    {"Status403RetriedWithGrowingDelay", 5000, 0, {}, {Fault::withStatus(403, 2)}, 8,
     {std::nullopt, std::nullopt, std::nullopt}, 5000, nullptr, {"retry 1 in 2 s", "retry 2 in 4 s"}},
    {"Status400NotRetried", 5000, 0, {}, {Fault::withStatus(400)}, 8, {std::nullopt}, std::nullopt,
     "Download failed with HTTP 400", {}},
    {"Status404NotRetried", 5000, 1000, {}, {Fault::withStatus(404)}, 8, {"bytes=1000-"}, std::nullopt,
     "File not found on the distribution point (HTTP 404)", {}},
};

// Joins the fixture and the parameter, so each table row runs against a fresh server, directory
// and clock.
class FileDownloaderEdgeTest : public FileDownloaderTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(FileDownloaderEdgeTest, FollowsTheStatusRules) {
    const EdgeCase& c = GetParam();
    packages.addFile(kFile, c.size, 7);
    if (c.held > 0) hold(c.held);
    // Faults are registered before the download starts, so the first request already meets them.
    for (const auto& fault : c.faults) packages.addDownloadFault(kPath, fault);
    for (const auto& fault : c.statuses) server.addFault("GET", kPath, fault);

    // Uses the row's attempt limit with jitter fixed at the middle, so notices read exactly 2 s
    // and 4 s.
    const Outcome outcome = run(downloader(c.maxAttempts));

    EXPECT_EQ(rangesAsked(), c.ranges);
    if (c.firstDelta) {
        ASSERT_FALSE(outcome.deltas.empty());
        EXPECT_EQ(outcome.deltas.front(), *c.firstDelta);
    }
    if (c.error == nullptr) {
        ASSERT_EQ(outcome.result, static_cast<std::int64_t>(c.size)) << outcome.message();
        EXPECT_EQ(TempDir::read(destination), packages.content(kFile));
        // The caller's count ends at what this call added to the file.
        EXPECT_EQ(outcome.sum(), static_cast<std::int64_t>(c.size - c.held));
    } else {
        ASSERT_TRUE(outcome.error);
        if (std::string(c.error) == "transport") {
            EXPECT_THROW(std::rethrow_exception(outcome.error), orlim::HttpTransportError);
        } else {
            EXPECT_EQ(outcome.message(), c.error);
        }
        // What was received stays for a later resume.
        EXPECT_EQ(FileDownloader::size(destination), static_cast<std::int64_t>(c.held) + outcome.sum());
    }
    const auto notices = testing::downloadNotices().take();
    ASSERT_EQ(notices.size(), c.notices.size());
    for (std::size_t i = 0; i < notices.size(); ++i) {
        // Only the end of each notice is compared, so a row may give just the retry part.
        EXPECT_TRUE(notices[i].ends_with(c.notices[i])) << notices[i];
    }
}

// Names each instantiation after its row.
INSTANTIATE_TEST_SUITE_P(Statuses, FileDownloaderEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderTest, ResumeWithUnknownTotalTrustsTheContentLength) {
    packages.addFile(kFile, 5000, 3);
    hold(1000);
    // Answers 206 with a Content-Range total of *. The downloader must rely on the body length and
    // finish at 1000 + 4000 = 5000.
    server.route("GET", "/odd/Packages/x.pkg", [this](const RecordedRequest& request) {
        auto response = FakeResponse::text(packages.content(kName, 1000), 206, "application/octet-stream");
        response.headers.emplace_back("Content-Range", "bytes 1000-4999/*");
        EXPECT_EQ(request.header("Range"), "bytes=1000-");
        return response;
    }, false);
    Outcome outcome;
    outcome.result = downloader().download(destination, requestFor(server.baseUrl() + "/odd/Packages/x.pkg"),
                                           [&](std::int64_t d) { outcome.deltas.push_back(d); }, {});
    EXPECT_EQ(outcome.result, 5000);
    EXPECT_EQ(outcome.sum(), 4000);
    EXPECT_EQ(TempDir::read(destination), packages.content(kName));
}

TEST_F(FileDownloaderTest, ShortRangesAreIncompleteAndResumedUntilWhole) {
    // A server that sends at most 1000 bytes per answer.
    packages.addFile(kFile, 3500, 4);
    // Serves at most 1000 bytes from the asked offset: bytes=2000- gets 2000-2999/3500.
    server.route("GET", "/short/Packages/x.pkg", [this](const RecordedRequest& request) {
        std::uint64_t first = 0;
        if (auto range = request.header("Range")) first = std::stoull(range->substr(6));
        const std::uint64_t last = std::min<std::uint64_t>(first + 999, 3499);
        auto response =
            FakeResponse::text(packages.content(kName, first, last - first + 1), 206, "application/octet-stream");
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(last) + "/3500");
        return response;
    }, false);
    // Only 2 attempts are allowed, yet the download completes because each short answer that adds
    // bytes restarts the count. Incomplete notices are logged at 1000, 2000 and 3000 bytes.
    const auto result = downloader(2).download(
        destination, requestFor(server.baseUrl() + "/short/Packages/x.pkg"), [](std::int64_t) {}, {});
    EXPECT_EQ(result, 3500);
    EXPECT_EQ(TempDir::read(destination), packages.content(kName));
    const auto notices = testing::downloadNotices().take();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], "download abc.part: Download incomplete: 1000 of 3500 bytes; retry 1 in 2 s");
    EXPECT_EQ(notices[2], "download abc.part: Download incomplete: 3000 of 3500 bytes; retry 1 in 2 s");
}

TEST_F(FileDownloaderTest, ServerErrorStormBacksOffExponentiallyThenGivesUp) {
    packages.addFile(kFile, 5000, 5);
    // Every request answers 503 here, so all eight attempts fail.
    server.addFault("GET", kPath, Fault::withStatus(503, -1));
    auto previous = clock.now();
    // Real random bits make the jitter vary, so each delay is checked against 0.8 to 1.2 times its
    // nominal value.
    const Outcome outcome = run(downloader(8, RetryPolicy::systemRandomBits));

    EXPECT_EQ(outcome.message(), "Download failed with HTTP 503");
    EXPECT_EQ(rangesAsked().size(), 8u);
    const auto notices = testing::downloadNotices().take();
    const auto deadlines = clock.deadlines();
    ASSERT_EQ(notices.size(), 7u);
    ASSERT_EQ(deadlines.size(), 7u);
    // Starts at 2 s, doubles with each retry, and is capped at 120 s for the seventh.
    const double nominal[] = {2, 4, 8, 16, 32, 64, 120};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_NE(notices[i].find(": Download failed with HTTP 503; retry " + std::to_string(i + 1) + " in "),
                  std::string::npos)
            << notices[i];
        // The gap between successive recorded deadlines is the back-off chosen for that retry.
        const double slept = std::chrono::duration<double>(deadlines[i] - previous).count();
        EXPECT_GE(slept, nominal[i] * 0.8 - 1e-6) << i;
        EXPECT_LE(slept, nominal[i] * 1.2 + 1e-6) << i;
        previous = deadlines[i];
    }
}

TEST_F(FileDownloaderTest, PauseEndsTheAttemptAfterTheChunkAndResumesWithTheRest) {
    // At 4 MiB the body arrives in more than one chunk, so a pause set during the first chunk
    // leaves the file short.
    packages.addFile(kFile, 4 * 1024 * 1024, 9);
    std::promise<void> firstTransferOver;
    std::atomic<int> transfers{0};
    // onReturn fires on the download thread; the promise lets the test thread wait until the first
    // transfer has ended.
    session->onReturn = [&] {
        if (transfers++ == 0) firstTransferOver.set_value();
    };
    std::atomic<bool> pausedOnce{false};
    auto running = std::async(std::launch::async, [&] {
        return run(downloader(), {}, [&](std::int64_t) {
            // Pauses only once, from the first chunk's callback; the attempt stops after that
            // chunk.
            if (!pausedOnce.exchange(true)) gate->pause();
        });
    });
    firstTransferOver.get_future().wait();
    // The paused download waits at the gate: nothing more was asked for.
    EXPECT_EQ(rangesAsked().size(), 1u);
    const auto held = FileDownloader::size(destination);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 4 * 1024 * 1024);
    gate->resume();

    const Outcome outcome = running.get();
    ASSERT_EQ(outcome.result, 4 * 1024 * 1024) << outcome.message();
    // The first delta is everything held when the pause came, and the second request resumes at
    // exactly that offset.
    EXPECT_EQ(outcome.deltas.front(), held);
    EXPECT_EQ(rangesAsked(), (std::vector<std::optional<std::string>>{std::nullopt,
                                                                      "bytes=" + std::to_string(held) + "-"}));
    EXPECT_EQ(TempDir::read(destination), packages.content(kName));
    // A pause is not a failure: no retry notice and no back-off deadline.
    EXPECT_TRUE(testing::downloadNotices().take().empty());
    EXPECT_TRUE(clock.deadlines().empty());
}

TEST_F(FileDownloaderTest, CancellationAtTheGateEndsAtOnceWithoutARequest) {
    packages.addFile(kFile, 5000, 1);
    // The gate is closed before the download starts, so it blocks there until the stop wakes it
    // with Cancelled, before any request.
    gate->pause();
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] { return run(downloader(), stop.get_token()); });
    stop.request_stop();
    const Outcome outcome = running.get();
    EXPECT_THROW(std::rethrow_exception(outcome.error), orlim::Cancelled);
    EXPECT_TRUE(rangesAsked().empty());
}

TEST_F(FileDownloaderTest, CancellationDuringBackOffEndsAtOnce) {
    packages.addFile(kFile, 5000, 1);
    server.addFault("GET", kPath, Fault::withStatus(503, -1));
    std::stop_source stop;
    // Stop is requested as the first back-off sleep begins, so no second request is made.
    clock.onSleep = [&](auto) { stop.request_stop(); };
    const Outcome outcome = run(downloader(), stop.get_token());
    EXPECT_THROW(std::rethrow_exception(outcome.error), orlim::Cancelled);
    EXPECT_EQ(rangesAsked().size(), 1u);
}

TEST_F(FileDownloaderTest, CancellationDuringTheBodyKeepsWhatArrived) {
    packages.addFile(kFile, 4 * 1024 * 1024, 2);
    std::stop_source stop;
    // Stops from the first progress callback; the bytes received stay in the destination, and no
    // retry notice is logged.
    const Outcome outcome = run(downloader(), stop.get_token(), [&](std::int64_t) { stop.request_stop(); });
    EXPECT_THROW(std::rethrow_exception(outcome.error), orlim::Cancelled);
    EXPECT_EQ(rangesAsked().size(), 1u);
    EXPECT_EQ(FileDownloader::size(destination), outcome.sum());
    EXPECT_GT(outcome.sum(), 0);
    EXPECT_TRUE(testing::downloadNotices().take().empty());
}

TEST_F(FileDownloaderTest, RedirectsAreFollowedToHttpOnly) {
    packages.addFile(kFile, 5000, 6);
    auto redirect = [](std::string location) {
        auto response = FakeResponse::empty(302);
        response.headers.emplace_back("Location", std::move(location));
        return response;
    };
    // Redirects to the real package path, which is followed to a full 5000 bytes.
    server.route("GET", "/moved", redirect(base + "/Packages/Firefox%20120.0.pkg"), false);
    // A redirect to a file URL must fail as a transport error. With one attempt it is not retried,
    // and nothing is written.
    server.route("GET", "/local", redirect("file:///etc/passwd"), false);

    EXPECT_EQ(downloader().download(destination, requestFor(server.baseUrl() + "/moved"), [](std::int64_t) {}, {}),
              5000);
    const auto other = dir / "other.part";
    EXPECT_THROW(downloader(1).download(other, requestFor(server.baseUrl() + "/local"), [](std::int64_t) {}, {}),
                 orlim::HttpTransportError);
    EXPECT_EQ(FileDownloader::size(other), 0);
}

TEST_F(FileDownloaderTest, FailedRequestMakerIsRetriedOnlyWhenTransient) {
    int calls = 0;
    auto maker = [&](std::stop_token) -> orlim::HttpRequest {
        ++calls;
        // A no-source DownloadError is not transient, so the maker is called once and the error is
        // rethrown.
        throw DownloadError::noSource("JCDS returned no download URL");
    };
    EXPECT_THROW(downloader().download(destination, maker, [](std::int64_t) {}, {}), DownloadError);
    EXPECT_EQ(calls, 1);

    calls = 0;
    packages.addFile(kFile, 100, 1);
    auto flaky = [&](std::stop_token) -> orlim::HttpRequest {
        // A timeout on the first call is transient; the second call supplies a real request for
        // the 100-byte file.
        if (++calls == 1) throw orlim::HttpTransportError(orlim::HttpTransportError::Kind::timedOut, "timed out");
        orlim::HttpRequest request;
        request.url = base + "/Packages/Firefox%20120.0.pkg";
        return request;
    };
    EXPECT_EQ(downloader().download(destination, flaky, [](std::int64_t) {}, {}), 100);
    EXPECT_EQ(calls, 2);
}

TEST(FileDownloaderSizeTest, MissingFileHasSizeZero) {
    TempDir dir;
    // A missing path has size 0 rather than throwing; dir.write returns the path it wrote.
    EXPECT_EQ(FileDownloader::size(dir / "none"), 0);
    EXPECT_EQ(FileDownloader::size(dir.write("f", "12345")), 5);
}

}  // namespace
}  // namespace velto
