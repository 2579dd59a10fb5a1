/*
 * Builds the app model's services and wires them together. A settings change makes the instance
 * service follow the backup folder on the main thread. Removing an instance drops its schedules.
 * The first instance is selected before runs start. Shutdown undoes this in a fixed order.
 */
#include "veltomodel/app_model.hpp"

#include <veltocore/engine/backup_allocator.hpp>

namespace velto {

void AppModel::useHeapSettings() {
    useBackupAllocatorSettings();
}

AppModel::AppModel(Environment environment)
    : m_environment(std::move(environment)),
      m_settings(m_environment.config, m_environment.identity),
      m_instances(m_environment, m_settings, m_jobs),
      m_reports(m_environment, m_settings, m_jobs),
      m_runs(m_environment, m_settings, m_jobs, m_instances, m_reports),
      m_jobs(m_environment.mainThread, BackgroundJobs::OnDestruction::stopAndJoin) {
    // Settings change on any thread; the folder is followed on the main one.
    m_configCallback = m_environment.config.onChange(
        [post = m_jobs.poster(), this] { post([this] { m_instances.followBackupFolder(); }); });
    // Dropping the schedules of a removed instance keeps a schedule from firing for an instance
    // that is gone.
    m_instances.setRemovalListener([this](const InstanceConfig& removed) { m_runs.removeSchedules(removed.id); });
    m_reports.clearDecryptedReports();
    // Instances are reloaded before the selection is set, so the first instance, or nothing when
    // there are none, is selected.
    m_instances.reload();
    const std::vector<InstanceConfig>& instances = *m_instances.instances;
    m_instances.selection.set(instances.empty() ? std::nullopt : std::optional(instances.front().id));
    // Runs start last, after the instances and the selection are in place.
    m_runs.start();
}

AppModel::~AppModel() { shutdown(); }

void AppModel::shutdown(std::chrono::milliseconds wait) {
    // Unregistering first keeps setting changes from posting folder reloads while the model shuts
    // down.
    if (m_configCallback) {
        m_environment.config.removeOnChange(*m_configCallback);
        m_configCallback.reset();
    }
    // Schedules stop before the jobs, and runs are released only after the jobs are waited on and
    // closed, so engine posts are never applied after that.
    m_runs.stopSchedules();
    // A paused engine wakes on its stop token too.
    m_jobs.stopAll();
    waitForBackgroundWork(wait);
    m_jobs.close();
    m_runs.releaseRuns();
    m_reports.clearDecryptedReports();
}

bool AppModel::waitForBackgroundWork(std::chrono::milliseconds wait) { return m_jobs.waitIdle(wait); }

std::size_t AppModel::pendingBackgroundWork() const { return m_jobs.running(); }

void AppModel::runInBackground(std::function<void(const Post&)> work) {
    // The work gets the poster to send results to the main thread, and its continuation is empty.
    m_jobs.launch([post = m_jobs.poster(), work = std::move(work)](std::stop_token) -> BackgroundJobs::Continuation {
        work(post);
        return {};
    });
}

orlim::SysTime AppModel::now() const { return m_environment.mainThread.now(); }

}  // namespace velto
