// The typed Jamf Pro client against the fake server: listing the computer
// inventory page by page through DeviceService next to a bare libcurl loop
// over the same pages (and a plain nlohmann parse of them), uploading a
// package file through PackageService next to `curl -F`, and stopping
// requests that the server holds: the time from the stop until the call
// returns, for stops spread over libcurl's one-second wait, next to the time
// a thread waiting on a condition variable takes to wake on the same kind of
// stop (target: every stop within 100 ms). Last, the largest reply a backup
// of the fleet reads (the Classic record of a group of all its computers)
// next to the limit of a reply held in memory, and replies that never end,
// failed and successful, next to a complete reply of the limit's size.
//
//   client_bench [--latency-ms N] [--computers N] [--page-size N] [--upload-mib N] [--skip-upload] [--stops N]
#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "brevor/inventory/device_service.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_jamf_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace {

using namespace velto::bench;
using velto::testing::FakeJamfCollections;
using Kind = FakeJamfCollections::Kind;

// Counts every target judged below. Each verdict(...) call adds one target to the tally whether it
// is met or not, and main prints the total as the run's last line.
velto::bench::Verdicts verdict;

// CPU time of the calling thread alone, from the timespec's seconds plus its nanoseconds over 1e9.
// The listing measures with it so that work on other threads of the process is not counted as the
// client's cost.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's peak resident set in MiB since the last reset.
double peakResidentMegabytes() {
    // Scans /proc/self/status for VmHWM, which is given in kB, so dividing by 1024 gives MiB. stod
    // skips the spaces after the label and stops at the unit. Gives 0 when the line is absent or
    // the file cannot be opened.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The same scan for VmRSS, the resident set at this moment. It serves as the baseline that a later
// peak is compared with.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Writing 5 to clear_refs resets the kernel's peak resident mark to the current resident set, so a
// later VmHWM covers only what happened since. Without it the peak would include an earlier
// bench's high point. The temporary stream is flushed and closed at the end of the statement.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// libcurl write callback. It appends size*count bytes to the std::string set as CURLOPT_WRITEDATA
// and returns that same count, since libcurl treats any other return value as a failed write and
// aborts the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The client stack every bench in this run shares. One HTTP session is handed to both the token
// manager and the API client, so token requests and API calls go through the same session.
struct Client {
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<brevor::OAuthTokenManager> tokens;
    std::shared_ptr<const brevor::APIClient> api;

    Client(velto::testing::FakeJamfServer& server, const std::filesystem::path& temporary) {
        // The secret callback captures server by reference, so server must outlive tokens. main
        // declares server before client, so client is destroyed first.
        tokens = std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                             [&server] { return server.clientSecret(); });
        api = std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, temporary);
    }
};

