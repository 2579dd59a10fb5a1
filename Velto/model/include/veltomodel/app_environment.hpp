// What the app model and its services talk to: the main thread, the managed
// settings, the identity and the platform pieces tests replace. A plain
// value, copied into the model at start and only read after.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <kelvar/managed_config.hpp>
#include <orlim/app_identity.hpp>
#include <orlim/http/http_session.hpp>
#include <veltocore/archive/decryption_key_provider.hpp>
#include <veltocore/engine/backup_job.hpp>
#include <veltocore/requests/retry_policy.hpp>
#include <veltocore/reports/backup_location.hpp>

#include "veltomodel/file_opener.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/sleep_inhibitor.hpp"

namespace velto {

// Absent members get the app's own.
struct AppEnvironment {
    AppEnvironment(MainThread& mainThread, kelvar::ManagedConfig& config) : mainThread(mainThread), config(config) {}

    MainThread& mainThread;
    kelvar::ManagedConfig& config;
    orlim::AppIdentity identity{"Velto", "com.norvane.velto", ""};
    // Organisation keys for sealed secrets; absent: the installed ones.
    std::shared_ptr<const DecryptionKeyProvider> keyProvider;
    // Absent: the process-wide session.
    std::shared_ptr<orlim::HttpSession> session;
    // Absent: logind.
    std::shared_ptr<SleepInhibitor> inhibitor;
    // Where simulations are written; empty: $XDG_CACHE_HOME/Velto.
    std::filesystem::path cacheDirectory;
    RetryPolicy retryPolicy{7, 1.0, 120.0};
    RetryPolicy downloadRetryPolicy{8, 2.0, 120.0};
    // Absent: a new curl session per download attempt.
    BackupJob::MakeDownloadConfiguration makeDownloadConfiguration;
    // Where mounts and disks are read to tell a synced or network folder;
    // absent: this machine's.
    std::optional<BackupLocation::System> locationSystem;
    // Opens reports; absent: reports are made readable but not shown.
    std::shared_ptr<FileOpener> opener;
    // The private folder for decrypted copies of sealed reports; empty:
    // BackupReports::defaultPrivateFolder().
    std::filesystem::path reportsFolder;
};

}  // namespace velto
