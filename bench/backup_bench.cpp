// Two whole backups of a large fake Jamf Pro server, next to a bare libcurl
// loop that GETs the same URLs at the same concurrency in the same run.
//
//   backup_bench [--computers N] [--mobile-devices N] [--objects N]
//                [--concurrency N] [--latency-ms N] [--root FOLDER]
//
// The server (fake-jamf) runs as a child process so that the peak memory
// printed is the backup's alone. The first backup reads everything; the
// second finds nothing changed. Package files are not downloaded: the figures
// are about API requests and the archive, not about file transfers.
//
// A real server answers in tens of milliseconds, so the bench runs once with
// every answer at once and once with every answer held back 10 ms (or only at --latency-ms).
// At 10 ms a backup is bound by the server: the first should take at most
// 1.05x the bare loop that keeps the run's order (sections one after another,
// each listing and each of its pages one request after another, then the
// section's records at the same concurrency), the second, unchanged, under
// 10 % of the first. At 0 ms the CPU time the backup spends per request is
// what is ours: at most 2x the bare loop's. Peak memory: under 1.5 KB per
// device and under 300 MB.

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <brevor/transport/api_client.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/requests/api_client_requesting.hpp"
#include "veltocore/engine/backup_allocator.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

extern char** environ;

namespace {

using velto::bench::Clock;

using velto::bench::intArgument;
using velto::bench::textArgument;

// fake-jamf in a child process, stopped with the object.
class FakeJamfProcess {
public:
    explicit FakeJamfProcess(std::vector<std::string> arguments) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        arguments.insert(arguments.begin(), VELTO_FAKE_JAMF);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, VELTO_FAKE_JAMF, &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start fake-jamf");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (text.starts_with("URL: ")) url = text.substr(5);
            if (text.starts_with("Client ID: ")) clientID = text.substr(11);
            if (text.starts_with("Client secret: ")) {
                clientSecret = text.substr(15);
                break;
            }
        }
        m_out = out;
        if (url.empty()) throw std::runtime_error("fake-jamf did not start");
    }
    ~FakeJamfProcess() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        if (m_out) std::fclose(m_out);
    }

    std::string url, clientID, clientSecret;

private:
    pid_t m_pid = 0;
    FILE* m_out = nullptr;
};

// One stretch of a run's requests: made one after another by the run itself
// (version, privileges, listings and their pages), or by the section's
// concurrent readers.
struct Phase {
    bool serial = false;
    std::vector<std::string> targets;
};

// The real client with every request it is asked for written down, so the
// bare loops fetch exactly the same URLs. Requests made on the run's own
// thread are the serial ones; the section's readers run on other threads.
// The targets go to a file, one a line, and are read back only after the
// backups: kept in memory they would count as the backup's own.
class RecordingClient final : public velto::JamfRequesting {
public:
    RecordingClient(std::shared_ptr<velto::JamfRequesting> base, const std::filesystem::path& targetsFile)
        : m_base(std::move(base)), m_file(targetsFile) {
        std::filesystem::create_directories(targetsFile.parent_path());
        m_out = std::fopen(targetsFile.c_str(), "w");
        if (!m_out) throw std::runtime_error("cannot write " + targetsFile.string());
    }
    ~RecordingClient() override {
        if (m_out) std::fclose(m_out);
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }

    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                    std::stop_token stop) override {
        if (m_recording) {
            std::string target = orlim::encodePath(path);
            if (!query.empty()) target += "?" + orlim::encodeQuery(query);
            const bool serial = std::this_thread::get_id() == m_runThread;
            std::lock_guard lock(m_mutex);
            if (m_phases.empty() || m_phases.back().serial != serial) m_phases.push_back(PhaseMark{serial, 0});
            ++m_phases.back().count;
            ++m_count;
            std::fprintf(m_out, "%s\n", target.c_str());
        }
        const auto begin = Clock::now();
        std::string body = m_base->get(path, query, stop);
        m_requestNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        return body;
    }

    // Seconds spent in requests since the last call, summed over threads.
    double takeRequestSeconds() { return m_requestNanoseconds.exchange(0) / 1e9; }

    // A section's concurrent reads never run on into the next section's
    // listing: the run waits for them at every section boundary.
    void sectionStarted() {
        std::lock_guard lock(m_mutex);
        if (!m_phases.empty() && !m_phases.back().serial) m_phases.push_back(PhaseMark{true, 0});
    }

    void stopRecording() {
        m_recording = false;
        std::lock_guard lock(m_mutex);
        std::fflush(m_out);
    }
    std::size_t count() const { return m_count; }
    // Every phase with its targets, read back from the file.
    std::vector<Phase> phases() const {
        std::vector<Phase> nonEmpty;
        FILE* in = std::fopen(m_file.c_str(), "r");
        if (!in) throw std::runtime_error("cannot read " + m_file.string());
        char* line = nullptr;
        std::size_t capacity = 0;
        for (const PhaseMark& mark : m_phases) {
            if (mark.count == 0) continue;
            Phase phase{mark.serial, {}};
            phase.targets.reserve(mark.count);
            for (std::size_t i = 0; i < mark.count; ++i) {
                const ssize_t n = ::getline(&line, &capacity, in);
                if (n <= 0) break;
                phase.targets.emplace_back(line, static_cast<std::size_t>(n) - (line[n - 1] == '\n' ? 1 : 0));
            }
            nonEmpty.push_back(std::move(phase));
        }
        std::free(line);
        std::fclose(in);
        return nonEmpty;
    }