void benchListing(velto::testing::FakeJamfServer& server, FakeJamfCollections& collections, Client& client,
                  int computers, int pageSize, int latencyMs) {
    // Fills the fake's computer collection before any timing, so both loops below read the same
    // data. Using i in the udid, name and serial makes every record distinct.
    for (int i = 0; i < computers; ++i) {
        collections.add(Kind::computers,
                        nlohmann::json{{"udid", "UDID-" + std::to_string(i)},
                                       {"general",
                                        {{"name", "Mac " + std::to_string(i)},
                                         {"platform", "Mac"},
                                         {"reportDate", "2024-05-01T10:15:30.123Z"},
                                         {"supervised", true}}},
                                       {"hardware", {{"serialNumber", "C02" + std::to_string(i)}}}});
    }
    // Ceiling division. 100000 computers in pages of 100 gives 1000 pages, and 250 in pages of 100
    // gives (250+99)/100 = 3, the last page partial.
    const int pages = (computers + pageSize - 1) / pageSize;
    brevor::DeviceService service(client.api);
    // The token is fetched once, before either timing, so the bare loop sends a bearer token
    // without fetching one inside its timed span.
    const std::string token = client.tokens->validToken();

    // The typed client.
    std::size_t listed = 0;
    auto start = Clock::now();
    // The typed client's CPU time covers requesting and decoding together. The bare side splits
    // the same work into the curl loop and the separate parse below.
    double cpu = threadCpuSeconds();
    for (int page = 0; page < pages; ++page) {
        brevor::PageQuery query;
        query.page = page;
        query.pageSize = pageSize;
        query.sections = {"GENERAL"};
        listed += service.list(query).results.size();
    }
    const double serviceCpu = threadCpuSeconds() - cpu;
    const double serviceWall = secondsSince(start);

    // The bare loop over the same pages.
    std::vector<std::string> bodies;
    // Reserving the page count keeps emplace_back from reallocating inside the timed loop, so
    // moving earlier bodies is not charged to the bare side.
    bodies.reserve(static_cast<std::size_t>(pages));
    // One easy handle serves every page. The headers and write callback are set once and apply to
    // every perform.
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    start = Clock::now();
    cpu = threadCpuSeconds();
    for (int page = 0; page < pages; ++page) {
        // The same page, page size and GENERAL section the typed query above asks for.
        const std::string url = server.baseUrl() + "/api/v1/computers-inventory?page=" + std::to_string(page) +
                                "&page-size=" + std::to_string(pageSize) + "&section=GENERAL";
        bodies.emplace_back();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // WRITEDATA is set after emplace_back, so each page's body lands in its own string.
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodies.back());
        curl_easy_perform(curl);
    }
    const double bareCpu = threadCpuSeconds() - cpu;
    const double bareWall = secondsSince(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // The parse is timed apart from the fetch so the CPU line can show the fetch and the parse
    // separately. It counts results so the printed line shows how many computers the bare bodies
    // held.
    cpu = threadCpuSeconds();
    std::size_t parsed = 0;
    for (const auto& body : bodies) parsed += nlohmann::json::parse(body)["results"].size();
    const double parseCpu = threadCpuSeconds() - cpu;

    std::printf("listing %d computers in %d pages of %d at %d ms latency: %zu listed, %zu in the bare bodies\n",
                computers, pages, pageSize, latencyMs, listed, parsed);
    const double wallRatio = serviceWall / bareWall;
    // The wall ratio is judged only at 10 ms or more of reply delay. Below that it is printed
    // without a verdict and adds no target.
    if (latencyMs >= 10) {
        std::printf("  wall: DeviceService %.2f s, bare libcurl loop %.2f s, ratio %.2fx (target <= 1.1x) %s\n",
                    serviceWall, bareWall, wallRatio, verdict(wallRatio <= 1.1));
    } else {
        std::printf("  wall: DeviceService %.2f s, bare libcurl loop %.2f s, ratio %.2fx\n", serviceWall, bareWall,
                    wallRatio);
    }
    // CPU per page in microseconds. For example, 2 s over 1000 pages is 2 / 1000 * 1e6 = 2000 us.
    // The target compares the typed client with fetch plus parse combined and passes at up to
    // twice that sum.
    const double perPage = serviceCpu / pages * 1e6;
    const double basePerPage = (bareCpu + parseCpu) / pages * 1e6;
    std::printf("  CPU per page: DeviceService %.0f us, bare loop %.0f us + nlohmann parse %.0f us = %.0f us, "
                "ratio %.2fx (target <= 2x) %s\n",
                perPage, bareCpu / pages * 1e6, parseCpu / pages * 1e6, basePerPage, perPage / basePerPage,
                verdict(perPage <= 2 * basePerPage));
}

