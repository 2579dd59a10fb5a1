// One backup of a fake Jamf Pro server made twice in the same run: directly
// through the engine, and through RunService::startBackup with a main thread
// that runs the model's posted tasks and timers as the app's event loop would.
//
//   app_run_bench [--computers N] [--rounds N] [--concurrency N] [--root FOLDER] [--window]
//
// With --window the app's backups run on Qt's event loop with the main
// window shown (offscreen unless QT_QPA_PLATFORM says otherwise) and the
// instance's page and run panel on screen; every event the loop delivers is
// timed, and the longest is the window's longest stall (target < 50 ms).
//
// The server holds `--computers` computers and the small default data of
// every other section. Both backups use the options the app's settings give
// (reports off, no rate limit), each into a fresh folder. After one backup
// that is not counted, the rounds alternate which backup goes first, and the
// figures compared are the best of each, as other work on the machine only
// ever adds time. Targets: the app's
// backup takes at most 1.05x the engine's, and the main thread stays idle
// most of the run, no task on it holding it long.

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvar/managed_config.hpp>
#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <kelvar/user_defaults.hpp>
#include <orlim/clock.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/json.hpp>
#include <testsupport/temp_dir.hpp>
#include <veltocore/engine/backup_engine.hpp>
#include <veltotest/fake_jamf_source.hpp>

#include "bench_main_thread.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "veltomodel/app_model.hpp"
#include "veltomodel/main_thread.hpp"

#ifdef VELTO_BENCH_WINDOW
#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include "bench_qt_loop.hpp"
#include "main_window.hpp"
#include "qt_main_thread.hpp"
#endif

namespace {

using velto::bench::Clock;
using velto::bench::LoopMainThread;
using velto::bench::TaskTimes;

struct Settings {
    int computers = 20000;
    int rounds = 4;
    int concurrency = 4;
    std::filesystem::path root;
    bool window = false;
};

// The app's settings files of one round: the fake server as a managed
// instance with its secret in the policy (no keyring), the user's backup
// folder, no rate limit and no reports, so the backup is the engine's.
class AppFiles {
public:
    AppFiles(const std::filesystem::path& folder, const velto::testing::FakeJamfSource& source,
             const Settings& settings) {
        std::filesystem::create_directories(folder / "managed");
        std::filesystem::create_directories(folder / "config");
        std::filesystem::permissions(folder / "managed", std::filesystem::perms(0755));
        orlim::Json instance = {{"URL", source.server.baseUrl()},
                                {"ClientID", source.server.clientId()},
                                {"ClientSecret", source.server.clientSecret()},
                                {"Name", "Bench"}};
        write(folder / "managed" / "policy.json", {{"ManagedInstances", orlim::Json::array({instance})}});
        std::filesystem::permissions(folder / "managed" / "policy.json", std::filesystem::perms(0644));
        write(folder / "config" / "settings.json", {{"BackupFolder", (folder / "Backups").string()},
                                                    {"MaxRequestsPerSecond", 0},
                                                    {"MaxConcurrentRequests", settings.concurrency},
                                                    {"CreateReports", false}});
        auto mdm = std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", folder / "managed", geteuid());
        config = std::make_unique<kelvar::ManagedConfig>(
            mdm, kelvar::UserDefaultsSettingsSource(
                     std::make_shared<kelvar::UserDefaults>(folder / "config" / "settings.json")));
    }

