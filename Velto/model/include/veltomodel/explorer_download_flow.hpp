// The download of a package file that a backup lacks, as the detail pane runs
// it: the check (may this computer read from Jamf Pro, is the backed-up
// instance set up here), the confirmation text, the transfer through
// RunService::downloadPackage with its progress, cancel, and the outcome.
// Progress comes from the transfer's thread and reaches the main thread in
// coalesced steps (ExplorerDownloadProgress). Main thread only; at most one download at a
// time. Destroying it stops a running transfer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <veltocore/instances/instance_config.hpp>
#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reading/object_export.hpp>

#include "veltomodel/app_model.hpp"
#include "veltomodel/explorer_download_progress.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class ExplorerDownloadFlow {
public:
    struct Check {
        bool allowed = false;  // true: ask `text`; false: show `text` in the "Export" alert
        std::string text;
    };
    struct Progress {
        std::string fileName;
        std::int64_t bytes = 0;
        std::optional<std::int64_t> expected;
        bool cancelling = false;

        std::string headline() const;  // "Downloading <file name>"
        // A bar with a value needs an expected size of at least 1 byte.
        bool determinate() const { return expected && *expected >= 1; }
        // min(bytes, expected) / expected, for a determinate bar.
        double fraction() const;
        // "<bytes>" or "<bytes> of <expected>", file-style byte counts.
        std::string caption() const;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct Outcome {
        enum class Kind { succeeded, failed, cancelled };
        Kind kind = Kind::succeeded;
        std::filesystem::path destination;
        std::string message;  // "Download failed:\n<error>" for a failure
    };
    using Done = std::function<void(Outcome)>;

    ExplorerDownloadFlow(AppModel& model, MainThread& mainThread, std::string slug,
                     std::shared_ptr<const BackupReader> reader);
    ~ExplorerDownloadFlow();
    ExplorerDownloadFlow(const ExplorerDownloadFlow&) = delete;
    ExplorerDownloadFlow& operator=(const ExplorerDownloadFlow&) = delete;

    // Set while a transfer runs: the progress sheet is shown for it.
    Observed<std::optional<Progress>> progress;

    // For an offer whose content is NotInBackup: the refusal, or the question.
    Check check(const ObjectExport& offer) const;
    static std::string question(const ObjectExport& offer);
    // The name the save panel suggests: the package's file name as one safe
    // file name, so a name from the server never points outside the folder
    // the user picks.
    static std::string suggestedName(const ObjectExport& offer);
    // The first configured instance whose folder slug is the explorer's.
    std::optional<InstanceConfig> instance() const;

    // Starts the transfer into `destination`; false, and nothing happens,
    // when the instance is no longer configured or a download runs already.
    // `done` runs on the main thread when the transfer ends, after
    // `progress` is cleared; not when this object is gone by then.
    bool start(const ObjectExport& offer, const std::filesystem::path& destination, Done done);
    // Stops the transfer; it ends as cancelled, its partial file removed.
    void cancel();
    bool isRunning() const { return progress->has_value(); }

    static constexpr const char* kFailedPrefix = "Download failed:\n";

private:
    struct Shared;

    AppModel& m_model;
    MainThread& m_mainThread;
    std::string m_slug;
    std::shared_ptr<const BackupReader> m_reader;
    std::shared_ptr<Shared> m_current;  // of the running transfer
};

}  // namespace velto