private:
    struct PhaseMark {
        bool serial = false;
        std::size_t count = 0;
    };

    std::shared_ptr<velto::JamfRequesting> m_base;
    std::filesystem::path m_file;
    FILE* m_out = nullptr;
    std::atomic<bool> m_recording{true};
    std::atomic<std::int64_t> m_requestNanoseconds{0};
    const std::thread::id m_runThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::size_t m_count = 0;
    std::vector<PhaseMark> m_phases;
};

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string fetchToken(const FakeJamfProcess& server) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = server.url + "/api/oauth/token";
    const std::string form = orlim::encodeQuery(
        {{"grant_type", "client_credentials"}, {"client_id", server.clientID}, {"client_secret", server.clientSecret}});
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("token request failed");
    const auto start = body.find("\"access_token\":\"");
    if (start == std::string::npos) throw std::runtime_error("no token in " + body);
    const auto from = start + 16;
    return body.substr(from, body.find('"', from) - from);
}

// GETs the targets of every phase with `concurrency` threads, one
// kept-alive easy handle each: a serial phase on one thread, one request
// after another, a concurrent one on all threads; a phase starts when the
// one before it has ended. Returns the seconds it took.
double bareLoop(const FakeJamfProcess& server, const std::vector<Phase>& phases, int concurrency) {
    const std::string authorization = "Authorization: Bearer " + fetchToken(server);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> requestNanoseconds{0};
    const auto begin = Clock::now();
    std::vector<double> phaseEnds;
    phaseEnds.reserve(phases.size());
    std::barrier phaseEnd(concurrency, [&]() noexcept {
        next = 0;
        phaseEnds.push_back(velto::bench::secondsSince(begin));
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
            curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
            headers = curl_slist_append(headers, "Accept: application/json");
            std::string body;
            for (const Phase& phase : phases) {
                const auto& targets = phase.targets;
                if (!phase.serial || t == 0) {
                    for (std::size_t i = next++; i < targets.size(); i = next++) {
                        const std::string url = server.url + "/" + targets[i];
                        body.clear();
                        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
                        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
                        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
                        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
                        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
                        long status = 0;
                        const auto sent = Clock::now();
                        const CURLcode code = curl_easy_perform(curl.get());
                        requestNanoseconds +=
                            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
                        if (code != CURLE_OK ||
                            curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
                            status != 200) {
                            failed = true;
                        }
                    }
                }
                phaseEnd.arrive_and_wait();
            }
            curl_slist_free_all(headers);
        });
    }
    for (auto& t : threads) t.join();
    if (failed) std::fprintf(stderr, "warning: some bare requests failed\n");
    if (std::getenv("BACKUP_BENCH_SECTIONS") && phases.size() > 1) {
        std::vector<std::pair<double, std::size_t>> slowest;
        for (std::size_t i = 0; i < phaseEnds.size(); ++i) {
            slowest.emplace_back(phaseEnds[i] - (i == 0 ? 0.0 : phaseEnds[i - 1]), i);
        }
        std::sort(slowest.rbegin(), slowest.rend());
        std::printf("  phases; slowest:");
        for (std::size_t i = 0; i < std::min<std::size_t>(6, slowest.size()); ++i) {
            const Phase& phase = phases[slowest[i].second];
            std::printf(" %s%zu requests %.3f", phase.serial ? "serial " : "", phase.targets.size(), slowest[i].first);
        }
        std::printf("; median %.4f\n", slowest[slowest.size() / 2].first);
    }
    if (std::getenv("BACKUP_BENCH_SECTIONS")) {
        std::size_t requests = 0;
        for (const auto& phase : phases) requests += phase.targets.size();
        std::printf("  %.3f ms per request from sending to the whole answer\n",
                    requestNanoseconds / 1e6 / static_cast<double>(std::max<std::size_t>(1, requests)));
    }
    return velto::bench::secondsSince(begin);
}

}  // namespace

