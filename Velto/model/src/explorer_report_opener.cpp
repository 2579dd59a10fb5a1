/*
 * Opens a backup's report file, writing any missing reports first, with one request running at a
 * time for each backup folder. open queues a request under the reader's directory, and only the
 * first request in a queue launches a job. That job's continuation pops the request and either
 * starts the next one for the folder or erases the queue. It then opens the readable report and
 * calls done. Requests for one folder therefore run in the order given; requests for different
 * folders can run side by side.
 */
#include "veltomodel/explorer_report_opener.hpp"

#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/reports/backup_reports.hpp>

namespace velto {

ExplorerReportOpener::ExplorerReportOpener(Environment environment)
    : m_environment(std::move(environment)),
      m_jobs(m_environment.mainThread, BackgroundJobs::OnDestruction::detach) {}

ReportContext ExplorerReportOpener::context(const BackupReader& reader) const {
    ReportContext context;
    context.host = BackupLock::currentHost();
    context.veltoVersion = m_environment.appVersion;
    const std::string& clientID = reader.manifest().instance.clientID;
    // An empty client ID is recorded as "unknown" in the report context.
    context.clientID = clientID.empty() ? "unknown" : clientID;
    context.credentialSource = kCreatedLater;
    return context;
}

void ExplorerReportOpener::open(std::shared_ptr<const BackupReader> reader, std::string file, Done done) {
    const std::filesystem::path folder = reader->directory();
    auto& queue = m_queues[folder];
    queue.push_back(Press{std::move(reader), std::move(file), std::move(done)});
    // Only a request that finds the queue empty starts work; later ones wait for the running job's
    // continuation to start them.
    if (queue.size() == 1) startNext(folder);
}

void ExplorerReportOpener::startNext(const std::filesystem::path& folder) {
    // The request stays at the front while its job runs, which is what makes later opens see a
    // non-empty queue and wait.
    const Press& press = m_queues[folder].front();
    // The report context is built here, before the job runs, from the request's reader.
    m_jobs.launch([this, folder, reader = press.reader, file = press.file, context = context(*press.reader),
                   privateFolder = m_environment.privateFolder](std::stop_token) -> BackgroundJobs::Continuation {
        if (!BackupReports::hasReport(file, folder)) {
            // Problems show as a report that does not open.
            BackupReports::writeMissingReports(reader->repository(), reader->manifest().backupID, context);
        }
        auto readable = BackupReports::readableReport(file, folder, reader->repository(), privateFolder);
        return [this, folder, readable = std::move(readable)] {
            auto& queue = m_queues[folder];
            Done done = std::move(queue.front().done);
            queue.pop_front();
            if (queue.empty()) {
                // Empty queues are erased, so the next open for this folder finds size one and
                // starts at once.
                m_queues.erase(folder);
            } else {
                // The queue is updated before the report is opened or done runs, so a done
                // callback that calls open again is queued or started correctly.
                startNext(folder);
            }
            if (readable && m_environment.opener) m_environment.opener->open(readable->string());
            // done receives the result even when it is empty, so callers learn that the report
            // could not be made readable.
            if (done) done(readable);
        };
    });
}

}  // namespace velto
