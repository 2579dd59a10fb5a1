// Two whole backups of a large fake Jamf Pro server, next to a bare libcurl
// loop that GETs the same URLs at the same concurrency in the same run.
//
//   backup_bench [--computers N] [--mobile-devices N] [--objects N]
//                [--concurrency N] [--root FOLDER]
//
// The server (fake-jamf) runs as a child process so that the peak memory
// printed is the backup's alone. The first backup reads everything; the
// second finds nothing changed. Package files are not downloaded: the figures
// are about API requests and the archive, not about file transfers.
// Targets: first run within 1.3x of the bare loop, second run under 15 % of
// the first, peak memory under 300 MB. A second baseline fetches the same
// URLs in the order a run must keep: sections one after another, each
// listing (and each of its pages) one request after another, then the
// section's records at the same concurrency.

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

#include "veltocore/engine/api_client_requesting.hpp"
#include "veltocore/engine/backup_engine.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

std::string textArgument(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    }
    return fallback;
}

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
class RecordingClient final : public velto::JamfRequesting {
public:
    explicit RecordingClient(std::shared_ptr<velto::JamfRequesting> base) : m_base(std::move(base)) {}

    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                    std::stop_token stop) override {
        if (m_recording) {
            std::string target = orlim::encodePath(path);
            if (!query.empty()) target += "?" + orlim::encodeQuery(query);
            const bool serial = std::this_thread::get_id() == m_runThread;
            std::lock_guard lock(m_mutex);
            if (m_phases.empty() || m_phases.back().serial != serial) m_phases.push_back(Phase{serial, {}});
            m_phases.back().targets.push_back(target);
            m_targets.push_back(std::move(target));
        }
        return m_base->get(path, query, stop);
    }

    // A section's concurrent reads never run on into the next section's
    // listing: the run waits for them at every section boundary.
    void sectionStarted() {
        std::lock_guard lock(m_mutex);
        if (!m_phases.empty() && !m_phases.back().serial) m_phases.push_back(Phase{true, {}});
    }

    void stopRecording() { m_recording = false; }
    const std::vector<std::string>& targets() const { return m_targets; }
    std::vector<Phase> phases() const {
        std::vector<Phase> nonEmpty;
        for (const auto& phase : m_phases) {
            if (!phase.targets.empty()) nonEmpty.push_back(phase);
        }
        return nonEmpty;
    }

private:
    std::shared_ptr<velto::JamfRequesting> m_base;
    std::atomic<bool> m_recording{true};
    const std::thread::id m_runThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<Phase> m_phases;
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
    std::barrier phaseEnd(concurrency, [&]() noexcept { next = 0; });
    const auto begin = Clock::now();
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
                        if (curl_easy_perform(curl.get()) != CURLE_OK ||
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
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; figures are not representative\n");
#endif
    const int computers = argument(argc, argv, "--computers", 20000);
    const int mobileDevices = argument(argc, argv, "--mobile-devices", 2000);
    // 56 listed sections of other objects (and 19 settings objects): 53 each
    // makes about 3,000.
    const int objects = argument(argc, argv, "--objects", 53);
    const int concurrency = argument(argc, argv, "--concurrency", 8);
    const std::filesystem::path root =
        textArgument(argc, argv, "--root",
                     (std::filesystem::temp_directory_path() / ("backup_bench-" + std::to_string(getpid()))).string());

    // As the platform's log keeps debug lines out of the system log unless
    // asked, so does the bench: the client logs two per request.
    setlogmask(LOG_UPTO(LOG_INFO));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    FakeJamfProcess server({"--computers", std::to_string(computers), "--mobile-devices", std::to_string(mobileDevices),
                            "--objects", std::to_string(objects), "--client-secret", "bench-secret"});

    auto session = std::make_shared<orlim::CurlHttpSession>();
    auto tokens = std::make_shared<brevor::OAuthTokenManager>(server.url, server.clientID, session,
                                                              [secret = server.clientSecret] { return secret; });
    auto recorder = std::make_shared<RecordingClient>(std::make_shared<velto::APIClientRequesting>(
        std::make_shared<brevor::APIClient>(server.url, tokens, session)));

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

    std::printf("backup_bench: %d computers, %d mobile devices, %d objects per other section; %d requests at once, "
                "no rate limit; backup folder %s\n\n",
                computers, mobileDevices, objects, concurrency, root.c_str());

    auto cpuSeconds = [] {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    auto timed = [&](const char* name) {
        velto::BackupEngine engine(job);
        const double cpuBefore = cpuSeconds();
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
                sectionSeconds[current] = std::chrono::duration<double>(Clock::now() - sectionStart).count();
            }
        });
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
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::int64_t devices = 0;
        for (const auto& s : manifest.sections) {
            if (s.id == "computers" || s.id == "mobileDevices") devices += s.counts.total;
        }
        std::printf("%-22s %9.2f s %9lld requests %9.0f requests/s   %lld objects (%lld devices), %lld new or "
                    "changed; %.2f s CPU\n",
                    name, seconds, static_cast<long long>(manifest.totals.requests),
                    manifest.totals.requests / seconds, static_cast<long long>(manifest.totals.objects),
                    static_cast<long long>(devices), static_cast<long long>(manifest.totals.newOrChangedObjects),
                    cpuSeconds() - cpuBefore);
        return seconds;
    };
    const double first = timed("first backup");
    recorder->stopRecording();
    const double second = timed("second, no changes");

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMB = usage.ru_maxrss / 1024.0;

    const auto& targets = recorder->targets();
    const std::vector<Phase> phases = recorder->phases();
    auto timedLoop = [&](const char* name, const std::vector<Phase>& work) {
        const double cpuBefore = cpuSeconds();
        const double seconds = bareLoop(server, work, concurrency);
        std::printf("%-22s %9.2f s %9zu requests %9.0f requests/s%*s%.2f s CPU\n", name, seconds, targets.size(),
                    targets.size() / seconds, 62, "", cpuSeconds() - cpuBefore);
        return seconds;
    };
    const double bare = timedLoop("bare libcurl loop", {Phase{false, targets}});
    std::size_t serialRequests = 0;
    for (const auto& phase : phases) {
        if (phase.serial) serialRequests += phase.targets.size();
    }
    const double ordered = timedLoop("bare loop, run order", phases);
    std::printf("  (run order: %zu phases, as the backup waits between them; %zu requests one after another)\n\n",
                phases.size(), serialRequests);

    std::printf("first backup / bare loop:    %.2fx (target <= 1.3x): %s\n", first / bare,
                first / bare <= 1.3 ? "ok" : "OVER");
    std::printf("first backup / bare loop in run order: %.2fx\n", first / ordered);
    std::printf("second backup / first:       %.1f %% (target < 15 %%): %s\n", second / first * 100,
                second / first < 0.15 ? "ok" : "OVER");
    std::printf("peak memory of the backups:  %.1f MB (target < 300 MB): %s\n", peakMB, peakMB < 300 ? "ok" : "OVER");

    std::error_code ignored;
    if (textArgument(argc, argv, "--root", "").empty()) std::filesystem::remove_all(root, ignored);
    curl_global_cleanup();
    return 0;
}