namespace {

using velto::bench::cpuSeconds;

// CPU time spent between two points, user and kernel apart.
struct CPUTime {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }

    static CPUTime now() { return {cpuSeconds(false), cpuSeconds(true)}; }
    CPUTime operator-(const CPUTime& other) const { return {user - other.user, system - other.system}; }
};

// The resident set now.
double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Settings {
    int computers = 0;
    int mobileDevices = 0;
    int objects = 0;
    int concurrency = 0;
    std::filesystem::path root;
};

struct Timing {
    double seconds = 0;
    std::size_t requests = 0;
    CPUTime cpu;

    double cpuPerRequestMs() const { return requests ? cpu.total() / static_cast<double>(requests) * 1000 : 0; }
};

void printTiming(const char* name, const Timing& t, const std::string& rest) {
    std::printf("%-22s %8.2f s %8zu requests %7.0f requests/s; CPU %.2f s (%.2f user, %.2f kernel), %.3f ms per "
                "request%s\n",
                name, t.seconds, t.requests, static_cast<double>(t.requests) / t.seconds, t.cpu.total(), t.cpu.user,
                t.cpu.system, t.cpuPerRequestMs(), rest.c_str());
}

// Both backups and both bare loops against one server whose every answer
// waits `latencyMs`; prints the figures and how they meet the targets.
void round(const Settings& settings, int latencyMs, double startMB, velto::bench::Verdicts& verdict) {
    const int concurrency = settings.concurrency;
    // Every kept-alive connection holds a server thread: the backup's and the
    // bare loops' at once, with room to spare.
    FakeJamfProcess server({"--computers", std::to_string(settings.computers), "--mobile-devices",
                            std::to_string(settings.mobileDevices), "--objects", std::to_string(settings.objects),
                            "--client-secret", "bench-secret", "--latency-ms", std::to_string(latencyMs),
                            "--threads", std::to_string(std::max(32, 4 * concurrency + 8))});

    auto session = std::make_shared<orlim::CurlHttpSession>();
    auto tokens = std::make_shared<brevor::OAuthTokenManager>(server.url, server.clientID, session,
                                                              [secret = server.clientSecret] { return secret; });
    const std::filesystem::path root = settings.root / ("latency-" + std::to_string(latencyMs));
    auto recorder = std::make_shared<RecordingClient>(
        std::make_shared<velto::APIClientRequesting>(std::make_shared<brevor::APIClient>(server.url, tokens, session)),
        settings.root / ("targets-" + std::to_string(latencyMs) + ".txt"));
    velto::InstanceDescriptor instance;
    instance.id = *orlim::Uuid::parse("3C2B1A09-8F7E-4D6C-9B5A-493827161504");
    instance.name = "Bench";
    instance.url = server.url;
    instance.slug = "bench";
    velto::BackupOptions options;
    options.downloadFiles = false;
    options.includeClassicDeviceRecords = true;
    options.maxConcurrentRequests = concurrency;
    options.maxRequestsPerSecond = 0;
    options.maxConcurrentDownloads = 2;
    velto::BackupJob job(instance, recorder, options, root, "bench", velto::RetryPolicy::none(),
                         velto::RetryPolicy::none(), [session] { return session; });

    std::printf("--- every answer %d ms late; backup folder %s\n", latencyMs, root.c_str());
    std::int64_t devices = 0;
    auto timed = [&](const char* name) {
        recorder->takeRequestSeconds();
        velto::BackupEngine engine(job);
        const CPUTime cpuBefore = CPUTime::now();
        const auto begin = Clock::now();
        std::map<std::string, double> sectionSeconds;
        std::string current;
        Clock::time_point sectionStart;
        const velto::BackupManifest manifest = engine.run(false, [&](const velto::BackupEvent& event) {
            if (auto* e = event.as<velto::BackupEvent::SectionStarted>()) {
                recorder->sectionStarted();
                current = e->section.id;
                sectionStart = Clock::now();
            } else if (event.as<velto::BackupEvent::SectionFinished>()) {
                sectionSeconds[current] = velto::bench::secondsSince(sectionStart);
            }
        });
        Timing timing{velto::bench::secondsSince(begin),
                      static_cast<std::size_t>(manifest.totals.requests), CPUTime::now() - cpuBefore};
        devices = 0;
        for (const auto& s : manifest.sections) {
            if (s.id == "computers" || s.id == "mobileDevices") devices += s.counts.total;
        }
        printTiming(name, timing,
                    "; " + std::to_string(manifest.totals.objects) + " objects, " +
                        std::to_string(manifest.totals.newOrChangedObjects) + " new or changed");
        if (std::getenv("BACKUP_BENCH_SECTIONS")) {
            std::vector<std::pair<double, std::string>> slowest;
            for (auto& [id, t] : sectionSeconds) slowest.emplace_back(t, id);
            std::sort(slowest.rbegin(), slowest.rend());
            double sum = 0;
            for (auto& [t, id] : slowest) sum += t;
            std::printf("  sections %.2f s; slowest:", sum);
            for (std::size_t i = 0; i < std::min<std::size_t>(6, slowest.size()); ++i) {
                std::printf(" %s %.3f", slowest[i].second.c_str(), slowest[i].first);
            }
            std::printf("; median %.4f\n", slowest[slowest.size() / 2].first);
            std::printf("  %.3f ms per request from sending to the whole answer\n",
                        recorder->takeRequestSeconds() * 1000 / static_cast<double>(std::max<std::size_t>(1, timing.requests)));
        }
        return timing;
    };
    const Timing first = timed("first backup");
    recorder->stopRecording();
    const Timing second = timed("second, no changes");

    const double peakMB = velto::bench::peakMegabytes();

    const std::vector<Phase> phases = recorder->phases();
    std::vector<std::string> targets;
    targets.reserve(recorder->count());
    for (const auto& phase : phases) targets.insert(targets.end(), phase.targets.begin(), phase.targets.end());
    auto timedLoop = [&](const char* name, const std::vector<Phase>& work) {
        const CPUTime cpuBefore = CPUTime::now();
        const double seconds = bareLoop(server, work, concurrency);
        Timing timing{seconds, targets.size(), CPUTime::now() - cpuBefore};
        printTiming(name, timing, "");
        return timing;
    };
    const Timing bare = timedLoop("bare libcurl loop", {Phase{false, targets}});
    std::size_t serialRequests = 0;
    for (const auto& phase : phases) {
        if (phase.serial) serialRequests += phase.targets.size();
    }
    const Timing ordered = timedLoop("bare loop, run order", phases);
    std::printf("  (run order: %zu phases, as the backup waits between them; %zu requests one after another)\n",
                phases.size(), serialRequests);

    const double firstRatio = first.seconds / ordered.seconds;
    const double secondShare = second.seconds / first.seconds * 100;
    std::printf("first backup / bare loop:              %.2fx\n", first.seconds / bare.seconds);
    if (latencyMs > 0) {
        std::printf("first backup / bare loop in run order: %.2fx (target <= 1.05x): %s\n", firstRatio,
                    verdict(firstRatio <= 1.05));
        std::printf("second backup / first:                 %.1f %% (target < 10 %%): %s\n", secondShare,
                    verdict(secondShare < 10));
    } else {
        std::printf("first backup / bare loop in run order: %.2fx\n", firstRatio);
        std::printf("second backup / first:                 %.1f %%\n", secondShare);
    }
    const double cpuRatio = first.cpuPerRequestMs() / ordered.cpuPerRequestMs();
    if (latencyMs == 0) {
        std::printf("CPU per request, first backup / bare:  %.2fx (target <= 2x): %s\n", cpuRatio,
                    verdict(cpuRatio <= 2));
    } else {
        std::printf("CPU per request, first backup / bare:  %.2fx\n", cpuRatio);
    }
    std::printf("CPU per request, second backup / bare: %.2fx\n", second.cpuPerRequestMs() / ordered.cpuPerRequestMs());
    // What the devices add above the process as it was before any backup;
    // with few devices the rest of the run outweighs them.
    const double perDeviceKB = devices > 0 ? (peakMB - startMB) * 1024 / static_cast<double>(devices) : 0;
    std::printf("peak memory of the backups so far:     %.1f MB (target < 300 MB): %s\n", peakMB,
                verdict(peakMB < 300));
    if (devices >= 10000) {
        std::printf("  per device above the %.1f MB before: %.2f KB (target < 1.5 KB): %s\n\n", startMB, perDeviceKB,
                    verdict(perDeviceKB < 1.5));
    } else {
        std::printf("  per device above the %.1f MB before: %.2f KB (too few devices to judge)\n\n", startMB,
                    perDeviceKB);
    }
}

}  // namespace

