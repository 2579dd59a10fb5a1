/*
 * Opens reports, files and folders for the user, and clears the private folder that holds readable
 * copies. openReport queues presses per backup, so repeated presses for one backup run one after
 * another. Each press's job finds the backup, writes only the reports it lacks and gets a readable
 * copy. Its continuation then opens that copy or sets a problem, and starts the next queued press.
 * openFile and showItems check that something exists and that an opener is set before handing the
 * path over.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/reports/backup_reports.hpp>

#include "veltomodel/report_service.hpp"

namespace velto {

namespace {

// The same test readableReport applies before it writes a copy: a real
// folder of this user, closed to everyone else.
bool isPrivateFolder(const std::filesystem::path& folder) {
    // lstat does not follow links, so a link to a folder fails the directory test. The mode must
    // have no group or other bits: 0700 passes, 0750 fails.
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> ReportService::reportsTemporaryFolder() const {
    // The environment's folder takes precedence over the default private folder.
    if (!m_environment.reportsFolder.empty()) {
        return m_environment.reportsFolder;
    }
    return BackupReports::defaultPrivateFolder();
}

void ReportService::clearDecryptedReports() const {
    const auto folder = reportsTemporaryFolder();
    // Nothing is removed unless the folder exists and passes the private-folder test.
    if (!folder || !isPrivateFolder(*folder)) {
        return;
    }
    std::error_code error;
    // Listing stops at the first error; each entry is removed whole, and a failed removal is
    // ignored.
    for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

void ReportService::openReport(const std::string& name, const std::string& backupID, const InstanceConfig& config) {
    const std::filesystem::path instanceFolder = m_settings.backupRoot() / config.descriptor().slug;
    // Presses for the same backup folder share this key, and with it one queue.
    const std::string key = (instanceFolder / backupID).string();
    ReportContext context = reportContext(config, nullptr, std::nullopt);
    const std::optional<std::filesystem::path> privateFolder = reportsTemporaryFolder();
    // Everything is captured by value, because the press may run only after earlier presses for
    // this key have finished.
    auto press = [this, key, name, backupID, instanceFolder, privateFolder, context = std::move(context)] {
        m_jobs.launch([this, key, name, backupID, instanceFolder, privateFolder,
                       context](std::stop_token) -> BackgroundJobs::Continuation {
            const BackupRepository repository(instanceFolder);
            std::vector<std::string> problems;
            std::optional<std::filesystem::path> readable;
            std::filesystem::path folder;
            try {
                // A backup that cannot be found leaves the folder empty and records one problem,
                // and the job skips the report steps.
                folder = repository.backupDirectory(backupID);
            } catch (const std::exception&) {
                problems.push_back("Backup " + backupID + " not found");
            }
            if (!folder.empty()) {
                // Only what the folder lacks: the run's own report, with its
                // retention line and notes, is never replaced by a later one.
                if (!BackupReports::hasReport(name, folder)) {
                    problems = BackupReports::writeMissingReports(repository, backupID, context);
                }
                if (privateFolder) {
                    readable = BackupReports::readableReport(name, folder, repository, *privateFolder);
                } else {
                    // A plain report still opens in place.
                    readable = BackupReports::readableReport(name, folder, repository, {});
                }
            }
            return [this, key, readable, problems] {
                if (readable) {
                    if (m_environment.opener) {
                        m_environment.opener->open(readable->string());
                    } else {
                        openProblem.set(kNoOpener);
                    }
                } else {
                    // No readable copy and no problem gives the sealed-report message; otherwise
                    // the first problem is shown.
                    reportProblem.set(problems.empty() ? std::string(kSealedReportMessage) : problems.front());
                }
                auto queue = m_reportPresses.find(key);
                // The queue is gone if it was already erased; then there is nothing to advance.
                if (queue == m_reportPresses.end()) return;
                // The finished press is at the front. It is popped, then the next one starts, or
                // the key's entry is erased so a later press starts at once.
                queue->second.pop_front();
                if (queue->second.empty()) {
                    m_reportPresses.erase(queue);
                } else {
                    queue->second.front()();
                }
            };
        });
    };
    std::deque<std::function<void()>>& queue = m_reportPresses[key];
    queue.push_back(std::move(press));
    if (queue.size() == 1) {
        queue.front()();
    }
}

void ReportService::openFile(const std::filesystem::path& file) {
    std::error_code error;
    // An error while checking counts as not existing.
    if (!std::filesystem::exists(file, error)) {
        openProblem.set(nothingThere(file));
    } else if (!m_environment.opener) {
        openProblem.set(kNoOpener);
    } else {
        m_environment.opener->open(file.string());
    }
}

void ReportService::showItems(const std::vector<std::filesystem::path>& items) {
    std::error_code error;
    // One existing item is enough; the others are passed to the opener as well.
    const bool any = std::any_of(items.begin(), items.end(),
                                 [&](const std::filesystem::path& item) { return std::filesystem::exists(item, error); });
    if (!any) {
        openProblem.set(nothingThere(items.empty() ? std::filesystem::path() : items.front()));
    } else if (!m_environment.opener) {
        openProblem.set(kNoOpener);
    } else {
        m_environment.opener->showItems(items);
    }
}

std::string ReportService::nothingThere(const std::filesystem::path& item) {
    // For example "/tmp/a.pdf" gives "Nothing to show: /tmp/a.pdf does not exist." and an empty
    // path gives "Nothing to show: no file was given.".
    return "Nothing to show: " + (item.empty() ? std::string("no file was given") : item.string() + " does not exist") +
           ".";
}

}  // namespace velto