    std::unique_ptr<kelvar::ManagedConfig> config;

private:
    static void write(const std::filesystem::path& file, const orlim::Json& value) {
        FILE* out = std::fopen(file.c_str(), "w");
        if (!out) throw std::runtime_error("cannot write " + file.string());
        const std::string text = orlim::writeJson(value, orlim::JsonLayout::Pretty);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
};

// What the model puts in its job besides the client and the folder.
struct JobSettings {
    velto::BackupOptions options;
    velto::RetentionPolicy retention;
};

// CPU time of the whole process, user and kernel: the server's and the
// model's threads are in it too.
double cpuSeconds() { return velto::bench::cpuSeconds(false) + velto::bench::cpuSeconds(true); }

struct Figures {
    double seconds = 0;
    double cpu = 0;
    std::size_t events = 0;  // engine events, or main-thread tasks
    TaskTimes times;
};

// The backup through the engine alone, with the options the model gives it.
Figures engineBackup(velto::testing::FakeJamfSource& source, const JobSettings& settings,
                     const std::filesystem::path& root) {
    velto::BackupJob job = source.job(settings.options, root);
    job.retention = settings.retention;
    job.packLooseObjects = true;
    Figures figures;
    std::atomic<std::size_t> events{0};
    const double cpu = cpuSeconds();
    const auto begin = Clock::now();
    velto::BackupEngine engine(std::move(job), {&orlim::SystemClock::instance()});
    engine.run(true, [&](const velto::BackupEvent&) { ++events; });
    figures.seconds = velto::bench::secondsSince(begin);
    figures.cpu = cpuSeconds() - cpu;
    figures.events = events;
    return figures;
}

// The model's surroundings in one round's folder: its own data and cache
// folders, a curl session, no retries.
velto::AppModel::Environment environmentOf(velto::MainThread& mainThread, AppFiles& files,
                                           const std::filesystem::path& folder) {
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    velto::AppModel::Environment environment(mainThread, *files.config);
    environment.session = std::make_shared<orlim::CurlHttpSession>();
    environment.makeDownloadConfiguration = [session = environment.session] { return session; };
    environment.retryPolicy = velto::RetryPolicy::none();
    environment.downloadRetryPolicy = velto::RetryPolicy::none();
    environment.reportsFolder = folder / "private-reports";
    return environment;
}

// The managed instance the model loaded, and what its settings give the job.
velto::InstanceConfig benchInstance(const velto::AppModel& model, std::optional<JobSettings>& jobSettings) {
    if (model.instanceService().instances->empty()) throw std::runtime_error("the managed instance was not loaded");
    const velto::InstanceConfig instance = model.instanceService().instances->front();
    const kelvar::ManagedConfig& config = model.settings().config();
    jobSettings = JobSettings{model.settings().backupOptions(instance),
                              {config.get(kelvar::ManagedConfigKeys::retentionCount),
                               config.get(kelvar::ManagedConfigKeys::retentionDays)}};
    return instance;
}

// The same backup started from the model, timed until its run has ended.
Figures appBackup(velto::testing::FakeJamfSource& source, const Settings& settings,
                  const std::filesystem::path& folder, std::optional<JobSettings>& jobSettings) {
    AppFiles files(folder, source, settings);
    Figures figures;
    LoopMainThread mainThread(figures.times);
    velto::AppModel model(environmentOf(mainThread, files, folder));
    const velto::InstanceConfig instance = benchInstance(model, jobSettings);
    // The start-up scan of the empty backup folder is not the run's.
    do {
        model.waitForBackgroundWork(std::chrono::seconds(60));
        mainThread.runQueued();
    } while (model.pendingBackgroundWork() > 0);
    figures.times = TaskTimes{};

    const double cpu = cpuSeconds();
    const auto begin = Clock::now();
    model.runService().startBackup(instance, false, false);
    const auto run = model.runService().run(instance.id);
    mainThread.runUntil([&] { return !run->status->isActive(); });
    figures.seconds = velto::bench::secondsSince(begin);
    figures.cpu = cpuSeconds() - cpu;
    figures.events = figures.times.count();
    if (run->status->kind != velto::BackupRun::Status::Kind::finished) {
        throw std::runtime_error("the app's backup did not finish: " + run->status->message);
    }
    model.shutdown();
    return figures;
}

#ifdef VELTO_BENCH_WINDOW
using velto::bench::TimedApplication;

// The app's backup with the main window on screen, its instance selected.
Figures windowBackup(velto::testing::FakeJamfSource& source, const Settings& settings,
                     const std::filesystem::path& folder, std::optional<JobSettings>& jobSettings,
                     std::size_t& repaints) {
    auto* application = static_cast<TimedApplication*>(QCoreApplication::instance());
    AppFiles files(folder, source, settings);
    Figures figures;
    velto::ui::QtMainThread mainThread;
    velto::AppModel model(environmentOf(mainThread, files, folder));
    const velto::InstanceConfig instance = benchInstance(model, jobSettings);
    velto::ui::MainWindow window(model, {});
    window.resize(velto::ui::MainWindow::kMinimumSize);
    window.show();
    model.instanceService().selection.set(instance.id);
    do {
        model.waitForBackgroundWork(std::chrono::seconds(60));
        QCoreApplication::processEvents();
    } while (model.pendingBackgroundWork() > 0);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

    application->times = &figures.times;
    application->repaints = 0;
    const double cpu = cpuSeconds();
    const auto begin = Clock::now();
    model.runService().startBackup(instance, false, false);
    const auto run = model.runService().run(instance.id);
    // The app's own loop: it sleeps until an event comes.
    QEventLoop loop;
    const auto observer = run->status.observe([&](const velto::BackupRun::Status& status) {
        if (!status.isActive()) loop.quit();
    });
    if (run->status->isActive()) loop.exec();
    run->status.unobserve(observer);
    figures.seconds = velto::bench::secondsSince(begin);
    figures.cpu = cpuSeconds() - cpu;
    figures.events = figures.times.count();
    application->times = nullptr;
    repaints = application->repaints;
    if (run->status->kind != velto::BackupRun::Status::Kind::finished) {
        throw std::runtime_error("the app's backup did not finish: " + run->status->message);
    }
    model.shutdown();
    return figures;
}

int runWindowRounds(velto::testing::FakeJamfSource& source, const Settings& settings,
                    velto::bench::Verdicts& verdicts) {
    std::optional<JobSettings> jobSettings;
    std::size_t repaints = 0;
    const Figures warmUp = windowBackup(source, settings, settings.root / "warm-up", jobSettings, repaints);
    source.server.clearRequests();
    std::printf("warm-up (window, not counted): %.2f s\n", warmUp.seconds);
    std::error_code ignored;
    std::filesystem::remove_all(settings.root / "warm-up", ignored);
    double longest = 0;
    double bestApp = 0, bestEngine = 0;
    for (int round = 1; round <= settings.rounds; ++round) {
        const auto appFolder = settings.root / ("window-" + std::to_string(round));
        const auto engineFolder = settings.root / ("engine-" + std::to_string(round));
        const Figures app = windowBackup(source, settings, appFolder, jobSettings, repaints);
        source.server.clearRequests();
        const Figures engine = engineBackup(source, *jobSettings, engineFolder);
        source.server.clearRequests();
        longest = std::max(longest, app.times.longestMilliseconds());
        bestApp = round == 1 ? app.seconds : std::min(bestApp, app.seconds);
        bestEngine = round == 1 ? engine.seconds : std::min(bestEngine, engine.seconds);
        std::printf("round %d: engine %6.2f s (CPU %.2f s), app with window %6.2f s (CPU %.2f s), ratio %.3f; %zu "
                    "events, busy %.1f %% of the run, longest event %.2f ms, %zu window repaints (%.1f a second)\n",
                    round, engine.seconds, engine.cpu, app.seconds, app.cpu, app.seconds / engine.seconds, app.events,
                    app.times.busySeconds() / app.seconds * 100, app.times.longestMilliseconds(), repaints,
                    static_cast<double>(repaints) / app.seconds);
        std::filesystem::remove_all(appFolder, ignored);
        std::filesystem::remove_all(engineFolder, ignored);
    }
    std::printf("\nbest of %d rounds each: engine %.2f s, app with window %.2f s, app / engine %.3fx\n",
                settings.rounds, bestEngine, bestApp, bestApp / bestEngine);
    std::printf("longest stall of the window's main thread: %.2f ms (target < 50 ms): %s\n", longest,
                verdicts(longest < 50));
    return 0;
}
#endif

void printRound(int round, const Figures& engine, const Figures& app) {
    std::printf("round %d: engine %6.2f s (CPU %.2f s), app %6.2f s (CPU %.2f s), ratio %.3f; %zu main-thread tasks, "
                "busy %.3f s (%.1f %% of the run), %.1f us per task, longest task %.2f ms, longest wait %.2f ms\n",
                round, engine.seconds, engine.cpu, app.seconds, app.cpu, app.seconds / engine.seconds, app.events,
                app.times.busySeconds(), app.times.busySeconds() / app.seconds * 100, app.times.meanMicroseconds(),
                app.times.longestMilliseconds(), app.times.longestWaitMilliseconds());
}

void printSummary(const std::vector<Figures>& engine, const std::vector<Figures>& app,
                  velto::bench::Verdicts& verdicts) {
    auto fastest = [](const std::vector<Figures>& all) {
        return *std::min_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
    };
    const Figures& bestEngine = fastest(engine);
    const Figures& bestApp = fastest(app);
    const double ratio = bestApp.seconds / bestEngine.seconds;
    std::vector<double> ratios;
    double engineCPU = 0, appCPU = 0, appSeconds = 0, busy = 0, longest = 0;
    std::size_t tasks = 0;
    for (std::size_t i = 0; i < app.size(); ++i) {
        ratios.push_back(app[i].seconds / engine[i].seconds);
        engineCPU += engine[i].cpu;
        appCPU += app[i].cpu;
        appSeconds += app[i].seconds;
        busy += app[i].times.busySeconds();
        tasks += app[i].times.count();
        longest = std::max(longest, app[i].times.longestMilliseconds());
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    std::printf("\nbest of %zu rounds each:\n", engine.size());
    std::printf("engine backup:                %8.2f s\n", bestEngine.seconds);
    std::printf("app backup (AppModel):        %8.2f s\n", bestApp.seconds);
    std::printf("median of the rounds' ratios: %8.3fx\n", median);
    std::printf("app / engine:                 %8.3fx (target <= 1.05x): %s\n", ratio, verdicts(ratio <= 1.05));
    std::printf("CPU, app / engine:            %8.3fx (%.2f s against %.2f s over all rounds, server included)\n",
                appCPU / engineCPU, appCPU, engineCPU);
    std::printf("main-thread tasks per run:    %8zu (the engine's run has %zu events)\n", bestApp.events,
                bestEngine.events);
    std::printf("main thread busy:             %8.1f %% of the app's runs, %.1f us per task (all rounds)\n",
                busy / appSeconds * 100, tasks ? busy * 1e6 / static_cast<double>(tasks) : 0.0);
    std::printf("longest task (longest stall): %8.2f ms over all rounds\n", longest);
}

struct Rounds {
    std::vector<Figures> engine, app;
};

// Both backups in every round, each into a folder removed after the round;
// odd rounds start with the app's, even ones with the engine's.
Rounds runRounds(velto::testing::FakeJamfSource& source, const Settings& settings) {
    Rounds rounds;
    // The engine's job gets what the app's settings give, known once a
    // model has read them. The process's first backup is slower whichever
    // way it goes (the server's threads, the heap): that one is not counted.
    std::optional<JobSettings> jobSettings;
    const Figures warmUp = appBackup(source, settings, settings.root / "warm-up", jobSettings);
    source.server.clearRequests();
    std::printf("warm-up (app, not counted): %.2f s\n", warmUp.seconds);
    std::error_code ignored;
    std::filesystem::remove_all(settings.root / "warm-up", ignored);
    for (int round = 1; round <= settings.rounds; ++round) {
        const auto appFolder = settings.root / ("app-" + std::to_string(round));
        const auto engineFolder = settings.root / ("engine-" + std::to_string(round));
        // The server keeps every request it answered; dropping them between
        // backups keeps that list from growing under either backup.
        auto app = [&] {
            rounds.app.push_back(appBackup(source, settings, appFolder, jobSettings));
            source.server.clearRequests();
        };
        auto engine = [&] {
            rounds.engine.push_back(engineBackup(source, *jobSettings, engineFolder));
            source.server.clearRequests();
        };
        if (round % 2 == 1) {
            app();
            engine();
        } else {
            engine();
            app();
        }
        printRound(round, rounds.engine.back(), rounds.app.back());
        std::filesystem::remove_all(appFolder, ignored);
        std::filesystem::remove_all(engineFolder, ignored);
    }
    return rounds;
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Settings settings;
    std::string root;
    const char* usage =
        "usage: app_run_bench [--computers N] [--rounds N] [--concurrency N] [--root FOLDER] [--window]";
    if (!velto::bench::readOptions(argc, argv,
                                   {{"--computers", true, [&](const char* v) { settings.computers = std::atoi(v); }},
                                    {"--rounds", true, [&](const char* v) { settings.rounds = std::atoi(v); }},
                                    {"--concurrency", true, [&](const char* v) { settings.concurrency = std::atoi(v); }},
                                    {"--root", true, [&](const char* v) { root = v; }},
                                    {"--window", false, [&](const char*) { settings.window = true; }}},
                                   usage) ||
        settings.computers < 1 || settings.rounds < 1 || settings.concurrency < 1) {
        return 2;
    }
    // The client logs two debug lines per request, which the app's log keeps
    // out of the system log unless asked.
    setlogmask(LOG_UPTO(LOG_INFO));
    velto::testing::TempDir temp;
    settings.root = root.empty() ? temp.path() : std::filesystem::path(root);

    auto data = velto::testing::FakeJamfSource::smallData();
    data.counts["computers"] = settings.computers;
    velto::testing::FakeJamfSource source(data, settings.root / "client");
    std::printf("app_run_bench: %d computers and the small data of every other section, %d requests at once, "
                "no rate limit, no reports; %d rounds, alternating which backup goes first\n\n",
                settings.computers, settings.concurrency, settings.rounds);

    velto::bench::Verdicts verdicts;
    try {
        if (settings.window) {
#ifdef VELTO_BENCH_WINDOW
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            int qtArgc = 1;
            TimedApplication application(qtArgc, argv);
            const int status = runWindowRounds(source, settings, verdicts);
            verdicts.printSummary("app_run_bench");
            return status;
#else
            std::fprintf(stderr, "app_run_bench: built without the app's views (Qt 6 Widgets)\n");
            return 2;
#endif
        }
        const Rounds rounds = runRounds(source, settings);
        printSummary(rounds.engine, rounds.app, verdicts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_run_bench: %s\n", e.what());
        return 1;
    }
    verdicts.printSummary("app_run_bench");
    return 0;
}
