// The one model of the desktop app, on the main thread for the life of the
// process: the settings and three services (the instances, their runs, their
// reports) sharing one set of background jobs. Background work reaches the
// model only through a post to the main thread, and not at all after quit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include <kelvar/managed_config.hpp>
#include <orlim/clock.hpp>

#include "veltomodel/app_environment.hpp"
#include "veltomodel/app_settings.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/instance_service.hpp"
#include "veltomodel/report_service.hpp"
#include "veltomodel/run_service.hpp"

namespace velto {

class AppModel {
public:
    using Environment = AppEnvironment;

    // The process-wide heap settings the app runs with (those of a program
    // that runs backups). Call once at the start of main, before any thread;
    // the benchmarks of the app's views call it too, so they measure what
    // the app does.
    static void useHeapSettings();

    // Start-up: loads the instances and the schedules, selects the first
    // instance and starts a scan of the backup folder.
    explicit AppModel(Environment environment);
    // Quits as shutdown() does, then joins every background thread.
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    const AppSettings& settings() const { return m_settings; }
    InstanceService& instanceService() { return m_instances; }
    const InstanceService& instanceService() const { return m_instances; }
    RunService& runService() { return m_runs; }
    const RunService& runService() const { return m_runs; }
    ReportService& reportService() { return m_reports; }
    const ReportService& reportService() const { return m_reports; }

    // Quitting: stops every background job through its stop token and waits
    // up to `wait` for them; what has not returned by then never touches the
    // model, and the destructor joins it.
    void shutdown(std::chrono::milliseconds wait = std::chrono::seconds(5));

    // Threads the model started that have not ended yet, and a wait of at
    // most `wait` for them all to end; true when none is left.
    std::size_t pendingBackgroundWork() const;
    bool waitForBackgroundWork(std::chrono::milliseconds wait);

    // Posts to the main thread from any thread; dropped once the model is gone.
    using Post = BackgroundJobs::Post;
    // Runs `work` on a background thread counted by pendingBackgroundWork(),
    // for views that read files; what it posts runs on the main thread.
    void runInBackground(std::function<void(const Post&)> work);
    // The time of the model's main-thread clock.
    orlim::SysTime now() const;

private:
    Environment m_environment;
    AppSettings m_settings;
    InstanceService m_instances;
    ReportService m_reports;
    RunService m_runs;
    std::optional<kelvar::ManagedConfig::CallbackID> m_configCallback;
    // Last, so its threads are joined before the services they use go.
    BackgroundJobs m_jobs;
};

}  // namespace velto