int main(int argc, char** argv) {
    velto::useBackupAllocatorSettings();
    velto::bench::warnIfUnoptimised();
    // Each figure as soon as it is known, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Settings settings;
    settings.computers = intArgument(argc, argv, "--computers", 20000);
    settings.mobileDevices = intArgument(argc, argv, "--mobile-devices", 2000);
    // 56 listed sections of other objects (and 19 settings objects): 53 each
    // makes about 3,000.
    settings.objects = intArgument(argc, argv, "--objects", 53);
    settings.concurrency = intArgument(argc, argv, "--concurrency", 8);
    const std::string givenRoot = textArgument(argc, argv, "--root", "");
    settings.root = givenRoot.empty()
                        ? std::filesystem::temp_directory_path() / ("backup_bench-" + std::to_string(getpid()))
                        : std::filesystem::path(givenRoot);
    const int latency = intArgument(argc, argv, "--latency-ms", -1);

    // As the platform's log keeps debug lines out of the system log unless
    // asked, so does the bench: the client logs two per request.
    setlogmask(LOG_UPTO(LOG_INFO));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("backup_bench: %d computers, %d mobile devices, %d objects per other section; %d requests at once, "
                "no rate limit\n\n",
                settings.computers, settings.mobileDevices, settings.objects, settings.concurrency);
    const double startMB = residentMB();
    velto::bench::Verdicts verdicts;
    if (latency >= 0) {
        round(settings, latency, startMB, verdicts);
    } else {
        round(settings, 0, startMB, verdicts);
        round(settings, 10, startMB, verdicts);
    }

    std::error_code ignored;
    if (givenRoot.empty()) std::filesystem::remove_all(settings.root, ignored);
    curl_global_cleanup();
    verdicts.printSummary("backup_bench");
    return 0;
}
