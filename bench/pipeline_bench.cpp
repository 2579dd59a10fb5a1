// Drives concurrent callers through the request pipeline against the fake
// Jamf Pro server and prints, next to a bare libcurl GET loop measured in the
// same run: the achieved request rate against the configured one, the latency
// the pipeline adds per request, and its overhead with the rate limit off.
//
//   pipeline_bench [--callers N] [--requests N] [--rounds N] [--new-connections]
//
// Connections are kept alive and reused, as the API client does; with
// --new-connections every GET opens its own.

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <orlim/http/url_encoding.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/audit/audit_log.hpp"
#include "veltocore/requests/request_pipeline.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

namespace {

using velto::bench::Clock;
using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// GETs over one easy handle per thread, so connections are reused exactly as
// the bare loop reuses them.
class CurlGetter {
public:
    CurlGetter(std::string base, bool keepAlive) : m_base(std::move(base)), m_keepAlive(keepAlive) {}

    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query) {
        thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
        std::string url = m_base + "/" + path;
        if (!query.empty()) url += "?" + orlim::encodeQuery(query);
        std::string body;
        CURL* curl = handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, m_keepAlive ? 0L : 1L);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200) {
            std::fprintf(stderr, "request failed: %s, status %ld\n", curl_easy_strerror(code), status);
            std::exit(1);
        }
        return body;
    }

private:
    std::string m_base;
    bool m_keepAlive;
};

// The pipeline's base: the same GET, timed, with every start recorded.
class TimedClient final : public velto::JamfRequesting {
public:
    explicit TimedClient(CurlGetter& getter) : m_getter(getter) {}

    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query, std::stop_token) override {
        auto start = Clock::now();
        std::string body = m_getter.get(path, query);
        auto took = Clock::now() - start;
        std::lock_guard lock(m_mutex);
        m_starts.push_back(start);
        m_callTime += took;
        return body;
    }

    std::vector<Clock::time_point> starts() const { return m_starts; }
    Clock::duration callTime() const { return m_callTime; }

private:
    CurlGetter& m_getter;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_starts;
    Clock::duration m_callTime{};
};

struct Run {
    double seconds = 0;             // wall time of the whole workload
    double meanLatencyMs = 0;       // per request, as the caller sees it
    double meanCallMs = 0;          // per request, inside the base client
    double startRate = 0;           // requests started per second
};

// `requests` GETs shared by `callers` threads, each call timed by its caller.
template <class Get>
Run drive(int callers, int requests, Get&& get) {
    std::atomic<int> next{0};
    std::atomic<long long> latencyNs{0};
    auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&] {
            while (next.fetch_add(1) < requests) {
                auto start = Clock::now();
                get();
                latencyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            }
        });
    }
    for (auto& t : threads) t.join();
    Run run;
    run.seconds = velto::bench::secondsSince(begin);
    run.meanLatencyMs = latencyNs.load() / 1e6 / requests;
    run.startRate = requests / run.seconds;
    return run;
}

Run bare(CurlGetter& getter, int callers, int requests) {
    Run run = drive(callers, requests, [&] { getter.get("api/v1/scripts", {{"page", "0"}}); });
    run.meanCallMs = run.meanLatencyMs;
    return run;
}

