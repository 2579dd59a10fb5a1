// The settings of the app, each a key whose name is used in the policy files
// and the user's settings file. Immutable; safe to share between threads.
#pragma once

#include <cstdint>
#include <string>

#include "kelvar/managed_config_key.hpp"

namespace kelvar {

struct ManagedConfigKeys {
    ManagedConfigKeys() = delete;

    // The backup root folder; empty means "Backups" in the app's support folder.
    static inline const ManagedConfigKey<std::string> backupFolder{"BackupFolder", ""};
    // Newest complete backups kept per instance; 0 keeps all.
    static inline const ManagedConfigKey<std::int64_t> retentionCount{"RetentionCount", 30};
    // Age in days after which a backup is deleted; 0 never deletes by age.
    static inline const ManagedConfigKey<std::int64_t> retentionDays{"RetentionDays", 0};
    static inline const ManagedConfigKey<bool> downloadFiles{"DownloadFiles", true};
    static inline const ManagedConfigKey<bool> includeClassicDeviceRecords{"IncludeClassicDeviceRecords", true};
    static inline const ManagedConfigKey<std::int64_t> maxConcurrentRequests{"MaxConcurrentRequests", 4};
    // Requests per second; 0 means unlimited.
    static inline const ManagedConfigKey<double> maxRequestsPerSecond{"MaxRequestsPerSecond", 10.0};
    static inline const ManagedConfigKey<std::int64_t> maxConcurrentDownloads{"MaxConcurrentDownloads", 2};
    // Section IDs separated by commas; a policy may give an array of texts
    // instead, which only MDMPreferencesSource::object sees.
    static inline const ManagedConfigKey<std::string> disabledSections{"DisabledSections", ""};
    static inline const ManagedConfigKey<bool> allowUserInstances{"AllowUserInstances", true};
    // False makes this machine explore-only.
    static inline const ManagedConfigKey<bool> allowBackups{"AllowBackups", true};
    // Hours between the newest complete backup and the next; 0 means no minimum.
    static inline const ManagedConfigKey<std::int64_t> minimumHoursBetweenBackups{"MinimumHoursBetweenBackups", 0};
    static inline const ManagedConfigKey<bool> encryptBackups{"EncryptBackups", false};
    // Key ID of the organisation key to encrypt with; empty names none.
    static inline const ManagedConfigKey<std::string> encryptionKeyID{"EncryptionKeyID", ""};
    static inline const ManagedConfigKey<bool> createReports{"CreateReports", true};
};

}  // namespace kelvar
