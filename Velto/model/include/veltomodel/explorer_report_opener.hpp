// The report buttons of every explorer window: a press makes sure the
// backup has the report, writing only the reports its folder lacks (so a
// report made by the backup's own run is never replaced by one "created
// later"), and opens it, a sealed one from a decrypted copy in the private
// reports folder. Presses for one backup run one after another, never two
// writers at once; a press's work is not tied to the window that made it.
// One per app, shared by the windows. Main thread only.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reports/report_context.hpp>

#include "veltomodel/background_jobs.hpp"
#include "veltomodel/file_opener.hpp"
#include "veltomodel/main_thread.hpp"

namespace velto {

class ExplorerReportOpener {
public:
    struct Environment {
        explicit Environment(MainThread& mainThread) : mainThread(mainThread) {}
        MainThread& mainThread;
        std::shared_ptr<FileOpener> opener;  // absent: reports are made readable, not shown
        // The private folder of decrypted copies; empty: none can be made.
        std::filesystem::path privateFolder;
        std::string appVersion;
    };

    static constexpr const char* kCreatedLater = "\u2014 (report created later)";

    explicit ExplorerReportOpener(Environment environment);

    // Returns at once. `done` (optional) gets the file that was opened, or
    // nothing when no readable report could be had.
    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    void open(std::shared_ptr<const BackupReader> reader, std::string file, Done done = {});

    // Who writes a report the backup's run did not.
    ReportContext context(const BackupReader& reader) const;

    std::size_t pendingWork() const { return m_jobs.running(); }
    bool waitForWork(std::chrono::milliseconds wait) const { return m_jobs.waitIdle(wait); }

private:
    struct Press {
        std::shared_ptr<const BackupReader> reader;
        std::string file;
        Done done;
    };

    void startNext(const std::filesystem::path& folder);

    Environment m_environment;
    std::map<std::filesystem::path, std::deque<Press>> m_queues;  // by backup folder; the front one runs
    BackgroundJobs m_jobs;
};

}  // namespace velto