Run piped(CurlGetter& getter, int callers, int requests, double perSecond, const std::filesystem::path& auditDir) {
    auto client = std::make_shared<TimedClient>(getter);
    auto limiter = std::make_shared<velto::RequestLimiter>(callers, perSecond);
    auto gate = std::make_shared<velto::PauseGate>();
    auto audit = std::make_shared<velto::AuditLog>(auditDir);
    velto::RequestPipeline pipeline(client, limiter, gate, velto::RetryPolicy{7, 1, 120}, audit,
                                    [](const std::string&) {});
    Run run = drive(callers, requests, [&] { pipeline.get("api/v1/scripts", {{"page", "0"}}, {}); });
    audit->close();
    run.meanCallMs = std::chrono::duration<double, std::milli>(client->callTime()).count() / requests;
    auto starts = client->starts();
    std::sort(starts.begin(), starts.end());
    if (starts.size() > 1) {
        run.startRate = (starts.size() - 1) / std::chrono::duration<double>(starts.back() - starts.front()).count();
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using velto::bench::flagArgument;
using velto::bench::intArgument;

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const int callers = intArgument(argc, argv, "--callers", 50);
    const int requests = intArgument(argc, argv, "--requests", 40000);
    const int rounds = std::max(1, intArgument(argc, argv, "--rounds", 7));
    const bool keepAlive = !flagArgument(argc, argv, "--new-connections");

    curl_global_init(CURL_GLOBAL_DEFAULT);
    FakeJamfServer server;
    std::string body = R"({"totalCount":1,"results":[{"id":"1","name":"Say hello","categoryName":"Tools"}]})";
    server.route("GET", "/api/v1/scripts", FakeResponse::json(body), /*requiresToken=*/false);
    CurlGetter getter(server.baseUrl(), keepAlive);
    velto::testing::TempDir auditDir;

    std::printf("pipeline_bench: %d callers against the fake Jamf Pro server at %s, %s\n\n", callers,
                server.baseUrl().c_str(), keepAlive ? "connections kept alive" : "a new connection per request");

    // Rate limits: the achieved start rate against the configured one.
    // "added ms/req": what a caller waits beyond the call itself (the queue
    // for the rate limit, the limiter, the gate, the audit line).
    std::printf("%-22s %10s %10s %14s %14s %14s\n", "workload", "requests", "seconds", "achieved/s", "call ms/req",
                "added ms/req");
    for (double perSecond : {10.0, 50.0}) {
        int n = static_cast<int>(perSecond * 5);
        Run run = piped(getter, callers, n, perSecond, auditDir.path());
        server.clearRequests();
        char name[64];
        std::snprintf(name, sizeof name, "pipeline %.0f/s", perSecond);
        std::printf("%-22s %10d %10.2f %8.2f (%2.0f) %14.3f %14.3f\n", name, n, run.seconds, run.startRate,
                    perSecond, run.meanCallMs, run.meanLatencyMs - run.meanCallMs);
    }

    // Rate limit off: alternate bare and pipeline rounds. The pipeline's own
    // time per request (the caller's wait minus the time inside the client)
    // does not depend on how busy the server and the machine are; the wall
    // times do, so the best round of each is compared as well.
    std::vector<double> bareSeconds, pipeSeconds, bareLatency, pipeLatency, ownTime;
    bare(getter, callers, requests / 10);  // warm-up: connections and server threads
    for (int r = 0; r < rounds; ++r) {
        // Which one goes first alternates, so neither always meets the
        // other's leftovers (sockets in TIME_WAIT, a warm server).
        Run b, p;
        if (r % 2 == 0) {
            b = bare(getter, callers, requests);
            server.clearRequests();
        }
        p = piped(getter, callers, requests, 0, auditDir.path());
        server.clearRequests();
        if (r % 2 == 1) {
            b = bare(getter, callers, requests);
            server.clearRequests();
        }
        bareSeconds.push_back(b.seconds);
        pipeSeconds.push_back(p.seconds);
        bareLatency.push_back(b.meanLatencyMs);
        pipeLatency.push_back(p.meanLatencyMs);
        ownTime.push_back(p.meanLatencyMs - p.meanCallMs);
    }
    const double b = *std::min_element(bareSeconds.begin(), bareSeconds.end());
    const double p = *std::min_element(pipeSeconds.begin(), pipeSeconds.end());
    std::printf("%-22s %10d %10.3f %14.0f %14.3f %14s\n", "bare libcurl loop", requests, b, requests / b,
                median(bareLatency), "-");
    std::printf("%-22s %10d %10.3f %14.0f %14.3f %14.4f\n", "pipeline unlimited", requests, p, requests / p,
                median(pipeLatency) - median(ownTime), median(ownTime));
    std::printf("\n(unlimited: best wall time of %d rounds; latencies and the pipeline's own time are medians)\n",
                rounds);
    std::printf("mean latency per request: bare %.3f ms, through the pipeline %.3f ms\n", median(bareLatency),
                median(pipeLatency));
    const double own = median(ownTime) / median(bareLatency) * 100;
    velto::bench::Verdicts verdicts;
    std::printf("pipeline's own time per request: %.4f ms = %.2f %% of a bare request (target < 5 %%): %s\n",
                median(ownTime), own, verdicts(own < 5));
    std::printf("wall time with the rate limit off: %+.2f %% against the bare loop\n", (p / b - 1) * 100);

    std::printf("peak memory: %.1f MB\n", velto::bench::peakMegabytes());
    server.stop();
    curl_global_cleanup();
    verdicts.printSummary("pipeline_bench");
    return 0;
}
