// The texts of an instance page's header: who the instance is, and a summary
// of its backups with the earliest time of the next one. Made afresh each
// time the page is drawn. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>
#include <veltocore/archive/backup_manifest.hpp>
#include <veltocore/instances/instance_config.hpp>

namespace velto {

struct InstancePageHeader {
    struct Facts {
        bool hasSecret = false;  // the credential store's answer
        bool browseOnly = false;
        std::int64_t diskUsage = 0;
        std::optional<orlim::SysTime> nextAllowed;
        std::int64_t minimumHours = 0;  // resolved; below 0 counts as 0
        orlim::SysTime now;
    };

    std::string name;
    std::string address;   // normalised, else as stored
    std::string clientID;  // "Client ID <id>"
    bool managed = false;  // "Managed by MDM"
    bool missingSecret = false;
    std::optional<std::string> lastBackup;  // "Last backup 2 hours ago"
    std::optional<std::string> nextBackup;  // "Next backup from <date>"
    std::string nextBackupHelp;             // "Minimum time between backups: 1 day"
    std::string summary;                    // "3 backups · 1.2 MB on disk"
    bool offersEdit = false;

    static constexpr const char* kManaged = "Managed by MDM";
    static constexpr const char* kMissingSecret = "No client secret stored";

    // `backups` newest first.
    static InstancePageHeader make(const InstanceConfig& instance, const std::vector<BackupManifest>& backups,
                                   const Facts& facts, std::string_view locale = {},
                                   std::string_view timeZone = {});

    friend bool operator==(const InstancePageHeader&, const InstancePageHeader&) = default;
};

}  // namespace velto
