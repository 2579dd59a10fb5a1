// The backup folder as the sidebar's footer shows it: its name and the kind
// of storage under it. Read on the model's background threads when made and
// after each change of the settings, since finding the kind reads the mount
// table and the disks; a reading that a later one superseded is dropped.
// Main thread only; the model and the main thread must outlive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <kelvar/managed_config.hpp>
#include <veltocore/reports/backup_location.hpp>

#include "veltomodel/main_thread.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class AppModel;

class BackupFolderLocation {
public:
    struct Reading {
        std::filesystem::path root;
        std::string name;  // the folder's own name; the whole path for the root folder
        BackupLocation::Kind kind = BackupLocation::Kind::local;
        std::string description;  // "Local disk", "Cloud storage (File Provider): Dropbox"
        std::string symbol;       // "externaldrive" on the local disk, else "icloud"
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // `system`: where mounts and disks are read; absent: this machine's.
    BackupFolderLocation(AppModel& model, MainThread& mainThread,
                         std::optional<BackupLocation::System> system = std::nullopt);
    ~BackupFolderLocation();
    BackupFolderLocation(const BackupFolderLocation&) = delete;
    BackupFolderLocation& operator=(const BackupFolderLocation&) = delete;

    // None until the first reading arrives.
    Observed<std::optional<Reading>> reading;

    // Reads the folder of the settings of this moment again.
    void read();

    // One reading, on the calling thread.
    static Reading of(const std::filesystem::path& root, const std::optional<BackupLocation::System>& system);

private:
    AppModel& m_model;
    std::optional<BackupLocation::System> m_system;
    std::uint64_t m_readsStarted = 0;
    kelvar::ManagedConfig::CallbackID m_configCallback = 0;
    // Posted results check it: this may be gone when they arrive.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velto