void benchUpload(velto::testing::FakeJamfServer& server, FakeJamfCollections& collections, Client& client,
                 const std::filesystem::path& root, int mebibytes) {
    // The name contains a space, which the single quotes around the -F argument below keep as one
    // word for the shell.
    const auto file = root / "package file.pkg";
    {
        std::ofstream out(file, std::ios::binary);
        // A 1 MiB block is written mebibytes times. Every 64th byte is rewritten from i + j before
        // each write, so the blocks differ from one another.
        std::string block(1 << 20, '\0');
        for (int i = 0; i < mebibytes; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 64) block[j] = static_cast<char>(i + j);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string id = collections.add(Kind::packages, nlohmann::json{{"packageName", "Bench"}});
    brevor::PackageService service(client.api);
    const std::string token = client.tokens->validToken();

    // The baseline is read before the reset, so growth is the upload's peak above where the
    // process stood when it began.
    const double before = residentMegabytes();
    resetPeakResident();
    auto start = Clock::now();
    service.upload(id, file);
    const double serviceWall = secondsSince(start);
    const double growth = peakResidentMegabytes() - before;
    // What the fake holds for this package after the service's upload. It is read before curl
    // uploads to the same id, and byCurl is read afterwards.
    const auto stored = collections.upload(id);

    // The same file as multipart field "file", sent with the same token. curl's output is
    // discarded, and std::system's return value is printed as the curl status.
    const std::string command = "curl -sS -o /dev/null -H 'Authorization: Bearer " + token + "' -F 'file=@" +
                                file.string() + "' '" + server.baseUrl() + "/api/v1/packages/" + id + "/upload'";
    start = Clock::now();
    const int status = std::system(command.c_str());
    const double curlWall = secondsSince(start);
    const auto byCurl = collections.upload(id);

    std::printf("upload of %d MiB: stored %llu bytes by the service, %llu by curl (same hash: %s, curl status %d)\n",
                mebibytes, stored ? static_cast<unsigned long long>(stored->length) : 0ULL,
                byCurl ? static_cast<unsigned long long>(byCurl->length) : 0ULL,
                stored && byCurl && stored->sha256 == byCurl->sha256 ? "yes" : "no", status);
    // A ratio above 1 means the service was slower. For example, 12 s against 10 s gives 1.2x,
    // which just meets the target.
    const double ratio = serviceWall / curlWall;
    std::printf("  wall: PackageService %.2f s, curl -F %.2f s, ratio %.2fx (target <= 1.2x) %s\n", serviceWall,
                curlWall, ratio, verdict(ratio <= 1.2));
    std::printf("  peak memory growth during the upload: %.1f MB (target < 64 MB) %s\n", growth,
                verdict(growth < 64));
    std::filesystem::remove(file);
}

// Milliseconds from request_stop until the stopped call returned: the median and the slowest of
// one series.
struct StopTimes {
    double medianMs = 0;
    double maxMs = 0;
};

// Stops `stops` calls, each at an offset spread over one second after the
// call began to wait; `start` begins one that waits until stopped, `waiting`
// tells when it waits.
template <class Start, class Waiting, class Settle>
StopTimes timeStops(int stops, const Start& start, const Waiting& waiting, const Settle& settle) {
    // Each round starts a call, waits until it is held, sleeps the offset, stops it and records
    // the time until it returned.
    std::vector<double> times;
    for (int i = 0; i < stops; ++i) {
        std::stop_source stop;
        std::future<void> call = start(stop.get_token());
        // The offset is slept only after waiting() returns, so it counts from when the call is
        // held rather than from when it was started.
        waiting();
        // The multiplication comes before the division. For stops = 10, round i sleeps 1000*i/10
        // ms: 0, 100, ..., 900 ms across the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * i / stops));
        const auto stopped = Clock::now();
        stop.request_stop();
        // get() blocks until the call's thread has finished, so the time spans the stop plus that
        // thread's return.
        call.get();
        times.push_back(secondsSince(stopped) * 1000.0);
        // settle() runs after the time is taken, so clearing the server between rounds is not
        // counted.
        settle();
    }
    std::sort(times.begin(), times.end());
    // With an even count the upper of the two middle values is taken; 10 times gives index 5. main
    // rejects stops below 1, so times is never empty here.
    return {times[times.size() / 2], times.back()};
}

void benchStop(velto::testing::FakeJamfServer& server, Client& client, int stops) {
    // Both methods get a normal reply on this path. Each timed call below first adds a held fault
    // for its own method.
    server.route("GET", "/api/v1/held", velto::testing::FakeResponse::json("{}"));
    server.route("POST", "/api/v1/held", velto::testing::FakeResponse::json("{}", 201));
    auto held = [&](const char* method, brevor::Endpoint endpoint) {
        // A start function for timeStops. It adds one held fault, then runs sendData with the stop
        // token on another thread. Cancelled is the expected end and is caught, so get() returns
        // normally.
        return [&server, &client, method, endpoint](std::stop_token stop) {
            server.addFault(method, "/api/v1/held", velto::testing::Fault::held());
            return std::async(std::launch::async, [&client, endpoint, stop] {
                try {
                    client.api->sendData(endpoint, stop);
                } catch (const orlim::Cancelled&) {
                }
            });
        };
    };
    // Returns once the server reports one held request, so the stop falls while the client waits
    // on a reply.
    auto waiting = [&server] { server.waitUntilHeld(1); };
    // Releases whatever the server holds and spins until its held count is zero, so the next round
    // starts with nothing held.
    auto settle = [&server] {
        server.releaseHeld();
        while (server.heldCount() > 0) std::this_thread::yield();
    };
    // An unheld read of the same path before the timed series, so the first timed call is not also
    // the client's first request to it.
    client.api->sendData(brevor::Endpoint("api/v1/held"));
    const StopTimes reads = timeStops(stops, held("GET", brevor::Endpoint("api/v1/held")), waiting, settle);
    const StopTimes writes = timeStops(
        stops, held("POST", brevor::Endpoint("api/v1/held", brevor::Endpoint::Method::post, {}, std::string("{}"))),
        waiting, settle);

    // The floor: a thread in condition_variable_any::wait with a stop token and a predicate that
    // never holds, so only the stop request ends its wait.
    std::mutex mutex;
    std::condition_variable_any changed;
    std::atomic<bool> asleep{false};
    const StopTimes floor = timeStops(
        stops,
        [&](std::stop_token stop) {
            // asleep is cleared before each start, so waiting() cannot act on the previous round's
            // true.
            asleep = false;
            return std::async(std::launch::async, [&, stop] {
                std::unique_lock lock(mutex);
                asleep = true;
                changed.wait(lock, stop, [] { return false; });
            });
        },
        [&] {
            while (!asleep) std::this_thread::yield();
        },
        [] {});

    std::printf("stop of a request the server holds, %d stops spread over a second: median / max\n", stops);
    // Only the client's GET and POST maxima are judged. The waiting thread's figures are printed
    // for comparison and add no target.
    std::printf("  APIClient GET %.1f / %.1f ms, POST %.1f / %.1f ms; a waiting thread's wake %.2f / %.2f ms "
                "(target: every stop <= 100 ms) %s\n",
                reads.medianMs, reads.maxMs, writes.medianMs, writes.maxMs, floor.medianMs, floor.maxMs,
                verdict(reads.maxMs <= 100 && writes.maxMs <= 100));
}

// Reads `endpoint` once through the client: the seconds until it returned
// or failed, the peak memory growth meanwhile (MB), the body's size and the
// error's text when it failed.
struct TimedRead {
    double seconds = 0;
    double growthMB = 0;
    std::size_t bytes = 0;
    std::string error;
};

// Baseline, then reset, then the call. An APIError ends the read with its text kept. Any other
// exception leaves timedRead and reaches main's catch.
TimedRead timedRead(Client& client, const brevor::Endpoint& endpoint) {
    TimedRead read;
    const double before = residentMegabytes();
    resetPeakResident();
    const auto start = Clock::now();
    try {
        read.bytes = client.api->sendData(endpoint).size();
    } catch (const brevor::APIError& error) {
        read.error = error.what();
    }
    read.seconds = secondsSince(start);
    read.growthMB = peakResidentMegabytes() - before;
    return read;
}

// The largest reply a backup of `computers` computers reads from the fake, the
// Classic record of a group they all belong to, next to the limit of a reply
// held in memory; then replies that never end, failed and successful, each
// next to a complete successful reply of the limit's size.
void benchReplies(velto::testing::FakeJamfServer& server, Client& client, int computers) {
    // The API client's limit on a reply held in memory, in bytes and in MiB.
    constexpr std::uint64_t kLimit = brevor::APIClient::kMaxReplyBytes;
    constexpr double kLimitMB = static_cast<double>(kLimit) / (1 << 20);
    velto::testing::FakeJamfGroups groups(server);
    // Member ids 1 through computers, one for each computer.
    std::vector<std::int64_t> everyone(static_cast<std::size_t>(computers));
    for (std::size_t i = 0; i < everyone.size(); ++i) everyone[i] = static_cast<std::int64_t>(i) + 1;
    const std::string id =
        groups.addSmartGroup(orlim::Json{{"name", "All computers"}, {"criteria", orlim::Json::array()}}, everyone);
    const TimedRead group = timedRead(client, brevor::Endpoint("JSSResource/computergroups/id/" + id));
    // How many times the group's record fits into the limit. The max with 1 avoids dividing by
    // zero when the read failed and bytes is 0. A record one eighth of the limit gives exactly 8x,
    // the least that passes.
    const double share = static_cast<double>(kLimit) / static_cast<double>(std::max<std::size_t>(1, group.bytes));
    std::printf("Classic record of a group of all %d computers: %.2f MB in %.2f s; the %.0f MiB limit of a reply is "
                "%.0fx that (target >= 8x) %s\n",
                computers, static_cast<double>(group.bytes) / 1e6, group.seconds, kLimitMB, share,
                verdict(group.error.empty() && share >= 8));

    const std::string path = "/api/v1/endless";
    const brevor::Endpoint endpoint("api/v1/endless");
    // A complete reply of exactly kLimit bytes of spaces, the baseline that the endless replies
    // are compared with.
    server.route("GET", path,
                 velto::testing::FakeResponse::generated(
                     kLimit, [](std::uint64_t, std::uint64_t length) { return std::string(length, ' '); },
                     "application/json"));
    const TimedRead whole = timedRead(client, endpoint);
    std::printf("a complete reply of %.0f MiB: %.2f s, peak memory growth %.1f MB %s\n", kLimitMB, whole.seconds,
                whole.growthMB, whole.error.c_str());
    for (const int status : {500, 200}) {
        // Each pass adds a fault with this status and a size argument of 2 * kLimit, twice the
        // limit.
        server.addFault("GET", path, velto::testing::Fault::endlessBody(status, 2 * kLimit));
        const TimedRead endless = timedRead(client, endpoint);
        // Waits for the server to go idle before the next pass or the end of the run.
        server.waitIdle();
        const bool failed = !endless.error.empty();
        // A 200 body is judged against the complete reply's time and the limit plus 16 MB. A 500
        // body must fail within 1 s and under 16 MB of growth.
        if (status == 200) {
            const double ratio = endless.seconds / whole.seconds;
            std::printf("  a %d reply that never ends: failed after %.2f s (%.2fx the complete reply; target <= 1.5x), "
                        "peak memory growth %.1f MB (target < %.0f MB) %s\n",
                        status, endless.seconds, ratio, endless.growthMB, kLimitMB + 16,
                        verdict(failed && ratio <= 1.5 && endless.growthMB < kLimitMB + 16));
        } else {
            std::printf("  a %d reply that never ends: failed after %.3f s, peak memory growth %.1f MB (targets "
                        "< 1 s, < 16 MB) %s\n",
                        status, endless.seconds, endless.growthMB,
                        verdict(failed && endless.seconds < 1 && endless.growthMB < 16));
        }
        std::printf("    %s\n", endless.error.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults: no reply delay, 100000 computers in pages of 100, a 1024 MiB upload and 10 stops.
    int latencyMs = 0, computers = 100000, pageSize = 100, uploadMib = 1024, stops = 10;
    bool skipUpload = false;
    const char* usage = "usage: client_bench [--latency-ms N] [--computers N] [--page-size N] [--upload-mib N] "
                        "[--skip-upload] [--stops N]";
    // readOptions prints the usage itself on an unknown option. The check below prints it only for
    // a count below 1. atoi gives 0 for text that is not a number, so such a value fails the
    // check.
    if (!readOptions(argc, argv,
                     {{"--latency-ms", true, [&](const char* v) { latencyMs = std::atoi(v); }},
                      {"--computers", true, [&](const char* v) { computers = std::atoi(v); }},
                      {"--page-size", true, [&](const char* v) { pageSize = std::atoi(v); }},
                      {"--upload-mib", true, [&](const char* v) { uploadMib = std::atoi(v); }},
                      {"--skip-upload", false, [&](const char*) { skipUpload = true; }},
                      {"--stops", true, [&](const char* v) { stops = std::atoi(v); }}},
                     usage) ||
        computers < 1 || pageSize < 1 || uploadMib < 1 || stops < 1) {
        if (computers < 1 || pageSize < 1 || uploadMib < 1 || stops < 1) std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    warnIfUnoptimised();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A fresh folder for this process, named with its pid and removed on both exits below.
    const auto root = std::filesystem::temp_directory_path() / ("client_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    try {
        velto::testing::FakeJamfServer::Options options;
        // Every bench runs against this per-reply delay.
        options.replyDelay = std::chrono::milliseconds(latencyMs);
        velto::testing::FakeJamfServer server(options);
        FakeJamfCollections collections(server);
        Client client(server, root);
        // The upload first, while the process is small, so its peak is its own.
        if (!skipUpload) benchUpload(server, collections, client, root, uploadMib);
        benchListing(server, collections, client, computers, pageSize, latencyMs);
        benchStop(server, client, stops);
        benchReplies(server, client, computers);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "client_bench: %s\n", error.what());
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    // Printed only after every bench has finished. The exit status stays 0 even when targets were
    // missed, so the count is read from this line.
    verdict.printSummary("client_bench");
    return 0;
}
